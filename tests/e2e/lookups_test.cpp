// Lookups by name, as a host sees them: GetString and WriteString find an
// item by section name and key, GetKeyValueByIndex and the section step of
// WriteString find a section by name. Both ignore case, and each trims only
// one side of a comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "support/Locales.h"
#include "support/OpenedFile.h"

namespace velt::test {
namespace {

using Found = std::optional<std::string>;

// Sections by position: 0 unnamed with head=1; 1 "A" with a comment, a blank
// line and Key=1; 2 " B " (blanks kept) with x=2; 3 "A" again with y=3.
constexpr const char *DOC_TEXT =
    "head=1\r\n"
    "[A]\r\n"
    ";note\r\n"
    "\r\n"
    "Key=1\r\n"
    "[ B ]\r\n"
    "x=2\r\n"
    "[A]\r\n"
    "y=3\r\n";

using Opened = OpenedFile;

// Reads through slot 2 into a buffer of 'x' bytes; on 0 the buffer must be
// as it was.
Found GetString(const Opened &o, const char *sec, const char *key) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    int32_t r = o.api().GetString(o.doc, sec, key, buf, sizeof buf);
    if (r == 0) {
        for (char c : buf) EXPECT_EQ(c, 'x') << "buffer touched on failure";
        return std::nullopt;
    }
    EXPECT_EQ(r, 1);
    return std::string(buf);
}

Found GetKeyValue(const Opened &o, const char *sec, int32_t index) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    int32_t r = o.api().GetKeyValueByIndex(o.doc, sec, index, buf, sizeof buf);
    if (r == 0) {
        for (char c : buf) EXPECT_EQ(c, 'x') << "buffer touched on failure";
        return std::nullopt;
    }
    EXPECT_EQ(r, 1);
    return std::string(buf);
}

// Item lookup: the given section name and key are compared untrimmed, the
// stored section name untrimmed, the stored key trimmed; case is ignored;
// raw lines never take part; a section that lacks the key passes the search
// on to a later section of the same name.
TEST(ItemLookup, GetStringFindsByNameAndKey) {
    Opened o(DOC_TEXT);
    struct Case {
        const char *sec;
        const char *key;
        Found want;
    } cases[] = {
        {"A", "key", "1"},      // comment and blank line before it count as items
        {"a", "KEY", "1"},      // case ignored on both
        {"A", "y", "3"},        // first A lacks y: the second A is searched
        {"A", "z", {}},         // both A searched, nothing
        {" A ", "key", {}},     // given section name is not trimmed
        {"A\t", "key", {}},
        {" B ", "x", "2"},      // stored name matched with its blanks
        {" b ", "X", "2"},
        {"B", "x", {}},
        {"", "HEAD", "1"},      // empty name reaches the unnamed section
        {"A", " key", {}},      // given key is not trimmed
        {"A", "key ", {}},
        {"A", ";note", {}},     // raw lines never match
        {"A", "", {}},          // not even the blank line's empty key
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetString(o, c.sec, c.key), c.want) << "[" << c.sec << "] " << c.key;
}

// The stored key is trimmed before the comparison ("k\t" from the file), and
// a line without "=" is an item with an empty key that an empty key finds.
TEST(ItemLookup, StoredKeyTrimmedAndEmptyKeyMatches) {
    Opened o("[S]\r\nk\t \t=v\r\njunk\r\n");
    struct Case {
        const char *key;
        Found want;
    } cases[] = {
        {"k", "v"},
        {"K", "v"},
        {"k\t", {}},   // the given key keeps its tab and the stored one loses it
        {"", "junk"},
    };
    for (const Case &c : cases) EXPECT_EQ(GetString(o, "S", c.key), c.want) << c.key;
    // The stored key itself keeps its tab.
    EXPECT_EQ(GetKeyValue(o, "S", 0), Found("k\t=v"));
    EXPECT_EQ(GetKeyValue(o, "S", 1), Found());  // the empty key has no key index
}

