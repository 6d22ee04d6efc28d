// Shift-JIS: text is walked character by character, so a trail byte is
// never taken for a delimiter or lowered on its own.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

#include "document/Veltor.h"
#include "support/Capture.h"
#include "support/Records.h"
#include "support/ReferenceScan.h"

namespace velt {
namespace {

// Katakana whose trail bytes are "[" (0x5B), "]" (0x5D), "A" (0x41) and "a" (0x61).
const std::string ZE = "\x83\x5B", ZO = "\x83\x5D", A_KANA = "\x83\x41", DI = "\x83\x61";
const std::string HALF_A = "\xB1";  // half-width katakana: one byte, no trail
const std::string LF = "\n";

class Sjis : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        // Windows documents take the process's ANSI code page.
        if (GetACP() != 932) GTEST_SKIP() << "the ANSI code page is not 932 (start Wine with LC_ALL=ja_JP.UTF-8)";
#else
        // Each document takes the code page of the locale at its creation.
        if (std::setlocale(LC_CTYPE, "ja_JP.SJIS") == nullptr) {
            const char *path = std::getenv("LOCPATH");
            GTEST_SKIP() << "locale ja_JP.SJIS not available (LOCPATH=" << (path ? path : "unset")
                         << "); it is made by localedef from Debian's locales package";
        }
        ASSERT_EQ(MB_CUR_MAX, 2u);
#endif
    }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

// --- A trail byte equal to "[" or "]" neither opens nor closes a header. ---
TEST_F(Sjis, TrailBytesAreNotBrackets) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"[" + ZO + "]", {"[]", "[" + ZO + "]"}},
        {"[" + ZO, {"[]", "raw:[" + ZO}},                   // no closing bracket: a dropped line
        {"k=" + ZE, {"[]", "kv:k|" + ZE + "|"}},             // no opening bracket: an item
        {"k=" + ZE + "1" + ZO, {"[]", "kv:k|" + ZE + "1" + ZO + "|"}},
        {"[" + HALF_A + "]", {"[]", "[" + HALF_A + "]"}},   // a single-byte character
        // A lead byte right before the line end: lines are split on bytes.
        {"k=\x83" + LF + "j=1", {"[]", "kv:k|\x83|", "kv:j|1|"}},
    };
    for (const auto &[bytes, records] : cases)
        for (Veltor::Scan scan : test::BOTH_SCANS) {
            test::CaptureScope quiet;
            test::Parsed p(bytes, scan);
            EXPECT_EQ(test::Records(p.doc), records) << bytes << ", " << test::ScanName(scan);
            EXPECT_TRUE(quiet.messages.empty()) << bytes;
        }
}

// --- The case-insensitive comparison lowers single bytes only: a
// --- double-byte character is compared as a unit. ---
TEST_F(Sjis, LoweringLeavesTrailBytes) {
    test::Parsed p("");
    const TextRules &rules = p.doc.Rules();
    EXPECT_FALSE(rules.EqualsNoCase(A_KANA, DI));
    EXPECT_TRUE(rules.EqualsNoCase("A" + A_KANA + "z", "a" + A_KANA + "Z"));
    EXPECT_FALSE(rules.EqualsNoCase("A" + A_KANA, "a" + DI));
}

// --- Lookups through the indexes of a long document follow the same case
// --- rules as the plain scans: a trail byte is never lowered. ---
TEST_F(Sjis, IndexedLookupsAnswerAsTheScans) {
    std::string file;
    const std::string names[] = {A_KANA, DI, "A" + A_KANA, "a" + A_KANA, ZE + "x", "X" + DI};
    for (int s = 0; s < 40; ++s) {
        file += "[" + names[s % 6] + (s % 4 == 0 ? "" : std::to_string(s % 3)) + "]" + LF;
        for (int k = 0; k < (s % 5 == 0 ? 30 : 2); ++k) file += names[(s + k) % 6] + std::to_string(k % 7) + "=v" + LF;
    }
    test::CaptureScope quiet;
    test::Parsed p(file);
    test::ReferenceScan scan(p.doc);
    std::vector<std::string> queries;
    for (const std::string &n : names)
        for (const char *suffix : {"", "0", "1", "2", "6"}) {
            queries.push_back(n + suffix);
            std::string lowered = n + suffix;
            for (char &ch : lowered) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
            queries.push_back(lowered);
        }
    for (const std::string &sec : queries)
        for (const std::string &key : queries) ASSERT_EQ(scan.Compare(sec.c_str(), key.c_str()), "") << sec << " " << key;
    // The trail bytes "A" and "a" stay apart, the lead letters do not.
    const std::optional<uint32_t> a = p.doc.FindSecItem("a" + A_KANA), b = p.doc.FindSecItem("A" + A_KANA);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*a, *b);
    EXPECT_TRUE(p.doc.FindSecItem(A_KANA + "0").has_value());
    EXPECT_FALSE(p.doc.FindSecItem(DI + "0").has_value());
}

}  // namespace
}  // namespace velt
