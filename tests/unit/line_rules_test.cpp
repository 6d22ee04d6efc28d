// The reading rules of a line are stated once (document/LineRules.h) and
// asked of a line in two ways: through its bits, and character by
// character. Where every byte is a character, the two must answer every
// question alike, or the block scan and the byte way would read the same
// line into different records.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "document/LineRules.h"
#include "document/LineScan.h"
#include "document/TextRules.h"
#include "platform/CodePage.h"

namespace velt {
namespace {

// The bits of text, byte by byte.
LineBits BitsOf(const std::string &text) {
    LineBits b{0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const uint64_t bit = uint64_t{1} << i;
        switch (text[i]) {
        case '[': b.open |= bit; break;
        case '=': b.eq |= bit; break;
        case ';': b.semi |= bit; break;
        case ' ': b.blank |= bit; break;
        case '\t': b.tab |= bit; break;
        default: break;
        }
    }
    return b;
}

bool SameCut(const KeyValueCut &a, const KeyValueCut &b) {
    return a.keyEnd == b.keyEnd && a.valueFrom == b.valueFrom && a.valueLen == b.valueLen &&
           a.commentLen == b.commentLen && a.blanksInKey == b.blanksInKey;
}

TEST(LineRules, MaskedAndWalkedLinesAnswerAlike) {
    const TextRules rules(platform::CodePage::Current());
    ASSERT_TRUE(rules.SingleByte());
    std::mt19937 rng(7);
    static const char BYTES[] = "==;;  \t\t[ab";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t n = rng() % 64;
        for (std::size_t i = 0; i < n; ++i) text += BYTES[rng() % (sizeof BYTES - 1)];
        SCOPED_TRACE("\"" + text + "\"");
        const MaskedLine masked(BitsOf(text), n);
        const WalkedLine walked(text, rules);
        for (char ch : {'[', '=', ';', ' ', '\t'}) {
            for (std::size_t from = 0; from <= n; ++from) {
                ASSERT_EQ(masked.First(ch, from), walked.First(ch, from)) << ch << " from " << from;
                for (std::size_t to = from; to <= n; ++to) {
                    ASSERT_EQ(masked.Has(ch, from, to), walked.Has(ch, from, to)) << ch << from << "-" << to;
                    ASSERT_EQ(masked.RunStartBelow(ch, from, to), walked.RunStartBelow(ch, from, to))
                        << ch << " " << from << "-" << to;
                    ASSERT_EQ(masked.RunEndFrom(ch, from, to), walked.RunEndFrom(ch, from, to))
                        << ch << " " << from << "-" << to;
                }
            }
        }
        const LineMarks m = MarksOf(masked), w = MarksOf(walked);
        ASSERT_EQ(m.open, w.open);
        ASSERT_EQ(m.eq, w.eq);
        if (m.open == NO_MARK) {
            ASSERT_TRUE(SameCut(CutKeyValue(masked, m), CutKeyValue(walked, w)));
        }
#ifdef VELTPLG_BLOCK_SCAN
        // The byte way's own bits are the line's bits.
        LineBits read;
        ASSERT_TRUE(linescan::ReadLineBits(text.data(), n, text.data() + n, false, read));
        const LineBits want = BitsOf(text);
        ASSERT_TRUE(read.open == want.open && read.eq == want.eq && read.semi == want.semi &&
                    read.blank == want.blank && read.tab == want.tab);
#endif
    }
}

// The cut of a key/value line, as a table: key, value and comment.
struct CutCase {
    const char *text;
    const char *key, *value, *comment;
    bool blanksInKey;
};

TEST(LineRules, CutKeyValue) {
    const TextRules rules(platform::CodePage::Current());
    const CutCase cases[] = {
        {"k=v", "k", "v", "", false},
        {"k = v", "k", "v", "", false},
        // One run of blanks, then one of tabs: what stands behind them stays.
        {"k \t = \t v \t ", "k ", " v ", "", true},
        {"k \t=v", "k ", "v", "", true},            // blanks, then tabs: a blank before a tab stays
        {"k=v ;c ; d", "k", "v ", "c ; d", false},  // the first ";" behind the "="
        {"a;b=v;c", "a;b", "v", "c", false},        // a ";" before the "=" is the key's
        {"no equals ; c", "", "no equals ", " c", false},
        {"my key = v", "my key", "v", "", true},
        {"=", "", "", "", false},
        {"k=;", "k", "", "", false},
    };
    for (const CutCase &c : cases) {
        const std::string text = c.text;
        const WalkedLine line(text, rules);
        const KeyValueCut cut = CutKeyValue(line, MarksOf(line));
        EXPECT_EQ(text.substr(0, cut.keyEnd), c.key) << c.text;
        EXPECT_EQ(text.substr(cut.valueFrom, cut.valueLen), c.value) << c.text;
        const std::string comment =
            cut.commentLen == 0 ? "" : text.substr(cut.valueFrom + cut.valueLen + 1, cut.commentLen);
        EXPECT_EQ(comment, c.comment) << c.text;
        EXPECT_EQ(cut.blanksInKey, c.blanksInKey) << c.text;
    }
}

// The section table hashes names two words at a time; a lookup hashes the
// name it is given the usual way. Both must give the same hash for every
// text, and texts equal ignoring case one tag (the piece of the table they
// are in), or a section the table holds would not be found: texts of every
// length to 17 bytes, in code pages that lower as ASCII does, that lower
// other bytes too, that have lead bytes, and that lower 'I' elsewhere.
TEST(TextRules, ShortHashIsTheHashAndCaseKeepsTheTag) {
    std::vector<std::pair<const char *, platform::CodePage>> pages;
    pages.emplace_back("current", platform::CodePage::Current());
    platform::CodePage ascii{};
    for (int b = 0; b < 256; ++b) ascii.lower[b] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    ascii.NoteAsciiLowering();
    pages.emplace_back("ascii", ascii);
    platform::CodePage latin = ascii;
    for (int b = 0xC0; b <= 0xDE; ++b) latin.lower[b] = static_cast<uint8_t>(b + 32);
    pages.emplace_back("latin", latin);
    platform::CodePage dbcs = ascii;
    dbcs.bSingleByteWalk = false;
    for (int b = 0x81; b <= 0x9F; ++b) dbcs.lead[b] = true;
    pages.emplace_back("double-byte", dbcs);
    platform::CodePage turkish = ascii;
    turkish.lower[static_cast<unsigned char>('I')] = 0xFD;
    turkish.NoteAsciiLowering();
    pages.emplace_back("turkish", turkish);
    const std::string texts[] = {"",
                                 "A",
                                 "server.00000",
                                 "DATABASE.00001",
                                 "MiXeD.CaSe.Name!",
                                 "abcdefgh",
                                 "ABCDEFGHI",
                                 "seventeen.bytes.x",
                                 std::string("Gr\xc3\xbc\xc3\x9f") + "e",
                                 std::string("\x82\xa0") + "Ab",
                                 "[]=; \t",
                                 "@[`{Z"};
    for (const auto &[name, page] : pages) {
        const TextRules rules(page);
        for (const std::string &text : texts) {
            for (std::size_t n = 0; n <= text.size() && n <= 16; ++n) {
                std::string bytes = text.substr(0, n) + std::string(16, 'Q');  // 16 bytes readable
                const std::string_view given(bytes.data(), n);
                EXPECT_EQ(rules.HashNoCaseShort(bytes.data(), n), rules.HashNoCase(given))
                    << name << ": " << text.substr(0, n);
                // The text in upper case, and in lower case.
                for (const int shift : {-32, 32}) {
                    std::string other = text.substr(0, n);
                    for (char &ch : other)
                        if (shift < 0 ? ch >= 'a' && ch <= 'z' : ch >= 'A' && ch <= 'Z')
                            ch = static_cast<char>(ch + shift);
                    if (rules.EqualsNoCase(given, other)) {
                        EXPECT_EQ(rules.NameTag(given), rules.NameTag(other)) << name << ": " << other;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace velt