// Section lookup: the given name is trimmed, the stored one is not, case is
// ignored and the first match wins; so " B " can never be found, and an
// empty or blank name reaches the unnamed section.
TEST(SectionLookup, GetKeyValueByIndexFindsFirstSectionByTrimmedName) {
    Opened o(DOC_TEXT);
    struct Case {
        const char *sec;
        int32_t index;
        Found want;
    } cases[] = {
        {"a", 0, "Key=1"},
        {"A", 0, "Key=1"},
        {" A ", 0, "Key=1"},
        {"A\t", 0, "Key=1"},
        {"A", 1, {}},        // the first A alone: its one key, y of the second A unreached
        {"B", 0, {}},        // stored " B " keeps its blanks
        {" B ", 0, {}},
        {"", 0, "head=1"},
        {"  \t", 0, "head=1"},
        {"C", 0, {}},
        {"A", -1, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetKeyValue(o, c.sec, c.index), c.want) << "[" << c.sec << "] " << c.index;
}

// WriteString replaces the item the item lookup finds; otherwise it appends
// to the first section the section lookup finds, or adds a section at the
// end. The rendered text shows where each edit landed.
TEST(Lookups, WriteStringTargetsAsRendered) {
    const std::string head = "head=1\r\n";
    const std::string a1 = "[A]\r\n;note\r\n \r\nKey=1\r\n";
    const std::string b = "[ B ]\r\nx=2\r\n";
    const std::string a2 = "[A]\r\ny=3\r\n";
    struct Case {
        const char *sec, *key, *value;
        std::string want;
    } cases[] = {
        {"a", "KEY", "9", head + "[A]\r\n;note\r\n \r\nKey=9\r\n" + b + a2},
        {"A", "y", "4", head + a1 + b + "[A]\r\ny=4\r\n"},
        {"A", "z", "5", head + a1 + "z=5\r\n" + b + a2},
        {" A ", "Key", "7", head + a1 + "Key=7\r\n" + b + a2},
        {" b ", "x", "7", head + a1 + "[ B ]\r\nx=7\r\n" + a2},
        {"B", "x", "7", head + a1 + b + a2 + "[B]\r\nx=7\r\n"},
        {"", "HEAD", "2", "head=2\r\n" + a1 + b + a2},
        {"", "new", "1", head + "new=1\r\n" + a1 + b + a2},
        {"A", ";note", "v", head + a1 + ";note=v\r\n" + b + a2},
        {"A", " key", "v", head + a1 + " key=v\r\n" + b + a2},
    };
    for (const Case &c : cases) {
        Opened o(DOC_TEXT);
        EXPECT_EQ(o.api().WriteString(o.doc, c.sec, c.key, c.value), 1);
        EXPECT_EQ(o.doc.Text(), c.want) << "[" << c.sec << "] " << c.key;
    }
}

// Ignoring case follows the code page the document was made under: A to Z
// always, other single-byte letters where the code page has them, and a
// double-byte character only as a whole (its trail byte is never lowered).
TEST(Lookups, CaseFollowsCodePage) {
    const std::string doc = "[\xC4rger]\r\nk=1\r\n";  // Latin-1 capital A umlaut
    struct Case {
        const char *sec;
        Found inC, inLatin1;
    } cases[] = {
        {"\xC4RGER", "1", "1"},
        {"\xE4rger", {}, "1"},  // small a umlaut: a letter in Latin-1 only
        {"arger", {}, {}},
    };
    {
#ifdef _WIN32
        // A Windows process starts in its ANSI code page: 1252 is Latin-1's.
        const bool latin1AtStart = GetACP() == 1252;
#else
        const bool latin1AtStart = false;
#endif
        Opened o(doc);
        for (const Case &c : cases)
            EXPECT_EQ(GetString(o, c.sec, "K"), latin1AtStart ? c.inLatin1 : c.inC) << c.sec;
    }
    std::string latin1 = MadeLocale("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1");
    if (latin1.empty()) GTEST_SKIP() << "no Latin-1 locale";
    std::optional<Opened> o;
    {
        CtypeLocale locale(latin1);
        ASSERT_TRUE(locale.ok());
        o.emplace(doc);
    }
    for (const Case &c : cases) EXPECT_EQ(GetString(*o, c.sec, "K"), c.inLatin1) << c.sec;
}

TEST(Lookups, DoubleByteCharactersComparedWhole) {
    std::string sjis = MadeLocale("ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
    if (sjis.empty()) GTEST_SKIP() << "no Shift-JIS locale";
    // 0x83 0x41 and 0x83 0x61 are two different characters whose trail
    // bytes are "A" and "a".
    std::optional<Opened> o;
    {
        CtypeLocale locale(sjis);
        ASSERT_TRUE(locale.ok());
        o.emplace("[\x83\x41X]\r\nk\x83\x41=1\r\n");
    }
    struct Case {
        const char *sec, *key;
        Found want;
    } cases[] = {
        {"\x83\x41x", "K\x83\x41", "1"},
        {"\x83\x61x", "k\x83\x41", {}},
        {"\x83\x41x", "k\x83\x61", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(GetString(*o, c.sec, c.key), c.want) << c.sec << " " << c.key;
    EXPECT_EQ(GetKeyValue(*o, " \x83\x41X\t", 0), Found("k\x83\x41=1"));
}

// A document without sections: both lookups find nothing.
TEST(Lookups, DocumentWithoutSectionsFindsNothing) {
    Opened o(NO_FILE, "missing.ini");
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(o.api().GetString(o.doc, "", "", buf, sizeof buf), 0);
    EXPECT_EQ(o.api().GetKeyValueByIndex(o.doc, "", 0, buf, sizeof buf), 0);
    for (char c : buf) EXPECT_EQ(c, 'x');
}

}  // namespace
}  // namespace velt::test
