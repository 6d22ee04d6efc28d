// The document model: index views, name lists, the snapshot and the text
// rules they share.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <clocale>
#include <cwchar>

#include "document/Veltor.h"
#include "support/Capture.h"
#include "support/NameLists.h"
#include "support/Records.h"
#include "support/TestFiles.h"

namespace velt {
namespace {

const std::string LF = "\n";

// A list position, or -1 for none, as the tables below write it.
int32_t Pos(std::optional<uint32_t> pos) { return pos ? static_cast<int32_t>(*pos) : -1; }

using test::CollectKeyNames;
using test::CollectSectionNames;
using test::Snapshot;

// --- Section index: counted over sections with a non-empty, untrimmed name;
// --- the name list and the snapshot hold those names trimmed. ---
struct SectionCase {
    const char *name;
    std::string bytes;
    std::vector<int32_t> positions;  // NamedSectionAt(0), (1), ...
    std::vector<std::string> names;  // CollectSectionNames, and the snapshot
};
void PrintTo(const SectionCase &c, std::ostream *os) { *os << c.name; }

class SectionIndexTest : public ::testing::TestWithParam<SectionCase> {};

TEST_P(SectionIndexTest, ViewsListAndSnapshot) {
    const SectionCase &c = GetParam();
    test::Parsed p(c.bytes);
    const int32_t count = static_cast<int32_t>(c.positions.size());
    for (int32_t n = 0; n < count; ++n) EXPECT_EQ(Pos(p.doc.NamedSectionAt(n)), c.positions[n]) << n;
    for (int32_t n : {count, count + 1, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(Pos(p.doc.NamedSectionAt(n)), -1) << n;

    std::vector<std::string> list;
    EXPECT_EQ(CollectSectionNames(p.doc, list), c.names.size());
    EXPECT_EQ(list, c.names);
    EXPECT_EQ(Snapshot(p.doc), c.names);
}

INSTANTIATE_TEST_SUITE_P(
    Sections, SectionIndexTest,
    ::testing::Values(
        SectionCase{"EmptyNamesSkipped", "x=1" + LF + "[a]" + LF + "[]" + LF + "[b]", {1, 3}, {"a", "b"}},
        SectionCase{"NoHeader", "k=1" + LF, {}, {}},
        SectionCase{"BlankNameCountsTrimsEmpty", "[  ]" + LF + "[b]", {1, 2}, {"", "b"}},
        // The whole whitespace set is trimmed, and nothing beyond it.
        SectionCase{"Trimmed", "[ a ]" + LF + "[\tb\r]" + LF + "[\v\fc\xA0]", {1, 2, 3}, {"a", "b", "c\xA0"}},
        SectionCase{"RepeatsKept", "[s]" + LF + "[s]", {1, 2}, {"s", "s"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SectionNames, AppendToWhatTheListHolds) {
    test::Parsed p("[a]" + LF + "[b]" + LF + "[c]");
    std::vector<std::string> list{"x", "y"};
    EXPECT_EQ(CollectSectionNames(p.doc, list), 5u);
    EXPECT_EQ(list, (std::vector<std::string>{"x", "y", "a", "b", "c"}));
}

// Names and header lines too long for a section's short form read the same.
TEST(SectionNames, LongNamesAndHeaderLines) {
    const std::string longName(70000, 'n'), name(20, 'm');
    test::Parsed p("[" + longName + "]" + LF + "k=1" + LF + std::string(300, ' ') + "[" + name + "]" + LF + "j=2");
    EXPECT_EQ(p.doc.GetString(longName, "k"), std::optional<std::string_view>("1"));
    EXPECT_EQ(p.doc.GetString(name, "j"), std::optional<std::string_view>("2"));
    std::vector<std::string> list;
    EXPECT_EQ(CollectSectionNames(p.doc, list), 2u);
    EXPECT_EQ(list, (std::vector<std::string>{longName, name}));
    EXPECT_EQ(p.doc.FindSectionIndex(name), 1);
}

TEST(SectionNames, SnapshotKeepsLoadedSectionsOnly) {
    test::Parsed p("[a]" + LF + "k=1");
    p.doc.WriteString("b", "k", "1");
    std::vector<std::string> list;
    EXPECT_EQ(CollectSectionNames(p.doc, list), 2u);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Snapshot(p.doc), (std::vector<std::string>{"a"}));
}

// --- Key index: counted over the items of a named section whose key is not
// --- empty; the key list holds those keys trimmed. ---
struct KeyCase {
    const char *name;
    std::string bytes;
    int32_t secIndex;
    std::vector<int32_t> positions;  // KeyedItemAt(section, 0), (1), ...
    std::vector<std::string> keys;   // CollectKeyNames
};
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class KeyIndexTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyIndexTest, ViewAndList) {
    const KeyCase &c = GetParam();
    test::Parsed p(c.bytes);
    const std::optional<uint32_t> pos = p.doc.NamedSectionAt(c.secIndex);
    ASSERT_TRUE(pos.has_value());
    const Section &section = p.doc.Sections()[*pos];
    const int32_t count = static_cast<int32_t>(c.positions.size());
    for (int32_t n = 0; n < count; ++n) EXPECT_EQ(Pos(p.doc.KeyedItemAt(section, n)), c.positions[n]) << n;
    for (int32_t n : {count, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(Pos(p.doc.KeyedItemAt(section, n)), -1) << n;

    std::vector<std::string> list;
    EXPECT_EQ(CollectKeyNames(p.doc, c.secIndex, list), c.keys.size());
    EXPECT_EQ(list, c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyIndexTest,
    ::testing::Values(
        // The blank line is counted by the comment line before it: no item of its own.
        KeyCase{"RawLinesAndEmptyKeysSkipped", "[s]" + LF + ";c" + LF + LF + "k=1" + LF + "=v" + LF + "j=2", 0,
                {1, 3}, {"k", "j"}},
        KeyCase{"NoItems", "[s]" + LF + "[t]" + LF + "k=1", 0, {}, {}},
        KeyCase{"LeadingSectionHasNoIndex", "a=1" + LF + "[s]" + LF + "j=1", 0, {0}, {"j"}},
        // The loader leaves a vertical tab at the end of a key; the list trims it.
        KeyCase{"Trimmed", "[s]" + LF + "k\v=1", 0, {0}, {"k"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KeyNames, NoSuchSectionLeavesListAlone) {
    test::Parsed p("k=1" + LF + "[s]" + LF + "k=1");
    for (int32_t n : {1, -1, INT32_MAX}) {
        std::vector<std::string> list{"x"};
        EXPECT_EQ(CollectKeyNames(p.doc, n, list), 0u) << n;
        EXPECT_EQ(list, std::vector<std::string>{"x"});
    }
}

TEST(KeyNames, AppendToWhatTheListHolds) {
    test::Parsed p("[s]" + LF + "k=1" + LF + "j=2");
    std::vector<std::string> list{"x"};
    EXPECT_EQ(CollectKeyNames(p.doc, 0, list), 3u);
    EXPECT_EQ(list, (std::vector<std::string>{"x", "k", "j"}));
}

// --- A file that cannot be opened gives an empty document that keeps its
// --- path; a file that opens is read whole. ---
TEST(Load, MissingFileKeepsPathAndHasNoSections) {
    test::TempDir dir;
    std::string path = dir.File("missing.ini");
    test::CaptureScope capture;
    Veltor doc(path.c_str());
    EXPECT_EQ(doc.Path(), path);
    EXPECT_TRUE(doc.Sections().empty());
    EXPECT_TRUE(Snapshot(doc).empty());
    EXPECT_FALSE(doc.NamedSectionAt(0).has_value());
    std::vector<std::string> list;
    EXPECT_EQ(CollectSectionNames(doc, list), 0u);
    EXPECT_EQ(CollectKeyNames(doc, 0, list), 0u);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(capture.traces.empty());  // nothing is parsed
}

TEST(Load, FileReadWhole) {
    test::TempDir dir;
    std::string path = dir.File("a.ini");
    std::string bytes = "[s]\r\nk = v ; c\r\n" + std::string(70000, 'x') + "=1\r\n";
    test::WriteBytes(path, bytes);
    Veltor doc(path.c_str());
    EXPECT_EQ(doc.Path(), path);
    EXPECT_EQ(test::Records(doc),
              (std::vector<std::string>{"[]", "[s]", "kv:k|v | c", "kv:" + std::string(70000, 'x') + "|1|"}));
    EXPECT_EQ(Snapshot(doc), std::vector<std::string>{"s"});
}

// --- Text rules: the whitespace set, trimming, and the two comparisons. ---
#ifndef _WIN32
// The C locale's tables are made without asking the C library; they must be
// what it answers there, for every byte.
TEST(CodePageTables, CLocaleAsTheCLibraryHasIt) {
    const std::string old = std::setlocale(LC_CTYPE, nullptr);
    for (const char *name : {"C", "POSIX"}) {
        ASSERT_NE(std::setlocale(LC_CTYPE, name), nullptr) << name;
        const platform::CodePage cp = platform::CodePage::Current();
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(cp.lower[b], static_cast<uint8_t>(std::tolower(b))) << name << " byte " << b;
            const char c = static_cast<char>(b);
            std::mbstate_t state{};
            EXPECT_EQ(cp.lead[b], std::mbrlen(&c, 1, &state) == static_cast<std::size_t>(-2)) << name << " byte " << b;
        }
        EXPECT_EQ(MB_CUR_MAX, 1u) << name;
        EXPECT_TRUE(cp.bSingleByteWalk && cp.bAsciiLower && !cp.bUtf8) << name;
    }
    std::setlocale(LC_CTYPE, old.c_str());
}
#endif

TEST(TextRules, Trim) {
    test::Parsed p("");
    const TextRules &rules = p.doc.Rules();
    const std::pair<std::string, std::string> cases[] = {
        {"\t x \r", "x"}, {" \t \t", ""}, {"\v\fa b\n", "a b"}, {"\xA0x\x85", "\xA0x\x85"}, {"", ""}};
    for (const auto &[in, out] : cases) EXPECT_EQ(rules.Trim(in), out) << in;
}

TEST(TextRules, Comparisons) {
    test::Parsed p("");
    const TextRules &rules = p.doc.Rules();
    EXPECT_TRUE(rules.EqualsNoCase("Key", "kEY"));
    EXPECT_FALSE(TextRules::EqualsExact("Key", "kEY"));
    EXPECT_TRUE(TextRules::EqualsExact("Key", "Key"));
    EXPECT_FALSE(rules.EqualsNoCase("Key", "Keys"));
    EXPECT_FALSE(rules.EqualsNoCase("[", "{"));  // only letters are lowered
    EXPECT_FALSE(rules.EqualsNoCase("@", "`"));
}

// The comparison and its hash read eight bytes at a time: every length,
// every place of the difference, and bytes on both sides of A-Z.
TEST(TextRules, ComparisonsAtEveryPlace) {
    test::Parsed p("");
    const TextRules &rules = p.doc.Rules();
    // (a byte, another): the same letter either way, or two characters. A
    // capital E acute is its small letter where the code page says so
    // (Windows 1252), as one byte on its own.
    const bool acute = rules.EqualsNoCase("\xC9", "\xE9");
    const struct {
        char a, b;
        bool same;
    } pairs[] = {{'Q', 'q', true}, {'A', 'a', true}, {'Z', 'z', true}, {'@', '`', false},
                 {'[', '{', false}, {'q', 'r', false}, {'\xC9', '\xE9', acute}, {'\xC9', '\xC9', true}};
    for (std::size_t len = 1; len <= 24; ++len) {
        for (std::size_t at = 0; at < len; ++at) {
            for (const auto &pair : pairs) {
                // Views into longer texts whose next bytes differ: only the
                // view's own bytes may count. Another letter changes case
                // too, so that equal words also differ as bytes.
                std::string a = std::string(len, 'k') + "xyz", b = std::string(len, 'k') + "XYZ";
                if (len > 1) b[(at + 1) % len] = 'K';
                a[at] = pair.a;
                b[at] = pair.b;
                const std::string_view va(a.data(), len), vb(b.data(), len);
                EXPECT_EQ(rules.EqualsNoCase(va, vb), pair.same) << len << " " << at << " " << pair.a;
                if (pair.same) {
                    EXPECT_EQ(rules.HashNoCase(va), rules.HashNoCase(vb)) << len << " " << at;
                }
            }
        }
    }
    EXPECT_FALSE(rules.EqualsNoCase("keys", "key"));
    EXPECT_NE(rules.HashNoCase("a"), rules.HashNoCase(std::string_view("a\0", 2)));
}

}  // namespace
}  // namespace velt
