// The writer: line shapes, the buffer against the file, and round trips.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "document/Veltor.h"
#include "platform/HostBuffer.h"
#include "support/Capture.h"
#include "support/Records.h"
#include "support/TestFiles.h"

namespace velt {
namespace {

const std::string CR = "\r", LF = "\n", CRLF = "\r\n";

struct FreeBuffer {
    void operator()(char *p) const { platform::FreeHostBuffer(p); }
};

// The text SaveToBuffer gives, in a host buffer, as a string; a buffer
// there must always be.
std::string Buffer(const Veltor &doc) {
    const std::optional<SavedText> saved = doc.SaveToBuffer(platform::AllocHostBuffer);
    EXPECT_TRUE(saved.has_value());
    if (!saved) return "<null>";
    std::unique_ptr<char, FreeBuffer> p(saved->pBuf);
    EXPECT_NE(p, nullptr);
    return std::string(p.get(), saved->nLength);
}

std::string RenderOf(const std::string &bytes) {
    test::CaptureScope quiet;
    test::Parsed p(bytes);
    return Buffer(p.doc);
}

// --- Line shapes: a header line as read ("[name]" for a section an edit
// --- added), the text alone for a raw line, "key=value" or
// --- "key=value;comment"; every line ends in CR LF.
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
    EXPECT_TRUE(test::SaveTo(doc, out));
    EXPECT_EQ(test::ReadBytes(out), c.file.empty() ? c.buffer : c.file);
    EXPECT_EQ(Buffer(doc), c.buffer);  // neither changes the document
}

auto Write(const char *sec, const char *key, const char *value) {
    return [=](Veltor &doc) { doc.WriteString(sec, key, value); };
}

const std::string BLANK = " \r\n";  // a blank line as the writer gives it
std::string Times(int n, const std::string &s) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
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
        ShapeCase{"EmptyNameHeaderKept", "a=1" + LF + "[]" + LF + "b=2", nullptr,
                  "a=1\r\n[]\r\nb=2\r\n", ""},
        // Header lines come back with the text around their brackets.
        ShapeCase{"HeaderLinesAsRead", "Name[de]=Vim" + LF + "  a=[x] ; c" + LF + "k=v[" + LF + "[s]", nullptr,
                  "Name[de]=Vim\r\n  a=[x] ; c\r\nk=v[\r\n[s]\r\n", ""},
        // More in front of the name or behind it than a short header line holds.
        ShapeCase{"HeaderLinesLongAroundTheName",
                  std::string(70000, '=') + "[s]" + LF + "k=v" + LF + "[t]" + std::string(40000, ' ') + "x" + LF + "[u]",
                  nullptr,
                  std::string(70000, '=') + "[s]\r\nk=v\r\n[t]" + std::string(40000, ' ') + "x\r\n[u]\r\n", ""},
        // Either side of the lengths a header line keeps in its short form.
        ShapeCase{"HeaderLinesAtTheShortFormsEdges",
                  std::string(254, '=') + "[a]" + LF + std::string(255, '=') + "[b]" + LF + "[c]" +
                      std::string(126, ' ') + LF + "[d]" + std::string(127, ' ') + "x" + LF + "[" +
                      std::string(65535, 'n') + "]" + LF + "[" + std::string(65536, 'n') + "]",
                  nullptr,
                  std::string(254, '=') + "[a]\r\n" + std::string(255, '=') + "[b]\r\n[c]" + std::string(126, ' ') +
                      "\r\n[d]" + std::string(127, ' ') + "x\r\n[" + std::string(65535, 'n') + "]\r\n[" +
                      std::string(65536, 'n') + "]\r\n",
                  ""},
        ShapeCase{"EmptyFileIsOneBlankLine", "", nullptr, " \r\n", ""},
        ShapeCase{"LoneCrWrittenAsIs", "k=a" + CR + "b", nullptr, "k=a\rb\r\n", ""},
        ShapeCase{"LongTextsWhole", "[" + std::string(300, 'n') + "]" + LF + std::string(300, 'k') + "=v",
                  nullptr, "[" + std::string(300, 'n') + "]\r\n" + std::string(300, 'k') + "=v\r\n", ""},
        ShapeCase{"ManyLines", ManyLines(LF), nullptr, ManyLines(CRLF), ""},
        // Runs of blank lines behind a header, a key/value line (past the
        // count such a line keeps), a comment and at the end.
        ShapeCase{"BlankRuns", "[s]" + Times(4, LF) + "k=v" + Times(10, CRLF) + ";c" + LF + LF + "  \t",
                  nullptr, "[s]\r\n" + Times(3, BLANK) + "k=v\r\n" + Times(9, BLANK) + ";c\r\n" + Times(2, BLANK),
                  ""}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Edited, ShapeTest,
    ::testing::Values(
        ShapeCase{"KeyWithBlank", "[s]", Write("s", "my key", "1"), "[s]\r\nmy key=1\r\n", ""},
        ShapeCase{"ValueWithSemicolon", "[s]", Write("s", "k", "a;b"), "[s]\r\nk=a;b\r\n", ""},
        ShapeCase{"ValueWithLeadingBlanks", "[s]", Write("s", "k", "  x"), "[s]\r\nk=  x\r\n", ""},
        ShapeCase{"NameWithClosingBracket", "[s]", Write("a]b", "k", "1"), "[s]\r\n[a]b]\r\nk=1\r\n", ""},
        // Around header lines kept as read and a dropped line, edits add
        // their lines in the usual shapes.
        ShapeCase{"EditsAroundKeptLines", "Name[ca]=Vim" + LF + "k=v[" + LF + "x=1",
                  [](Veltor &doc) {
                      doc.WriteString("ca", "Icon", "gvim");
                      doc.WriteString("ca", "x", "2");
                      doc.WriteString("new", "k", "v");
                  },
                  "Name[ca]=Vim\r\nk=v[\r\nx=2\r\nIcon=gvim\r\n[new]\r\nk=v\r\n", ""},
        // A text an edit gives is written as it is, even where the next load
        // trims it; only texts of the file are kept whole.
        ShapeCase{"EditedBlanksWrittenAsGiven", "k=\t v \t", Write("", "j", " w "), "k=\t v \t\r\nj= w \r\n", ""},
        // A document whose file did not exist starts with its first header.
        ShapeCase{"NoFileFirstSectionNamed", "", Write("s", "k", "v"), "[s]\r\nk=v\r\n", "", false},
        ShapeCase{"LongNamesAdded", "[s]",
                  [](Veltor &doc) {
                      doc.WriteString(std::string(70000, 'n'), "k", "v");
                      doc.AddSection(std::string(65536, 'm'));
                  },
                  "[s]\r\n[" + std::string(70000, 'n') + "]\r\nk=v\r\n[" + std::string(65536, 'm') + "]\r\n", ""},
        ShapeCase{"LfInField", "[s]", Write("s", "k", "a\nb"), "[s]\r\nk=a\nb\r\n", "[s]\r\nk=a\r\nb\r\n"},
        ShapeCase{"CrLfInField", "[s]", Write("s", "k", "a\r\nb"), "[s]\r\nk=a\r\nb\r\n",
                  "[s]\r\nk=a\r\r\nb\r\n"},
        // The blank lines behind a line stay behind it when its value
        // changes, and behind a key inserted right after it.
        ShapeCase{"ValueChangeKeepsBlanksBehind", "[s]" + LF + "k=v" + Times(10, LF) + "j=1", Write("s", "k", "w"),
                  "[s]\r\nk=w\r\n" + Times(9, BLANK) + "j=1\r\n", ""},
        ShapeCase{"InsertGoesBeforeBlanks", "[s]" + LF + "k=v" + Times(10, LF) + ";c",
                  [](Veltor &doc) {
                      doc.SetValue(0, "a", "1");
                      doc.SetValue(0, "b", "2");
                  },
                  "[s]\r\nk=v\r\na=1\r\nb=2\r\n" + Times(9, BLANK) + ";c\r\n", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// --- No line at all: a buffer of zero bytes that is still a buffer, and a
// --- file cut to zero bytes. ---
TEST(Writer, NothingToWrite) {
    test::TempDir dir;
    std::string empty = dir.File("empty.ini"), missing = dir.File("missing.ini"), out = dir.File("out.ini");
    test::WriteBytes(empty, "[]");
    test::CaptureScope quiet;
    {
        // "[]" is a header line like any other: it is written back.
        Veltor doc(empty.c_str());
        EXPECT_EQ(Buffer(doc), "[]\r\n");
    }
    for (const std::string &in : {missing}) {
        Veltor doc(in.c_str());
        const std::optional<SavedText> saved = doc.SaveToBuffer(platform::AllocHostBuffer);
        ASSERT_TRUE(saved.has_value()) << in;
        std::unique_ptr<char, FreeBuffer> p(saved->pBuf);
        EXPECT_NE(p, nullptr) << in;
        EXPECT_EQ(saved->nLength, 0u) << in;
        test::WriteBytes(out, "old");
        EXPECT_TRUE(test::SaveTo(doc, out));
        EXPECT_EQ(test::ReadBytes(out), "") << in;
    }
}

TEST(Writer, EmptyPathWritesNothing) {
    test::Parsed p("k=1");
    EXPECT_FALSE(p.doc.Save());  // the document has no file of its own
}

TEST(Writer, SaveToOwnPath) {
    test::TempDir dir;
    std::string path = dir.File("a.ini");
    test::WriteBytes(path, "k = 1\n");
    Veltor doc(path.c_str());
    EXPECT_TRUE(doc.Save());
    EXPECT_EQ(test::ReadBytes(path), "k=1\r\n");
}

TEST(Writer, UnwritableTargetLeavesNothing) {
    test::TempDir dir;
    test::Parsed p("k=1");
    std::string target = dir.File("no-such-folder/out.ini");
    EXPECT_FALSE(test::SaveTo(p.doc, target));
    EXPECT_EQ(test::ReadBytes(target), "");
}

// --- Round trips: a loaded file renders to a text that loads into the same
// --- records and renders to itself. Where a text of the file would lose a
// --- blank, a tab or a CR to the next load's trimming, the writer puts one
// --- character beside it that the trimming takes instead. ---
struct RoundTripCase {
    const char *name;
    std::string bytes;
    std::string first;  // render of the loaded bytes
};
void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, FixedPoint) {
    const RoundTripCase &c = GetParam();
    EXPECT_EQ(RenderOf(c.bytes), c.first);
    EXPECT_EQ(RenderOf(c.first), c.first);
    test::CaptureScope quiet;
    test::Parsed a(c.bytes), b(c.first);
    EXPECT_EQ(test::Records(a.doc), test::Records(b.doc));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"Typical",
                      "; top" + LF + "a = 1" + LF + LF + "[net]" + CRLF + "  host = example.org ; main" + CRLF +
                          "port=80" + CRLF + "\t; tail \t" + CRLF + "[ empty ]" + CRLF,
                      "; top\r\na=1\r\n \r\n[net]\r\nhost=example.org ; main\r\nport=80\r\n; tail \t\r\n[ empty ]\r\n"},
        RoundTripCase{"KeyBlanks", "a b\t c = d", "ab\tc=d\r\n"},
        RoundTripCase{"NoEquals", "just text", "=just text\r\n"},
        RoundTripCase{"LoneCrs", "a" + CR + "b=1" + CR + CR + LF + "c=2" + CR + "x", "a\rb=1\r\r\r\nc=2\rx\r\n"},
        RoundTripCase{"CrLast", "k=1" + CR, "k=1\r\n"},
        RoundTripCase{"NulEnds", "k=1" + LF + "j=2" + std::string(1, '\0') + "junk", "k=1\r\nj=2\r\n"},
        RoundTripCase{"DroppedLines", "[open" + LF + " k=v[" + LF + "[s]x", "[open\r\n k=v[\r\n[s]x\r\n"},
        RoundTripCase{"LongLine", std::string(1000, 'k') + "=" + std::string(1000, 'v'),
                      std::string(1000, 'k') + "=" + std::string(1000, 'v') + "\r\n"},
        RoundTripCase{"HeaderTextAround", "Name[de]=Vim" + LF + "commands=unit2 discover []" + LF + "deps = x[test]",
                      "Name[de]=Vim\r\ncommands=unit2 discover []\r\ndeps = x[test]\r\n"},
        RoundTripCase{"ByteOrderMarkHeader", "\xEF\xBB\xBF[s]" + LF + "k=1", "\xEF\xBB\xBF[s]\r\nk=1\r\n"},
        // Texts the trimming of the next load would cut.
        RoundTripCase{"ValueBlankBehindTab", "k=\t v \t", "k=\t v \t\r\n"},
        RoundTripCase{"KeyEndsInTab", "a\t \t= v", "a\t \t=v\r\n"},
        RoundTripCase{"ValueTabBeforeEmptyComment", "k=x\t;", "k=x\t;\r\n"},
        RoundTripCase{"ValueBlankBeforeEmptyComment", "k=x ;", "k=x \t\r\n"},
        RoundTripCase{"CommentEndsInBlank", "k=v;c \t", "k=v;c \t\r\n"},
        // "\r " is a lone CR and its byte; trimmed, the CR would take the
        // line end's CR along.
        RoundTripCase{"ValueEndsInLoneCr", "k=c" + CR + " " + LF + "j=c" + CR + CR + LF, "k=c\r\t\r\nj=c\r\r\r\n"},
        RoundTripCase{"CommentEndsInLoneCr", "k=v;c" + CR + "\t" + LF, "k=v;c\r\t\r\n"},
        RoundTripCase{"OnlyEmptySection", "[]", "[]\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velt
