// Odd files through the built library: whatever a file holds (long lines,
// lone CRs, mixed line ends, byte-order marks, invalid UTF-8, broken
// headers, Shift-JIS trail bytes), a load and a save never lose what the
// load did not understand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/Locales.h"
#include "support/OpenedFile.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

// --- A save writes back what was loaded, in the writer's line shapes; ------
// --- nothing the loader does not understand is lost. -----------------------
struct RoundTrip {
    const char *name;
    std::string bytes;
    std::string saved;  // the file after a load and Release with save
};

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, SavedBytes) {
    const RoundTrip &c = GetParam();
    OpenedFile o(c.bytes, "a.ini");
    EXPECT_EQ(o.doc.Text(), c.saved);
    o.doc.Release(1);
    EXPECT_EQ(ReadBytes(o.path), c.saved);
    EXPECT_EQ(Listing(o.dir.Path()), std::vector<std::string>{"a.ini"});
}

const std::string LONG_1K = "k=" + std::string(1024, 'v') + "\r\n";
const std::string LONG_1M = "[s]\r\nk=" + std::string(1 << 20, 'v') + " ; " + std::string(1000, 'c') + "\r\n";
const std::string BOM = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Hostile, RoundTripTest,
    ::testing::Values(
        RoundTrip{"Line1K", LONG_1K, LONG_1K},
        RoundTrip{"Line1M", LONG_1M, LONG_1M},
        RoundTrip{"LoneCr", "a\rb=1\r\n[s\rt]\r\n", "a\rb=1\r\n[s\rt]\r\n"},
        // CR CR LF: the byte after a lone CR is never a line end, so the line
        // keeps both CRs and the written line end follows them.
        RoundTrip{"MixedLineEnds", "a=1\nb=2\r\nc=3\r\r\nd=4\n", "a=1\r\nb=2\r\nc=3\r\r\r\nd=4\r\n"},
        RoundTrip{"NoFinalLineEnd", "[s]\r\nk=v", "[s]\r\nk=v\r\n"},
        // A byte-order mark stays the first bytes of the file, before a
        // header (whose line is written back as read) and before a key.
        RoundTrip{"BomBeforeHeader", BOM + "[s]\r\nk=v\r\n", BOM + "[s]\r\nk=v\r\n"},
        RoundTrip{"BomBeforeEmptyHeader", BOM + "[]\r\nk=v\r\n", BOM + "[]\r\nk=v\r\n"},
        RoundTrip{"BomBeforeKey", BOM + "k=v\r\n[s]\r\n", BOM + "k=v\r\n[s]\r\n"},
        RoundTrip{"InvalidUtf8", "[\xC3\x28]\r\nk=\xFF\xFE\x80\xC0\r\n", "[\xC3\x28]\r\nk=\xFF\xFE\x80\xC0\r\n"},
        RoundTrip{"UnterminatedBracket", "[s\r\nk=v\r\n", "[s\r\nk=v\r\n"},
        RoundTrip{"EmptyHeader", "[a]\r\nx=1\r\n[]\r\ny=2\r\n", "[a]\r\nx=1\r\n[]\r\ny=2\r\n"},
        RoundTrip{"EmptyKey", "=v\r\n", "=v\r\n"},
        RoundTrip{"Duplicates", "[s]\r\nk=1\r\nk=2\r\n[s]\r\nk=3\r\n", "[s]\r\nk=1\r\nk=2\r\n[s]\r\nk=3\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// No byte-order mark is recognised; what README.md and docs/format.md say of
// one: before a header it is harmless, before a key it is part of that key
// (not found by its name, so setting the name adds a second key), and
// before a ";" comment it makes the line one without "=".
TEST(Hostile, ByteOrderMarkIsPartOfTheFirstLine) {
    char buf[64] = "";
    {
        OpenedFile o(BOM + "[s]\r\nk=v\r\n");
        ASSERT_EQ(o.api().GetSectionName(o.doc, 0, buf), 0);
        EXPECT_EQ(std::string(buf), "s");
        EXPECT_EQ(o.api().GetString(o.doc, "s", "k", buf, sizeof buf), 1);
    }
    {
        OpenedFile o(BOM + "global=1\r\n[s]\r\n");
        EXPECT_EQ(o.api().GetString(o.doc, "", "global", buf, sizeof buf), 0);
        EXPECT_EQ(o.api().GetString(o.doc, "", (BOM + "global").c_str(), buf, sizeof buf), 1);
        ASSERT_EQ(o.api().WriteString(o.doc, "", "global", "x"), 1);
        EXPECT_EQ(o.doc.Text(), BOM + "global=1\r\nglobal=x\r\n[s]\r\n");
    }
    {
        OpenedFile o(BOM + "; c\r\n[s]\r\n");
        EXPECT_EQ(o.doc.Text(), "=" + BOM + "; c\r\n[s]\r\n");
    }
}

// Shift-JIS names whose trail bytes are "\\" (表 95 5C), "]" (ゾ 83 5D) and
// "[" (ゼ 83 5B) are read as whole characters and written back byte for byte.
TEST(Hostile, ShiftJisTrailBytesRoundTrip) {
    const std::string locale = MadeLocale("ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
    if (locale.empty()) GTEST_SKIP() << "no Shift-JIS code page here (localedef, or Wine's ANSI code page)";
    const std::string hyo = "\x95\x5c", zo = "\x83\x5d", ze = "\x83\x5b";
    const std::string bytes = "[" + hyo + zo + "]\r\n" + hyo + "=" + ze + zo + " ;" + hyo + "\r\n[" + ze + "]\r\nk=v\r\n";
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("sjis.ini");
    WriteBytes(path, bytes);
    std::unique_ptr<Doc> doc;
    {
        CtypeLocale sjis(locale);
        ASSERT_TRUE(sjis.ok());
        doc = std::make_unique<Doc>(plugin, path);
    }
    char buf[VELTPLG_NAME_BUFFER_SIZE];
    ASSERT_EQ(plugin->GetSectionName(*doc, 0, buf), 0);
    EXPECT_EQ(std::string(buf), hyo + zo);
    ASSERT_EQ(plugin->GetString(*doc, (hyo + zo).c_str(), hyo.c_str(), buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), ze + zo + " ");
    ASSERT_EQ(plugin->GetSectionName(*doc, 1, buf), 0);
    EXPECT_EQ(std::string(buf), ze);
    doc->Release(1);
    EXPECT_EQ(ReadBytes(path), bytes);
}

}  // namespace
}  // namespace velt::test
