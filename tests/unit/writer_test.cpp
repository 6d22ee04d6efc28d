// The writer: line shapes, the buffer against the file, and round trips.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "document/Veltor.h"
#include "support/Capture.h"
#include "support/Records.h"
#include "support/TestFiles.h"

namespace velt {
namespace {

const std::string CR = "\r", LF = "\n", CRLF = "\r\n";

struct FreeBuffer {
    void operator()(char *p) const { platform::FreeHostBuffer(p); }
};

// The buffer of SaveToBuffer as a string, checking that it is never null.
std::string Buffer(const Veltor &doc) {
    uint32_t len = 0xFFFFFFFFu;
    std::unique_ptr<char, FreeBuffer> p(doc.SaveToBuffer(&len));
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return "<null>";
    return std::string(p.get(), len);
}

std::string RenderOf(const std::string &bytes) {
    test::CaptureScope quiet;
    test::Parsed p(bytes);
    return Buffer(p.doc);
}

// --- Line shapes: "[name]" for a named section, the comment alone for a raw
// --- line, "key=value" or "key=value;comment"; every line ends in CR LF.
// --- Save writes the same bytes, except that an LF inside a field is CR LF
// --- in the file. ---
struct ShapeCase {
    const char *name;
    std::string bytes;                          // the file as loaded
    std::function<void(Veltor &)> edit;         // then changed in memory
    std::string buffer;                         // SaveToBuffer
    std::string file;                           // Save, when it differs
    bool exists = true;                         // false: no file to load
};
void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

class ShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, BufferAndFile) {
    const ShapeCase &c = GetParam();
    test::TempDir dir;
    std::string in = dir.File("in.ini"), out = dir.File("out.ini");
    if (c.exists) test::WriteBytes(in, c.bytes);
    test::CaptureScope quiet;
    Veltor doc(in.c_str());
    if (c.edit) c.edit(doc);
    EXPECT_EQ(Buffer(doc), c.buffer);
    test::WriteBytes(out, "old contents");
    EXPECT_TRUE(doc.Save(out.c_str()));
    EXPECT_EQ(test::ReadBytes(out), c.file.empty() ? c.buffer : c.file);
    EXPECT_EQ(Buffer(doc), c.buffer);  // neither changes the document
}

auto Write(const char *sec, const char *key, const char *value) {
    return [=](Veltor &doc) { doc.WriteString(sec, key, value); };
}

// Many lines, more than any one write: the file still matches the buffer.
std::string ManyLines(const std::string &end) {
    std::string out;
    for (int i = 0; i < 3000; ++i) out += "key" + std::to_string(i) + "=" + std::string(40, 'v') + end;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Loaded, ShapeTest,
    ::testing::Values(
        ShapeCase{"AllShapes", "[s]" + CRLF + "k = v ; c" + CRLF + CRLF + "; note" + CRLF, nullptr,
                  "[s]\r\nk=v ; c\r\n \r\n; note\r\n", ""},
        ShapeCase{"LeadingSectionHasNoHeader", "a=1" + LF + "[s]" + LF + "b=2", nullptr,
                  "a=1\r\n[s]\r\nb=2\r\n", ""},
        ShapeCase{"EmptyKey", "line", nullptr, "=line\r\n", ""},
        ShapeCase{"EmptyValue", "k=", nullptr, "k=\r\n", ""},
        ShapeCase{"EmptyValueWithComment", "k=;c", nullptr, "k=;c\r\n", ""},
        ShapeCase{"EmptyNameAfterFirstHasNoHeader", "a=1" + LF + "[]" + LF + "b=2", nullptr,
                  "a=1\r\nb=2\r\n", ""},
        ShapeCase{"EmptyFileIsOneBlankLine", "", nullptr, " \r\n", ""},
        ShapeCase{"LoneCrWrittenAsIs", "k=a" + CR + "b", nullptr, "k=a\rb\r\n", ""},
        ShapeCase{"LongTextsWhole", "[" + std::string(300, 'n') + "]" + LF + std::string(300, 'k') + "=v",
                  nullptr, "[" + std::string(300, 'n') + "]\r\n" + std::string(300, 'k') + "=v\r\n", ""},
        ShapeCase{"ManyLines", ManyLines(LF), nullptr, ManyLines(CRLF), ""}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Edited, ShapeTest,
    ::testing::Values(
        ShapeCase{"KeyWithBlank", "[s]", Write("s", "my key", "1"), "[s]\r\nmy key=1\r\n", ""},
        ShapeCase{"ValueWithSemicolon", "[s]", Write("s", "k", "a;b"), "[s]\r\nk=a;b\r\n", ""},
        ShapeCase{"ValueWithLeadingBlanks", "[s]", Write("s", "k", "  x"), "[s]\r\nk=  x\r\n", ""},
        ShapeCase{"NameWithClosingBracket", "[s]", Write("a]b", "k", "1"), "[s]\r\n[a]b]\r\nk=1\r\n", ""},
        // A document whose file did not exist starts with its first header.
        ShapeCase{"NoFileFirstSectionNamed", "", Write("s", "k", "v"), "[s]\r\nk=v\r\n", "", false},
        ShapeCase{"LfInField", "[s]", Write("s", "k", "a\nb"), "[s]\r\nk=a\nb\r\n", "[s]\r\nk=a\r\nb\r\n"},
        ShapeCase{"CrLfInField", "[s]", Write("s", "k", "a\r\nb"), "[s]\r\nk=a\r\nb\r\n",
                  "[s]\r\nk=a\r\r\nb\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- No line at all: a buffer of zero bytes that is still a buffer, and a
// --- file cut to zero bytes. ---
TEST(Writer, NothingToWrite) {
    test::TempDir dir;
    std::string empty = dir.File("empty.ini"), missing = dir.File("missing.ini"), out = dir.File("out.ini");
    test::WriteBytes(empty, "[]");
    test::CaptureScope quiet;
    for (const std::string &in : {empty, missing}) {
        Veltor doc(in.c_str());
        uint32_t len = 12345;
        std::unique_ptr<char, FreeBuffer> p(doc.SaveToBuffer(&len));
        EXPECT_NE(p, nullptr) << in;
        EXPECT_EQ(len, 0u) << in;
        test::WriteBytes(out, "old");
        EXPECT_TRUE(doc.Save(out.c_str()));
        EXPECT_EQ(test::ReadBytes(out), "") << in;
    }
}

TEST(Writer, EmptyPathWritesNothing) {
    test::Parsed p("k=1");
    EXPECT_FALSE(p.doc.Save(""));  // the document's own path is empty too
}

TEST(Writer, SaveToOwnPath) {
    test::TempDir dir;
    std::string path = dir.File("a.ini");
    test::WriteBytes(path, "k = 1\n");
    Veltor doc(path.c_str());
    EXPECT_TRUE(doc.Save(""));
    EXPECT_EQ(test::ReadBytes(path), "k=1\r\n");
}

TEST(Writer, UnwritableTargetLeavesNothing) {
    test::TempDir dir;
    test::Parsed p("k=1");
    std::string target = dir.File("no-such-folder/out.ini");
    EXPECT_FALSE(p.doc.Save(target.c_str()));
    EXPECT_EQ(test::ReadBytes(target), "");
}

// --- Round trips: load and render, twice. The second render equals the
// --- first, except where the value trimming leaves a blank that the next
// --- load removes; from then on the text is fixed. ---
struct RoundTripCase {
    const char *name;
    std::string bytes;
    std::string first;   // render of the loaded bytes
    std::string second;  // render after loading `first`, when it differs
};
void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, FixedPoint) {
    const RoundTripCase &c = GetParam();
    const std::string &second = c.second.empty() ? c.first : c.second;
    EXPECT_EQ(RenderOf(c.bytes), c.first);
    EXPECT_EQ(RenderOf(c.first), second);
    EXPECT_EQ(RenderOf(second), second);
    if (c.second.empty()) {
        test::CaptureScope quiet;
        test::Parsed a(c.bytes), b(c.first);
        EXPECT_EQ(test::Records(a.doc), test::Records(b.doc));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"Typical",
                      "; top" + LF + "a = 1" + LF + LF + "[net]" + CRLF + "  host = example.org ; main" + CRLF +
                          "port=80" + CRLF + "\t; tail \t" + CRLF + "[ empty ]" + CRLF,
                      "; top\r\na=1\r\n \r\n[net]\r\nhost=example.org ; main\r\nport=80\r\n; tail \t\r\n[ empty ]\r\n",
                      ""},
        RoundTripCase{"KeyBlanks", "a b\t c = d", "ab\tc=d\r\n", ""},
        RoundTripCase{"NoEquals", "just text", "=just text\r\n", ""},
        RoundTripCase{"LoneCrs", "a" + CR + "b=1" + CR + CR + LF + "c=2" + CR + "x", "a\rb=1\r\r\r\nc=2\rx\r\n", ""},
        RoundTripCase{"CrLast", "k=1" + CR, "k=1\r\n", ""},
        RoundTripCase{"NulEnds", "k=1" + LF + "j=2" + std::string(1, '\0') + "junk", "k=1\r\nj=2\r\n", ""},
        RoundTripCase{"DroppedLines", "[open" + LF + "k=v[" + LF + "[s]x", "[s]\r\n", ""},
        RoundTripCase{"LongLine", std::string(1000, 'k') + "=" + std::string(1000, 'v'),
                      std::string(1000, 'k') + "=" + std::string(1000, 'v') + "\r\n", ""},
        // Blanks left behind a tab at either end of a value go on the next load.
        RoundTripCase{"ValueBlankBehindTab", "k=\t v \t", "k= v \r\n", "k=v\r\n"},
        // A file with no line at all loads as one blank line.
        RoundTripCase{"OnlyEmptySection", "[]", "", " \r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velt
