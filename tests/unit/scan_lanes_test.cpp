// The loader's scans read 16 bytes at a time (SSE2 or NEON) or 8 (the
// portable word path that s390x takes), and recover a hit's place from a
// mask or a word; on x86 and arm64 the block scan classifies 64-byte blocks
// of 4 KiB chunks into bit masks, read through 56-bit windows at each line's
// start. A fault there (the byte order of a word, a lane mask, a window's
// edge, the tail of the data, a chunk's end) shows only at some lanes: so
// every delimiter and every line end goes through every lane, behind lines
// that shift the line's start across a whole block, as the last line of the
// data and before another, and lines of every kind cross a chunk's end.
#include <gtest/gtest.h>

#include <random>

#include "document/LineScan.h"
#include "document/Veltor.h"
#include "support/Capture.h"
#include "support/Records.h"

// Where the target has SSE2 or little-endian NEON, the block scan must be
// on: a guard that turned it off would leave these tests on the byte scans.
#if !defined(VELTPLG_PORTABLE_SCAN) && !defined(VELTPLG_BLOCK_SCAN) && \
    (defined(__SSE2__) || (defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__))
#error "the block scan is off on a target that has it"
#endif

namespace velt {
namespace {

using test::Records;

// A line, with what it must give, placed at lane `at` of its line.
struct LaneCase {
    const char *name;
    std::string (*line)(std::size_t at);
    std::vector<std::string> (*records)(std::size_t at);
    std::size_t messages = 0;  // a key/value line without "=" raises one
};
void PrintTo(const LaneCase &c, std::ostream *os) { *os << c.name; }

std::string Bytes(std::size_t n, char c) { return std::string(n, c); }

// `shift` bytes of whole lines before the line under test, and the records
// they give after the leading section's: an empty line, or a comment.
struct Lead {
    explicit Lead(std::size_t shift) {
        records.push_back("[]");
        if (shift == 1) {
            bytes = "\n";
            records.push_back("raw: ");
        } else if (shift > 1) {
            bytes = ";" + Bytes(shift - 2, 'c') + "\n";
            records.push_back("raw:;" + Bytes(shift - 2, 'c'));
        }
    }
    std::string bytes;
    std::vector<std::string> records;
};

constexpr std::size_t LANES = 72;   // past a 56-bit window, a 64-byte block and nine words
constexpr std::size_t SHIFTS = 64;  // line starts at every offset of a block

class LaneTest : public ::testing::TestWithParam<LaneCase> {};

TEST_P(LaneTest, EveryLaneEveryShift) {
    const LaneCase &c = GetParam();
    for (std::size_t shift = 0; shift < SHIFTS; ++shift) {
        const Lead lead(shift);
        for (std::size_t at = 0; at < LANES; ++at) {
            std::vector<std::string> want = lead.records;
            for (const std::string &r : c.records(at)) want.push_back(r);
            // Last in the data: the scans meet the end of the buffer.
            {
                test::CaptureScope capture;  // the parser's trace lines and messages
                test::Parsed p(lead.bytes + c.line(at), Veltor::Scan::BLOCKS);
                ASSERT_EQ(Records(p.doc), want) << "last line, lane " << at << ", shift " << shift;
                ASSERT_EQ(capture.messages.size(), c.messages) << "lane " << at << ", shift " << shift;
            }
            // Followed by another line; one whose first bytes are all
            // delimiters shows a scan that reads past the line's end.
            for (const auto &[after, record] : {std::pair<std::string, std::string>{"\r\nz=9", "kv:z|9|"},
                                                {"\n=[ ;]", "[ ;]"}}) {
                test::CaptureScope capture;
                test::Parsed p(lead.bytes + c.line(at) + after, Veltor::Scan::BLOCKS);
                std::vector<std::string> next = want;
                next.push_back(record);
                ASSERT_EQ(Records(p.doc), next) << "line before another, lane " << at << ", shift " << shift;
                ASSERT_EQ(capture.messages.size(), c.messages) << "lane " << at << ", shift " << shift;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Delimiters, LaneTest,
    ::testing::Values(
        LaneCase{"EqualsAt", [](std::size_t at) { return Bytes(at, 'k') + "=v"; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:" + Bytes(at, 'k') + "|v|"}; }},
        // The first of two in one block or word is the one that counts.
        LaneCase{"FirstOfTwoEqualsAt", [](std::size_t at) { return Bytes(at, 'k') + "=v=w"; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:" + Bytes(at, 'k') + "|v=w|"}; }},
        LaneCase{"FirstOfTwoSemicolonsAt", [](std::size_t at) { return "k=" + Bytes(at, 'v') + ";c;d"; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:k|" + Bytes(at, 'v') + "|c;d"}; }},
        LaneCase{"SemicolonAfterEqualsAt", [](std::size_t at) { return "k=" + Bytes(at, 'v') + ";c"; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:k|" + Bytes(at, 'v') + "|c"}; }},
        // Before the "=" a ";" is part of the key (a line starting with it is
        // a comment: lane 0 is that case).
        LaneCase{"SemicolonBeforeEqualsAt", [](std::size_t at) { return Bytes(at, 'k') + ";k=v;c"; },
                 [](std::size_t at) {
                     return std::vector<std::string>{at == 0 ? "raw:;k=v;c" : "kv:" + Bytes(at, 'k') + ";k|v|c"};
                 }},
        // Blanks in a key are removed.
        LaneCase{"BlankInKeyAt", [](std::size_t at) { return Bytes(at, 'k') + " k=v"; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:" + Bytes(at, 'k') + "k|v|"}; }},
        // Without "=", the first ";" anywhere ends the value.
        LaneCase{"SemicolonWithoutEqualsAt", [](std::size_t at) { return "k" + Bytes(at, 'v') + ";c;d"; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:|k" + Bytes(at, 'v') + "|c;d"}; },
                 1},
        LaneCase{"BracketAt", [](std::size_t at) { return "k=" + Bytes(at, 'v') + "[h]"; },
                 [](std::size_t) { return std::vector<std::string>{"[h]"}; }},
        LaneCase{"CloseAt", [](std::size_t at) { return "[" + Bytes(at, 'n') + "]x=1"; },
                 [](std::size_t at) { return std::vector<std::string>{"[" + Bytes(at, 'n') + "]"}; }},
        // No "]" on the line: a raw line, whatever "]" the next line holds.
        LaneCase{"OpenWithoutCloseAt", [](std::size_t at) { return " [" + Bytes(at, 'n'); },
                 [](std::size_t at) { return std::vector<std::string>{"raw: [" + Bytes(at, 'n')}; }}),
    [](const auto &info) { return std::string(info.param.name); });

// Trimming takes trailing blanks and then trailing tabs off a key, and
// leading blanks, leading tabs, trailing blanks and trailing tabs off a
// value, in that order: each run only, never whitespace at large.
INSTANTIATE_TEST_SUITE_P(
    Trims, LaneTest,
    ::testing::Values(
        LaneCase{"KeyBlanksThenTabsAt", [](std::size_t at) { return Bytes(at, 'k') + "\t\t =v"; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:" + Bytes(at, 'k') + "|v|"}; }},
        // The blank left behind the tab is inside the key, and removed.
        LaneCase{"KeyTabBlankTabAt", [](std::size_t at) { return Bytes(at, 'k') + "\t \t=v"; },
                 [](std::size_t at) {
                     return std::vector<std::string>{at == 0 ? "kv:|v|" : "kv:" + Bytes(at, 'k') + "\t|v|"};
                 }},
        LaneCase{"KeyInnerTabAt", [](std::size_t at) { return "x" + Bytes(at, 'k') + "\tk\t=v"; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:x" + Bytes(at, 'k') + "\tk|v|"}; }},
        LaneCase{"ValueRunsAt", [](std::size_t at) { return "k= \t " + Bytes(at, 'v') + " \t\t "; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:k| " + Bytes(at, 'v') + " |"}; }},
        LaneCase{"CommentRunsAt", [](std::size_t at) { return "k= v \t;" + Bytes(at, 'c') + " \t"; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:k|v \t|" + Bytes(at, 'c') + " "}; }},
        LaneCase{"EmptyValueAt", [](std::size_t at) { return Bytes(at, 'k') + "x= \t" + Bytes(at % 3, ' '); },
                 [](std::size_t at) { return std::vector<std::string>{"kv:" + Bytes(at, 'k') + "x||"}; }}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    LineEnds, LaneTest,
    ::testing::Values(
        LaneCase{"LfAt", [](std::size_t at) { return "k=" + Bytes(at, 'v') + "\nx=1"; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:k|" + Bytes(at, 'v') + "|", "kv:x|1|"}; }},
        // A lone CR and the byte after it are ordinary bytes.
        LaneCase{"LoneCrAt", [](std::size_t at) { return "k=" + Bytes(at, 'v') + "\rx=1"; },
                 [](std::size_t at) { return std::vector<std::string>{"kv:k|" + Bytes(at, 'v') + "\rx=1|"}; }}),
    [](const auto &info) { return std::string(info.param.name); });

// A NUL ends the data wherever it stands: nothing after it is read.
TEST(Lanes, NulEndsDataAtEveryLane) {
    test::CaptureScope capture;
    for (std::size_t shift = 0; shift < SHIFTS; ++shift) {
        const Lead lead(shift);
        for (std::size_t at = 0; at < LANES; ++at) {
            std::string bytes = lead.bytes + "k=" + Bytes(at, 'v') + std::string(1, '\0') + "x=1\r\n[s]\r\n";
            test::Parsed p(bytes, Veltor::Scan::BLOCKS);
            std::vector<std::string> want = lead.records;
            want.push_back("kv:k|" + Bytes(at, 'v') + "|");
            ASSERT_EQ(Records(p.doc), want) << "lane " << at << ", shift " << shift;
        }
    }
}

// Lines of every kind across the end of the block scan's 4 KiB chunk, at
// every offset: filler lines put the chunk's end at each byte of them.
TEST(Lanes, LinesAcrossTheChunkEnd) {
    const std::string lines = std::string("key = value ; c\r\n") + "[sec]\r\n" + "a\rb=1\n" + "\t k v=w\n" +
                              Bytes(60, 'x') + "=y\r\n" + "z=" + Bytes(50, 'v') + "\r\n" + ";note\r\n" + "\r\n" +
                              "q=1\r\r\n" + "last=1";
    const std::vector<std::string> records = {"kv:key|value | c", "[sec]", "kv:a\rb|1|", "kv:kv|w|",
                                              "kv:" + Bytes(60, 'x') + "|y|", "kv:z|" + Bytes(50, 'v') + "|",
                                              "raw:;note", "raw: ", "kv:q|1\r\r|", "kv:last|1|"};
    test::CaptureScope capture;
    for (std::size_t shift = 0; shift < 200; ++shift) {
        // Comment lines of 100 bytes, then one that makes up the rest.
        const std::size_t filler = 4096 - 160 + shift;
        std::string bytes;
        std::vector<std::string> want = {"[]"};
        while (filler - bytes.size() > 110) {
            bytes += ";" + Bytes(97, 'c') + "\r\n";
            want.push_back("raw:;" + Bytes(97, 'c'));
        }
        const std::size_t rest = filler - bytes.size() - 2;
        bytes += ";" + Bytes(rest - 1, 'd') + "\r\n";
        want.push_back("raw:;" + Bytes(rest - 1, 'd'));
        for (const std::string &r : records) want.push_back(r);
        test::Parsed p(bytes + lines, Veltor::Scan::BLOCKS);
        ASSERT_EQ(Records(p.doc), want) << "shift " << shift;
    }
    EXPECT_TRUE(capture.messages.empty());
}

// The count pass adds up "[" and LF bytes in byte-wide counters, summed
// every 255 rounds of 16 or 32 bytes, and notes the run that holds the
// first NUL; a sum that wraps, or a counter summed too late, undercounts
// the lines the item arena is made for. Runs of one byte, long enough for
// every counter to reach 255 several times over, and a NUL past them.
struct CountCase {
    const char *name;
    std::string unit;
    std::size_t repeat;
    std::string tail;  // after the runs
    std::size_t records;
    std::string last;  // the last record
};
void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

class CountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountTest, EveryLineKept) {
    const CountCase &c = GetParam();
    std::string bytes;
    for (std::size_t i = 0; i < c.repeat; ++i) bytes += c.unit;
    test::CaptureScope capture;
    test::Parsed p(bytes + c.tail, Veltor::Scan::BLOCKS);
    const std::vector<std::string> records = Records(p.doc);
    ASSERT_EQ(records.size(), c.records);
    EXPECT_EQ(records.back(), c.last);
}

INSTANTIATE_TEST_SUITE_P(
    Counters, CountTest,
    ::testing::Values(CountCase{"EmptyLines", "\n", 20000, "k=v", 20002, "kv:k|v|"},
                      CountCase{"Sections", "[s]\n", 9000, "", 9001, "[s]"},
                      CountCase{"BracketsInOneLine", "[", 20000, "\nk=v", 3, "kv:k|v|"},
                      CountCase{"CrLfLines", "\r\n", 10000, "[t]\r\n", 10002, "[t]"},
                      CountCase{"NulPastTheRuns", "\n", 10000, "k=v" + std::string(1, '\0') + "[t]\nx=1", 10002, "kv:k|v|"},
                      CountCase{"NulAfterKeyLines", "k=v\n", 3000, "x=1" + std::string(7, '\0') + "[t]\n", 3002, "kv:x|1|"}),
    [](const auto &info) { return std::string(info.param.name); });

#ifdef VELTPLG_BLOCK_SCAN
// Both classifiers (16 and 32 bytes at a time; a host takes one) against a
// byte-by-byte reference, on random bytes and at every length of a last
// partial block.
TEST(Lanes, BlockMasksMatchTheBytes) {
    std::mt19937 rng(11);
    const char BYTES[] = "\n[=; \r\tk\x80\xFF";
    for (std::size_t size = 1; size < 700; size += 1 + size / 16) {
        std::vector<unsigned char> data(size);
        for (unsigned char &b : data) b = static_cast<unsigned char>(BYTES[rng() % (sizeof BYTES - 1)]);
        for (bool avx2 : {false, true}) {
            if (avx2 && !linescan::HasAvx2()) continue;
            for (std::size_t base = 0; base < size; base += 64) {
                linescan::Chunk c;
                linescan::Classify(data.data(), size, base, true, avx2, c);
                for (std::size_t i = base; i < size && i < base + std::size_t{64} * linescan::Chunk::BLOCKS; ++i) {
                    const std::size_t r = i - base;
                    auto bit = [&](const uint64_t *m) { return (m[r / 64] >> (r % 64) & 1) != 0; };
                    const unsigned char b = data[i];
                    ASSERT_EQ(bit(c.lf), b == '\n') << size << " " << i << " avx2 " << avx2;
                    ASSERT_EQ(bit(c.open), b == '[') << size << " " << i;
                    ASSERT_EQ(bit(c.eq), b == '=') << size << " " << i;
                    ASSERT_EQ(bit(c.semi), b == ';') << size << " " << i;
                    ASSERT_EQ(bit(c.blank), b == ' ') << size << " " << i;
                    ASSERT_EQ(bit(c.tab), b == '\t') << size << " " << i;
                    ASSERT_EQ(bit(c.high), b >= 0x80) << size << " " << i;
                    // The window from this byte on starts with its bit.
                    ASSERT_EQ((linescan::Window(c.lf, r) & 1) != 0, b == '\n') << size << " " << i;
                }
                // Past the data, nothing.
                for (std::size_t r = size - base; r < std::size_t{64} * (static_cast<std::size_t>(c.blocks) + 1); ++r)
                    ASSERT_EQ(c.lf[r / 64] >> (r % 64) & 1, 0u) << size << " " << r;
            }
        }
    }
}
#endif

}  // namespace
}  // namespace velt
