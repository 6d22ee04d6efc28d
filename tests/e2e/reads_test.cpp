// The read slots as a host sees them: which target each one chooses (by
// name ignoring case, by section and key index, or by exact comparison),
// what it copies, and what it does to the host's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Locales.h"
#include "support/OpenedFile.h"

namespace velt::test {
namespace {

using Found = std::optional<std::string>;

// Sections by position: 0 unnamed with top=0; 1 " A " (blanks kept) with
// k=1; 2 "B" with a comment, Key=2, key=3 and an empty key with 4; 3 an
// empty name from "[]" with z=5; 4 "b" with q=6. Section indices: " A " 0,
// "B" 1, "b" 2. The snapshot holds "A", "B", "b".
constexpr const char *DOC_TEXT =
    "top=0\r\n"
    "[ A ]\r\n"
    "k=1\r\n"
    "[B]\r\n"
    ";c\r\n"
    "Key=2\r\n"
    "key=3\r\n"
    "=4\r\n"
    "[]\r\n"
    "z=5\r\n"
    "[b]\r\n"
    "q=6\r\n";

using Opened = OpenedFile;

using LenSlot = std::function<int32_t(char *, uint32_t)>;
constexpr std::size_t GUARD_BYTES = 32;

// Calls a slot that takes a length with nBufLen bytes of a larger buffer of
// 'x' bytes. Nothing may change at or past nBufLen; on 0 nothing at all; on
// success every byte behind the text up to nBufLen is zero.
Found ReadLen(const LenSlot &slot, uint32_t nBufLen = 600) {
    std::vector<char> buf(nBufLen + GUARD_BYTES, 'x');
    int32_t r = slot(buf.data(), nBufLen);
    for (std::size_t i = nBufLen; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 'x') << "written at " << i << " past nBufLen " << nBufLen;
    if (r == 0) {
        for (std::size_t i = 0; i < nBufLen; ++i) EXPECT_EQ(buf[i], 'x') << "touched on failure at " << i;
        return std::nullopt;
    }
    EXPECT_EQ(r, 1);
    EXPECT_GT(nBufLen, 0u);
    std::size_t n = strnlen(buf.data(), nBufLen);
    EXPECT_LT(n, nBufLen) << "no NUL inside the buffer";
    for (std::size_t i = n; i < nBufLen; ++i) EXPECT_EQ(buf[i], '\0') << "not cleared at " << i;
    return std::string(buf.data(), n);
}

using NameSlot = std::function<int64_t(char *)>;

// Slots 11 and 12: on 0 only the name and its NUL are written; on any other
// result nothing. Gives the result and the name.
std::pair<int64_t, std::string> ReadName(const NameSlot &slot) {
    std::vector<char> buf(1000, 'x');
    int64_t r = slot(buf.data());
    if (r != 0) {
        for (std::size_t i = 0; i < buf.size(); ++i) EXPECT_EQ(buf[i], 'x') << "touched on failure at " << i;
        return {r, ""};
    }
    std::size_t n = strnlen(buf.data(), buf.size());
    EXPECT_LE(n, 259u);
    for (std::size_t i = n + 1; i < buf.size(); ++i) EXPECT_EQ(buf[i], 'x') << "written behind the NUL at " << i;
    return {r, std::string(buf.data(), n)};
}

// Counting and finding sections: every section with a non-empty name
// counts; FindSectionIndex compares exactly (case counts) with the trimmed
// names, so neither the unnamed section nor "[]" is found by "".
TEST(Reads, SectionCountAndFindSectionIndex) {
    Opened o(DOC_TEXT);
    EXPECT_EQ(o.api().GetSectionCount(o.doc), 3);
    struct Case {
        const char *sec;
        int32_t want;
    } cases[] = {
        {"A", 0}, {" A ", -1}, {"B", 1}, {"b", 2}, {"a", -1}, {"", -1}, {"C", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(o.api().FindSectionIndex(o.doc, c.sec), c.want) << c.sec;
}

// GetSectionName reads the trimmed names of the snapshot; outside it 1111.
TEST(Reads, GetSectionNameFromSnapshot) {
    Opened o(DOC_TEXT);
    struct Case {
        int32_t index;
        int64_t want;
        const char *name;
    } cases[] = {
        {0, 0, "A"}, {1, 0, "B"}, {2, 0, "b"}, {3, 1111, ""}, {-1, 1111, ""},
    };
    for (const Case &c : cases) {
        auto [r, name] = ReadName([&](char *b) { return o.api().GetSectionName(o.doc, c.index, b); });
        EXPECT_EQ(r, c.want) << c.index;
        EXPECT_EQ(name, c.name) << c.index;
    }
}

// Key counts and key names go by section index and count only items with a
// non-empty key; names come back trimmed. A section index that names no
// section has no keys, so GetKeyName gives 1145 for it, not success.
TEST(Reads, KeyCountAndGetKeyName) {
    Opened o(DOC_TEXT);
    struct CountCase {
        int32_t sec, want;
    } counts[] = {{0, 1}, {1, 2}, {2, 1}, {3, 0}, {-1, 0}};
    for (const CountCase &c : counts) EXPECT_EQ(o.api().GetKeyCount(o.doc, c.sec), c.want) << c.sec;

    struct NameCase {
        int32_t sec, key;
        int64_t want;
        const char *name;
    } names[] = {
        {1, 0, 0, "Key"}, {1, 1, 0, "key"}, {1, 2, 1145, ""}, {1, -1, 1145, ""},
        {0, 0, 0, "k"},   {3, 0, 1145, ""}, {-1, 0, 1145, ""}, {99, 0, 1145, ""},
    };
    for (const NameCase &c : names) {
        auto [r, name] = ReadName([&](char *b) { return o.api().GetKeyName(o.doc, c.sec, c.key, b); });
        EXPECT_EQ(r, c.want) << c.sec << "/" << c.key;
        EXPECT_EQ(name, c.name) << c.sec << "/" << c.key;
    }
}

// GetValueByIndex: section index, then key index over the items with a key.
TEST(Reads, GetValueByIndex) {
    Opened o(DOC_TEXT);
    struct Case {
        int32_t sec, key;
        Found want;
    } cases[] = {
        {1, 0, "2"}, {1, 1, "3"}, {1, 2, {}}, {0, 0, "1"}, {2, 0, "6"},
        {3, 0, {}},  {-1, 0, {}}, {1, -1, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetValueByIndex(o.doc, c.sec, c.key, b, n); }),
                  c.want)
            << c.sec << "/" << c.key;
}

// GetValue: section index, then the first key equal to the given one
// exactly: case counts and nothing is trimmed.
TEST(Reads, GetValueComparesKeysExactly) {
    Opened o(DOC_TEXT);
    struct Case {
        int32_t sec;
        const char *key;
        Found want;
    } cases[] = {
        {1, "key", "3"}, {1, "Key", "2"}, {1, "KEY", {}}, {1, "", {}},  // the empty key is passed over
        {1, " Key", {}}, {0, "k", "1"},   {3, "q", {}},   {-1, "k", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetValue(o.doc, c.sec, c.key, b, n); }), c.want)
            << c.sec << "/" << c.key;
}

// GetString goes by name ignoring case, through every section of that name,
// the given section name untrimmed.
TEST(Reads, GetStringByName) {
    Opened o(DOC_TEXT);
    struct Case {
        const char *sec, *key;
        Found want;
    } cases[] = {
        {"B", "KEY", "2"},   // the first key that matches ignoring case
        {"b", "q", "6"},     // "B" holds no q: the search goes on to "b"
        {"A", "k", {}},      // the stored name keeps its blanks
        {" A ", "k", "1"},
        {"", "top", "0"},
        {"", "z", "5"},      // the section from "[]" has an empty name too
        {"B", "", "4"},      // the item with the empty key
        {"B", ";c", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetString(o.doc, c.sec, c.key, b, n); }), c.want)
            << "[" << c.sec << "] " << c.key;
}

// GetKeyValueByIndex: the first section whose name matches, given name
// trimmed; key and value as stored, joined by "=".
TEST(Reads, GetKeyValueByIndex) {
    Opened o(DOC_TEXT);
    struct Case {
        const char *sec;
        int32_t key;
        Found want;
    } cases[] = {
        {"b", 1, "key=3"},  // "B" comes first
        {"b", 0, "Key=2"}, {"B", 2, {}}, {"", 0, "top=0"}, {" A ", 0, {}}, {"A", 0, {}}, {"B", -1, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetKeyValueByIndex(o.doc, c.sec, c.key, b, n); }),
                  c.want)
            << "[" << c.sec << "] " << c.key;
}

