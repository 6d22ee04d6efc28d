// Loading: bytes of a file in, sections, items, trace lines and messages out.
#include <gtest/gtest.h>

#include <cctype>

#include "document/Veltor.h"
#include "support/Capture.h"
#include "support/Records.h"

namespace velt {
namespace {

using test::Records;

const std::string CR = "\r", LF = "\n", NUL(1, '\0');

std::vector<std::string> Traces(int len, const char *end, int last) {
    return {"BufferLen = " + std::to_string(len) + " \n", end, "Lst Pos = " + std::to_string(last) + "\n"};
}

// --- Line ends: a line ends at LF or CR LF; a lone CR is an ordinary byte,
// --- and so is the byte after it; a NUL ends the data. ---
struct SplitCase {
    const char *name;
    std::string bytes;
    std::vector<std::string> records;
    std::vector<std::string> traces;
};
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, RecordsAndTraces) {
    const SplitCase &c = GetParam();
    for (Veltor::Scan scan : test::BOTH_SCANS) {
        SCOPED_TRACE(test::ScanName(scan));
        Veltor doc("");
        test::CaptureScope capture;
        doc.Parse(c.bytes, scan);
        EXPECT_EQ(Records(doc), c.records);
        EXPECT_EQ(capture.traces, c.traces);
        EXPECT_TRUE(capture.messages.empty());
    }
}

const std::string N300(300, 'n'), K300(300, 'k'), V300(300, 'v'), C300(300, 'c'), R300(300, 'r');
const std::string LONG_LINES = "[" + N300 + "]" + LF + K300 + "=" + V300 + ";" + C300 + LF + ";" + R300;

INSTANTIATE_TEST_SUITE_P(
    LineEnds, SplitTest,
    ::testing::Values(
        SplitCase{"NoLineEnd", "a=1", {"[]", "kv:a|1|"}, Traces(3, "nCurPos == dwLen \n", 3)},
        SplitCase{"FinalLf", "a=1" + LF, {"[]", "kv:a|1|"}, Traces(4, "nCurPos == (dwLen -1)22\n", 3)},
        SplitCase{"FinalCrLf", "a=1" + CR + LF, {"[]", "kv:a|1|"},
                  Traces(5, "nCurPos == (dwLen -1)\n", 4)},
        SplitCase{"CrLfBetween", "a=1" + CR + LF + "b=2", {"[]", "kv:a|1|", "kv:b|2|"},
                  Traces(8, "nCurPos == dwLen \n", 8)},
        SplitCase{"TwoLfs", "a=1" + LF + LF, {"[]", "kv:a|1|", "raw: "},
                  Traces(5, "nCurPos == (dwLen -1)22\n", 4)},
        SplitCase{"Empty", "", {"[]", "raw: "}, Traces(0, "nCurPos == dwLen \n", 0)},
        SplitCase{"LfAlone", LF, {"[]", "raw: "}, Traces(1, "nCurPos == (dwLen -1)22\n", 0)},
        SplitCase{"CrLfAlone", CR + LF, {"[]", "raw: "}, Traces(2, "nCurPos == (dwLen -1)\n", 1)},
        SplitCase{"LoneCrInKey", "a" + CR + "b=1" + LF, {"[]", "kv:a\rb|1|"},
                  Traces(6, "nCurPos == (dwLen -1)22\n", 5)},
        SplitCase{"CrCrLf", "a=1" + CR + CR + LF + "b=2", {"[]", "kv:a|1\r\r|", "kv:b|2|"},
                  Traces(9, "nCurPos == dwLen \n", 9)},
        SplitCase{"NulEndsData", "a=1" + NUL + "b=2" + LF, {"[]", "kv:a|1|"},
                  Traces(8, "pTmp[3] == 0x00 0\n ", 3)},
        SplitCase{"NulAfterLf", "a=1" + LF + NUL, {"[]", "kv:a|1|", "raw: "},
                  Traces(5, "pTmp[4] == 0x00 0\n ", 4)},
        // The byte after a lone CR is not examined, even a NUL: the data goes
        // on, and only that line is cut at its NUL.
        SplitCase{"NulAfterCr", "a=1" + CR + NUL + "b" + LF + "c=3", {"[]", "kv:a|1\r|", "kv:c|3|"},
                  Traces(10, "nCurPos == dwLen \n", 10)},
        // A CR before the last byte keeps that byte: nothing is lost.
        SplitCase{"CrBeforeLastByte", "a=1" + CR + "x", {"[]", "kv:a|1\rx|"},
                  Traces(5, "nCurPos == dwLen \n", 5)},
        // A CR as the very last byte ends the line and is dropped.
        SplitCase{"CrLast", "a=1" + CR, {"[]", "kv:a|1|"},
                  {"BufferLen = 4 \n", "Lst Pos = 4\n"}},
        SplitCase{"CrLastAfterCrLf", "a=1" + CR + LF + CR, {"[]", "kv:a|1|", "raw: "},
                  {"BufferLen = 6 \n", "Lst Pos = 6\n"}},
        // Texts longer than any fixed field are kept whole.
        SplitCase{"LongTextsKeptWhole", LONG_LINES,
                  {"[]", "[" + N300 + "]", "kv:" + K300 + "|" + V300 + "|" + C300, "raw:;" + R300},
                  Traces(static_cast<int>(LONG_LINES.size()), "nCurPos == dwLen \n",
                         static_cast<int>(LONG_LINES.size()))}),
    [](const auto &info) { return std::string(info.param.name); });

// A length that a signed 32-bit count cannot hold counts as negative and
// gives no line at all, only the unnamed section; no byte is read.
TEST(Split, NegativeLength) {
    Veltor doc("");
    test::CaptureScope capture;
    doc.Parse(std::string_view("a=1", std::size_t{UINT32_MAX}));
    EXPECT_EQ(Records(doc), std::vector<std::string>{"[]"});
    EXPECT_EQ(capture.traces, (std::vector<std::string>{"BufferLen = -1 \n", "Lst Pos = 0\n"}));
}

// --- Classification: blank, comment, header, key/value, tested in that
// --- order; key and value trimming; the inline comment. ---
struct ParseCase {
    const char *name;
    std::string bytes;
    std::vector<std::string> records;
};
void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, Records) {
    const ParseCase &c = GetParam();
    for (Veltor::Scan scan : test::BOTH_SCANS) {
        SCOPED_TRACE(test::ScanName(scan));
        test::CaptureScope capture;
        test::Parsed p(c.bytes, scan);
        EXPECT_EQ(Records(p.doc), c.records);
        EXPECT_TRUE(capture.messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ParseTest,
    ::testing::Values(
        ParseCase{"TextAfterBracketIgnored", "[a]x=1", {"[]", "[a]"}},
        ParseCase{"BracketAfterEquals", "k=v[1]", {"[]", "[1]"}},
        ParseCase{"BracketInComment", "x=1 ;[c]", {"[]", "[c]"}},
        // A "[" without a later "]": no section, only a raw line that keeps
        // the whole line for the writer, leading blanks included.
        ParseCase{"OpenWithoutCloseDropped", "k=v[", {"[]", "raw:k=v["}},
        ParseCase{"DroppedKeepsCurrentSection", "[s]" + LF + "  [open" + LF + "k=1",
                  {"[]", "[s]", "raw:  [open", "kv:k|1|"}},
        ParseCase{"BlanksKept", "[ s ]", {"[]", "[ s ]"}},
        ParseCase{"FirstOpenFirstCloseAfterIt", "]x[a[b]c]", {"[]", "[a[b]"}},
        ParseCase{"EmptyNameTakesItems", "a=1" + LF + "[]" + LF + "k=1", {"[]", "kv:a|1|", "[]", "kv:k|1|"}},
        ParseCase{"RepeatedNamesKept", "[s]" + LF + "k=1" + LF + "[s]" + LF + "k=2",
                  {"[]", "[s]", "kv:k|1|", "[s]", "kv:k|2|"}},
        ParseCase{"NoByteOrderMark", "\xEF\xBB\xBFk=1", {"[]", "kv:\xEF\xBB\xBFk|1|"}}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    RawLines, ParseTest,
    ::testing::Values(
        ParseCase{"Comment", ";c", {"[]", "raw:;c"}},
        ParseCase{"CommentKeepsTrailingBlanks", "   ;c  ", {"[]", "raw:;c  "}},
        ParseCase{"CommentBeatsHeader", "; [x]", {"[]", "raw:; [x]"}},
        ParseCase{"CommentBeatsKeyValue", "\t ;k=v", {"[]", "raw:;k=v"}},
        ParseCase{"BlankIsOneBlank", "  \t\v\f", {"[]", "raw: "}},
        ParseCase{"ItemsFollowTheirSection", "a=1" + LF + "[s]" + LF + ";c" + LF + LF + "k=2",
                  {"[]", "kv:a|1|", "[s]", "raw:;c", "raw: ", "kv:k|2|"}}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    KeyValue, ParseTest,
    ::testing::Values(
        ParseCase{"TrimAndComment", "k = v ; c", {"[]", "kv:k|v | c"}},
        ParseCase{"ValueBlanksThenTabsOnly", "k = \t v", {"[]", "kv:k| v|"}},
        ParseCase{"ValueBothEnds", "k= \t x \t ", {"[]", "kv:k| x |"}},
        ParseCase{"KeyBlanksRemovedTabsKept", "a b\t = c", {"[]", "kv:ab|c|"}},
        ParseCase{"KeyInnerTabKept", "a\t b = 1", {"[]", "kv:a\tb|1|"}},
        ParseCase{"LeadingWhitespace", "\t k=1", {"[]", "kv:k|1|"}},
        ParseCase{"SemicolonInKey", "k;c=v", {"[]", "kv:k;c|v|"}},
        ParseCase{"FirstEqualsSplits", "k=a=b", {"[]", "kv:k|a=b|"}},
        ParseCase{"FirstSemicolonSplits", "k=v;c;d", {"[]", "kv:k|v|c;d"}},
        ParseCase{"EmptyValueWithComment", "k=;c", {"[]", "kv:k||c"}},
        ParseCase{"EmptyKey", "=v", {"[]", "kv:|v|"}},
        ParseCase{"EmptyValue", "k=", {"[]", "kv:k||"}},
        ParseCase{"NumberSignIsPlain", "# n=1", {"[]", "kv:#n|1|"}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- A key/value line without "=": a message box, then an item with an
// --- empty key and the whole line as its value. ---
struct MessageCase {
    const char *name;
    std::string bytes;
    std::vector<std::string> records;
    std::vector<std::pair<int, int>> messages;  // i and count of each
};
void PrintTo(const MessageCase &c, std::ostream *os) { *os << c.name; }

class MessageTest : public ::testing::TestWithParam<MessageCase> {};
void CheckMessages(const MessageCase &c, Veltor::Scan scan);

TEST_P(MessageTest, TextAndRecords) {
    const MessageCase &c = GetParam();
    for (Veltor::Scan scan : test::BOTH_SCANS) {
        SCOPED_TRACE(test::ScanName(scan));
        CheckMessages(c, scan);
    }
}

void CheckMessages(const MessageCase &c, Veltor::Scan scan) {
    test::CaptureScope capture;
    test::Parsed p(c.bytes, scan);
    EXPECT_EQ(Records(p.doc), c.records);
    ASSERT_EQ(capture.messages.size(), c.messages.size());

    // "Error In %s Ln:%d  i = %d count = %d": the parser's source path, the
    // line of its check (the same for every message), i and count.
    const std::string prefix = "Error In document/Loader.cpp Ln:";
    std::string line;
    for (std::size_t n = 0; n < c.messages.size(); ++n) {
        const std::string &m = capture.messages[n];
        ASSERT_EQ(m.compare(0, prefix.size(), prefix), 0) << m;
        std::size_t end = prefix.size();
        while (end < m.size() && std::isdigit(static_cast<unsigned char>(m[end]))) ++end;
        std::string digits = m.substr(prefix.size(), end - prefix.size());
        EXPECT_FALSE(digits.empty()) << m;
        EXPECT_NE(digits[0], '0') << m;
        if (n == 0) line = digits;
        EXPECT_EQ(digits, line);
        EXPECT_EQ(m.substr(end), "  i = " + std::to_string(c.messages[n].first) +
                                     " count = " + std::to_string(c.messages[n].second));
    }
}

INSTANTIATE_TEST_SUITE_P(
    NoEquals, MessageTest,
    ::testing::Values(
        MessageCase{"SingleLine", "line", {"[]", "kv:|line|"}, {{0, 1}}},
        MessageCase{"NumberSign", "# note", {"[]", "kv:|# note|"}, {{0, 1}}},
        MessageCase{"IndexAndCount", "a=1" + LF + "line" + LF + "[s]" + LF + "x y",
                    {"[]", "kv:a|1|", "kv:|line|", "[s]", "kv:|x y|"}, {{1, 4}, {3, 4}}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velt
