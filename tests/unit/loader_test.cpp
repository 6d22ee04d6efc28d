// Loading: bytes of a file in, sections, items and trace lines out.
#include <gtest/gtest.h>

#include "document/Veltor.h"
#include "support/Capture.h"

namespace velt {
namespace {

// A document parsed straight from bytes, never from disk.
struct Parsed {
    explicit Parsed(const std::string &bytes) : doc("") {
        doc.Parse(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    Veltor doc;
};

// --- Line ends: a line ends at LF or CR LF; a lone CR is an ordinary byte. ---
struct SplitCase {
    const char *name;
    std::string bytes;
    std::vector<std::string> lines;  // as rendered: "k=v", raw text, "[s]"
    std::vector<std::string> traces;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

std::vector<std::string> RenderedLines(const Veltor &doc) {
    std::vector<std::string> out;
    for (const Section &s : doc.Sections()) {
        if (s.szName.len) out.push_back("[" + std::string(doc.View(s.szName)) + "]");
        for (const Item &i : s.vecItems) {
            if (i.nType == ITEM_RAWLINE)
                out.emplace_back(doc.View(i.szComment));
            else
                out.push_back(std::string(doc.View(i.szKey)) + "=" + std::string(doc.View(i.szValue)) +
                              (i.szComment.len ? ";" + std::string(doc.View(i.szComment)) : ""));
        }
    }
    return out;
}

TEST_P(SplitTest, LinesAndTraces) {
    const SplitCase &c = GetParam();
    test::CaptureScope capture;
    Veltor doc("");
    capture.traces.clear();
    doc.Parse(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(RenderedLines(doc), c.lines);
    EXPECT_EQ(capture.traces, c.traces);
}

const std::string CR = "\r", LF = "\n", NUL(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    LineEnds, SplitTest,
    ::testing::Values(
        SplitCase{"NoLineEnd", "a=1", {"a=1"}, {"BufferLen = 3 \n", "nCurPos == dwLen \n", "Lst Pos = 3\n"}},
        SplitCase{"FinalLf", "a=1" + LF, {"a=1"},
                  {"BufferLen = 4 \n", "nCurPos == (dwLen -1)22\n", "Lst Pos = 3\n"}},
        SplitCase{"FinalCrLf", "a=1" + CR + LF, {"a=1"},
                  {"BufferLen = 5 \n", "nCurPos == (dwLen -1)\n", "Lst Pos = 4\n"}},
        SplitCase{"Empty", "", {" "}, {"BufferLen = 0 \n", "nCurPos == dwLen \n", "Lst Pos = 0\n"}},
        SplitCase{"NulEndsData", "a=1" + NUL + "b=2" + LF, {"a=1"},
                  {"BufferLen = 8 \n", "pTmp[3] == 0x00 0\n ", "Lst Pos = 3\n"}},
        // A CR before the last byte keeps that byte: nothing is lost.
        SplitCase{"CrBeforeLastByte", "a=1" + CR + "x", {"a=1\rx"},
                  {"BufferLen = 5 \n", "nCurPos == dwLen \n", "Lst Pos = 5\n"}},
        // A CR as the very last byte ends the line and is dropped.
        SplitCase{"CrLast", "a=1" + CR, {"a=1"}, {"BufferLen = 4 \n", "Lst Pos = 4\n"}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velt