// A name of blanks only is a name: it has a section index, lists as the
// empty text and is found by "".
TEST(Reads, BlankSectionNameCountsAndListsEmpty) {
    Opened o("[  ]\r\nk=1\r\n");
    EXPECT_EQ(o.api().GetSectionCount(o.doc), 1);
    EXPECT_EQ(o.api().FindSectionIndex(o.doc, ""), 0);
    auto [r, name] = ReadName([&](char *b) { return o.api().GetSectionName(o.doc, 0, b); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(name, "");
}

// A stored key with whitespace at its end ("k\t" from the file): each slot
// treats it by its own rule.
TEST(Reads, StoredKeyWithTrailingTab) {
    Opened o("[S]\r\nk\t \t=v\r\n");
    auto [r, name] = ReadName([&](char *b) { return o.api().GetKeyName(o.doc, 0, 0, b); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(name, "k");
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetKeyValueByIndex(o.doc, "S", 0, b, n); }),
              Found("k\t=v"));
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetValue(o.doc, 0, "k", b, n); }), Found());
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetValue(o.doc, 0, "k\t", b, n); }), Found("v"));
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetString(o.doc, "S", "k", b, n); }), Found("v"));
}

// An empty value is a value: found, copied as the empty text, buffer cleared.
TEST(Reads, EmptyValueIsFound) {
    Opened o("[S]\r\nk=\r\n");
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetString(o.doc, "S", "k", b, n); }), Found(""));
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetValueByIndex(o.doc, 0, 0, b, n); }), Found(""));
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetValue(o.doc, 0, "k", b, n); }), Found(""));
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetKeyValueByIndex(o.doc, "S", 0, b, n); }),
              Found("k="));
}

