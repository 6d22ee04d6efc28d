// What a host gets back, on every platform alike: the bytes slot 8 renders
// and the bytes Release with the save flag leaves in the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/OpenedFile.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

struct RenderCase {
    const char *name;
    bool bFileExists;
    std::string file;   // the bytes on disk before Create
    const char *lpValue;  // when set: WriteString("s", "k", lpValue) before rendering
    std::string buffer;   // slot 8
    std::string saved;    // the file after Release(handle, 1)
};

// Every line ends in CR LF; an LF byte inside a field stays one byte in the
// buffer and becomes CR LF in the file; every other byte, CR and 0x1A
// included, reaches both unchanged.
const RenderCase RENDER_CASES[] = {
    {"LinesGetOneShape", true, "[s]\r\nk = v ; c\r\n\r\n; note\r\n", nullptr,
     "[s]\r\nk=v ; c\r\n \r\n; note\r\n", "[s]\r\nk=v ; c\r\n \r\n; note\r\n"},
    {"LfLinesComeBackCrLf", true, "a=1\nb=2\n", nullptr, "a=1\r\nb=2\r\n", "a=1\r\nb=2\r\n"},
    {"LfInAField", true, "[s]\r\n", "x\ny", "[s]\r\nk=x\ny\r\n", "[s]\r\nk=x\r\ny\r\n"},
    {"CrLfInAField", true, "[s]\r\n", "x\r\ny", "[s]\r\nk=x\r\ny\r\n", "[s]\r\nk=x\r\r\ny\r\n"},
    {"LoneCrKept", true, "a=1\rb\n", nullptr, "a=1\rb\r\n", "a=1\rb\r\n"},
    {"HighBytesAndCtrlZ", true, "k=\xe9\xff\x80\x1a z\r\n", nullptr, "k=\xe9\xff\x80\x1a z\r\n",
     "k=\xe9\xff\x80\x1a z\r\n"},
    // Header lines and dropped lines come back as they were read; an edit
    // beside them adds its line in the usual shape.
    {"HeaderLinesAsRead", true, "Name[de]=Vim\nx=[]\n  k=v[\n", nullptr, "Name[de]=Vim\r\nx=[]\r\n  k=v[\r\n",
     "Name[de]=Vim\r\nx=[]\r\n  k=v[\r\n"},
    {"EditBesideKeptLines", true, "[s] ; main\nk=v[\n", "1", "[s] ; main\r\nk=v[\r\nk=1\r\n",
     "[s] ; main\r\nk=v[\r\nk=1\r\n"},
    // Lines that stand in the file as they are written, around lines that
    // do not: a blank line of two blanks, blanks around "=", a value that
    // keeps a lone CR (a tab goes behind it), a CR that the line end cannot
    // take.
    {"KeptLinesAroundOthers", true, "[s]\r\nk=v\r\n  \r\nj = w\r\nb=2\r \r\na=1;c\r\r\n \r\n; note\r\nc=;x\r\nd=\r\n", nullptr,
     "[s]\r\nk=v\r\n \r\nj=w\r\nb=2\r\t\r\na=1;c\r\r\r\n \r\n; note\r\nc=;x\r\nd=\r\n",
     "[s]\r\nk=v\r\n \r\nj=w\r\nb=2\r\t\r\na=1;c\r\r\r\n \r\n; note\r\nc=;x\r\nd=\r\n"},
    {"NothingToWrite", false, "", nullptr, "", ""},
    {"MissingFileMadeByEdit", false, "", "1", "[s]\r\nk=1\r\n", "[s]\r\nk=1\r\n"},
};

void PrintTo(const RenderCase &c, std::ostream *os) { *os << c.name; }

class RenderTable : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTable, BufferAndFileBytes) {
    const RenderCase &c = GetParam();
    OpenedFile o(c.bFileExists ? std::optional<std::string>(c.file) : NO_FILE, "doc.ini");
    if (c.lpValue != nullptr) {
        ASSERT_EQ(o.api().WriteString(o.doc, "s", "k", c.lpValue), 1);
    }
    EXPECT_EQ(o.doc.Text(), c.buffer);
    o.doc.Release(1);
    ASSERT_TRUE(std::filesystem::exists(o.path)) << "Release with the save flag made no file";
    EXPECT_EQ(ReadBytes(o.path), c.saved);
}

INSTANTIATE_TEST_SUITE_P(Render, RenderTable, ::testing::ValuesIn(RENDER_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// Only texts that edits made can hold an LF, and the file stores each of
// them as CR LF wherever it stands: inside a section name, in a key and a
// value, leading, trailing and side by side, next to loaded lines that
// have none.
TEST(Render, LfInEveryEditedText) {
    OpenedFile o(std::optional<std::string>("[old]\r\nk=v ; c\r\n"), "doc.ini");
    ASSERT_EQ(o.api().WriteString(o.doc, "s\nec", "\n\nkey", "a\n\nb\n"), 1);
    ASSERT_EQ(o.api().WriteString(o.doc, "old", "x\ny", "\n"), 1);
    EXPECT_EQ(o.doc.Text(), "[old]\r\nk=v ; c\r\nx\ny=\n\r\n[s\nec]\r\n\n\nkey=a\n\nb\n\r\n");
    o.doc.Release(1);
    EXPECT_EQ(ReadBytes(o.path),
              "[old]\r\nk=v ; c\r\nx\r\ny=\r\n\r\n[s\r\nec]\r\n\r\n\r\nkey=a\r\n\r\nb\r\n\r\n");
}

// A file of kept lines larger than the writer's blocks, with an edit in
// its first section: the save gives every byte of the rest back.
TEST(Render, KeptLinesPastTheBlocks) {
    std::string lines;
    for (int i = 0; i < 40000; ++i) lines += "key" + std::to_string(i) + "=value " + std::to_string(i) + ";c\r\n";
    OpenedFile o(std::optional<std::string>("[a]\r\nk=0\r\n[b]\r\n" + lines), "doc.ini");
    ASSERT_EQ(o.api().WriteString(o.doc, "a", "k", "1"), 1);
    o.doc.Release(1);
    EXPECT_EQ(ReadBytes(o.path), "[a]\r\nk=1\r\n[b]\r\n" + lines);
}

}  // namespace
}  // namespace velt::test