// Sections added after loading are counted and found, but the snapshot
// that GetSectionName reads does not hold them.
TEST(Reads, AddedSectionMissingFromSnapshot) {
    Opened o(DOC_TEXT);
    ASSERT_EQ(o.api().WriteString(o.doc, "C", "k", "1"), 1);
    EXPECT_EQ(o.api().GetSectionCount(o.doc), 4);
    EXPECT_EQ(o.api().FindSectionIndex(o.doc, "C"), 3);
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetValueByIndex(o.doc, 3, 0, b, n); }), Found("1"));
    EXPECT_EQ(ReadName([&](char *b) { return o.api().GetSectionName(o.doc, 3, b); }).first, 1111);
}

// Clearing: on success the whole nBufLen is zeroed before the text lands;
// slots 11 and 12 write the name and its NUL only.
TEST(Reads, SuccessClearsWholeBuffer) {
    Opened o(DOC_TEXT);
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(o.api().GetString(o.doc, " A ", "k", buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string("1") + std::string(15, '\0'));

    char name[8];
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(o.api().GetSectionName(o.doc, 2, name), 0);
    EXPECT_EQ(std::string(name, sizeof name), std::string("b\0xxxxxx", 8));
}

// Any read that finds nothing leaves the buffer byte for byte as it was.
TEST(Reads, FailureLeavesBufferUntouched) {
    Opened o(DOC_TEXT);
    const PluginInterface &api = o.api();
    VELTHANDLE h = o.doc;
    std::vector<LenSlot> misses = {
        [&](char *b, uint32_t n) { return api.GetString(h, "B", "z", b, n); },
        [&](char *b, uint32_t n) { return api.GetString(h, "none", "k", b, n); },
        [&](char *b, uint32_t n) { return api.GetKeyValueByIndex(h, "none", 0, b, n); },
        [&](char *b, uint32_t n) { return api.GetKeyValueByIndex(h, "B", 5, b, n); },
        [&](char *b, uint32_t n) { return api.GetValueByIndex(h, 7, 0, b, n); },
        [&](char *b, uint32_t n) { return api.GetValueByIndex(h, 1, 7, b, n); },
        [&](char *b, uint32_t n) { return api.GetValue(h, 7, "k", b, n); },
        [&](char *b, uint32_t n) { return api.GetValue(h, 1, "q", b, n); },
    };
    for (std::size_t i = 0; i < misses.size(); ++i) EXPECT_EQ(ReadLen(misses[i], 64), Found()) << "miss " << i;
}

// A text that does not fit: slots 2, 4, 6 and 14 cut it to nBufLen - 1
// bytes and its NUL and give 1; nothing lands at or past nBufLen; nBufLen
// 0 writes nothing and gives 0.
TEST(Reads, TooLongTextIsCutToBuffer) {
    Opened o("[S]\r\nkey=abcdef\r\n");
    const PluginInterface &api = o.api();
    VELTHANDLE h = o.doc;
    struct Slot {
        const char *name;
        LenSlot call;
        std::string text;
    } slots[] = {
        {"GetString", [&](char *b, uint32_t n) { return api.GetString(h, "S", "key", b, n); }, "abcdef"},
        {"GetKeyValueByIndex", [&](char *b, uint32_t n) { return api.GetKeyValueByIndex(h, "S", 0, b, n); },
         "key=abcdef"},
        {"GetValueByIndex", [&](char *b, uint32_t n) { return api.GetValueByIndex(h, 0, 0, b, n); }, "abcdef"},
        {"GetValue", [&](char *b, uint32_t n) { return api.GetValue(h, 0, "key", b, n); }, "abcdef"},
    };
    for (const Slot &s : slots) {
        for (uint32_t len : {1u, 2u, 4u, 5u, 6u, 7u, 8u}) {
            std::string want = s.text.substr(0, len - 1);
            EXPECT_EQ(ReadLen(s.call, len), Found(want)) << s.name << " nBufLen " << len;
        }
        std::vector<char> buf(8, 'x');
        EXPECT_EQ(s.call(buf.data(), 0), 0) << s.name;
        EXPECT_EQ(std::string(buf.data(), buf.size()), std::string(8, 'x')) << s.name;
    }
}

// The cut never splits a character: in UTF-8, "a" then the two bytes of
// "é" offered three bytes of buffer keep only "a".
TEST(Reads, CutKeepsCharactersWhole) {
    TempDir dir;
    std::string path = dir.File("u.ini");
    WriteBytes(path, "[S]\r\nk=a\xC3\xA9z\r\n");
    Plugin plugin;
#ifdef _WIN32
    GTEST_SKIP() << "the code page is the process's ANSI code page, not a C locale";
#endif
    std::optional<Doc> doc;
    {
        CtypeLocale utf8("C.UTF-8");
        if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
        doc.emplace(plugin, path);
    }
    auto get = [&](char *b, uint32_t n) { return plugin->GetString(*doc, "S", "k", b, n); };
    EXPECT_EQ(ReadLen(get, 2), Found("a"));
    EXPECT_EQ(ReadLen(get, 3), Found("a"));
    EXPECT_EQ(ReadLen(get, 4), Found("a\xC3\xA9"));
    EXPECT_EQ(ReadLen(get, 5), Found("a\xC3\xA9z"));
}

// In a double-byte code page the cut keeps a lead byte with its trail byte,
// in the length-taking slots and in the 259-byte limit of slots 11 and 12.
TEST(Reads, CutKeepsDoubleByteCharactersWhole) {
    std::string sjis = MadeLocale("ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
    if (sjis.empty()) GTEST_SKIP() << "no Shift-JIS locale";
    const std::string ka = "\x83\x41";  // one character, its trail byte is "A"
    const std::string name = std::string(258, 'n') + ka;
    TempDir dir;
    std::string path = dir.File("j.ini");
    WriteBytes(path, "[" + name + "]\r\nk=a" + ka + "z\r\n" + name + "=1\r\n");
    Plugin plugin;
    std::optional<Doc> doc;
    {
        CtypeLocale locale(sjis);
        ASSERT_TRUE(locale.ok());
        doc.emplace(plugin, path);
    }
    auto get = [&](char *b, uint32_t n) { return plugin->GetString(*doc, name.c_str(), "k", b, n); };
    EXPECT_EQ(ReadLen(get, 3), Found("a"));
    EXPECT_EQ(ReadLen(get, 4), Found("a" + ka));
    auto join = [&](char *b, uint32_t n) { return plugin->GetKeyValueByIndex(*doc, name.c_str(), 0, b, n); };
    EXPECT_EQ(ReadLen(join, 5), Found("k=a"));
    auto [rs, sname] = ReadName([&](char *b) { return plugin->GetSectionName(*doc, 0, b); });
    EXPECT_EQ(rs, 0);
    EXPECT_EQ(sname, std::string(258, 'n'));
    auto [rk, kname] = ReadName([&](char *b) { return plugin->GetKeyName(*doc, 0, 1, b); });
    EXPECT_EQ(rk, 0);
    EXPECT_EQ(kname, std::string(258, 'n'));
}

// Long names: texts are stored whole, the length-taking slots give them
// whole, and slots 11 and 12 give at most 259 bytes and the NUL.
TEST(Reads, LongNamesAndKeys) {
    const std::string sec(400, 's'), key(400, 'k'), value(400, 'v');
    Opened o("[" + sec + "]\r\n" + key + "=" + value + "\r\n");
    auto [rs, sname] = ReadName([&](char *b) { return o.api().GetSectionName(o.doc, 0, b); });
    EXPECT_EQ(rs, 0);
    EXPECT_EQ(sname, sec.substr(0, 259));
    auto [rk, kname] = ReadName([&](char *b) { return o.api().GetKeyName(o.doc, 0, 0, b); });
    EXPECT_EQ(rk, 0);
    EXPECT_EQ(kname, key.substr(0, 259));

    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetString(o.doc, sec.c_str(), key.c_str(), b, n); },
                      1000),
              Found(value));
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetKeyValueByIndex(o.doc, sec.c_str(), 0, b, n); },
                      1000),
              Found(key + "=" + value));
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetValue(o.doc, 0, key.c_str(), b, n); }, 1000),
              Found(value));
    EXPECT_EQ(o.api().FindSectionIndex(o.doc, sec.c_str()), 0);
}

// A document whose file could not be opened: no counts, nothing found.
TEST(Reads, MissingFileReadsNothing) {
    Opened o(NO_FILE, "missing.ini");
    EXPECT_EQ(o.api().GetSectionCount(o.doc), 0);
    EXPECT_EQ(o.api().GetKeyCount(o.doc, 0), 0);
    EXPECT_EQ(o.api().FindSectionIndex(o.doc, ""), -1);
    EXPECT_EQ(ReadName([&](char *b) { return o.api().GetSectionName(o.doc, 0, b); }).first, 1111);
    EXPECT_EQ(ReadName([&](char *b) { return o.api().GetKeyName(o.doc, 0, 0, b); }).first, 1145);
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetValueByIndex(o.doc, 0, 0, b, n); }), Found());
    EXPECT_EQ(ReadLen([&](char *b, uint32_t n) { return o.api().GetValue(o.doc, 0, "", b, n); }), Found());
}

}  // namespace
}  // namespace velt::test
