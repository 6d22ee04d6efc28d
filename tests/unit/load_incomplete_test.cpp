// Which loads count as incomplete: a save must then leave the file alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "document/Veltor.h"
#include "support/Capture.h"
#include "support/TestFiles.h"

namespace velt {
namespace {

// --- A load is incomplete whenever the document holds less than the file. ---
struct IncompleteCase {
    const char *name;
    std::string bytes;  // written to the file; "<missing>" makes no file
    bool incomplete;
};

class IncompleteTest : public ::testing::TestWithParam<IncompleteCase> {};

TEST_P(IncompleteTest, Flag) {
    const IncompleteCase &c = GetParam();
    test::CaptureScope quiet;
    test::TempDir dir;
    std::string path = dir.File("a.ini");
    if (c.bytes != "<missing>") test::WriteBytes(path, c.bytes);
    Veltor doc(path.c_str());
    EXPECT_EQ(doc.LoadIncomplete(), c.incomplete);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, IncompleteTest,
    ::testing::Values(IncompleteCase{"Missing", "<missing>", false}, IncompleteCase{"Empty", "", false},
                      IncompleteCase{"Whole", "[s]\r\nk=v\r\n", false},
                      IncompleteCase{"NulAtEnd", std::string("k=v\r\n\0", 6), true},
                      IncompleteCase{"NulAfterCr", std::string("k=v\r\0x\r\n", 8), true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IncompleteLoad, Folder) {
    test::TempDir dir;
    Veltor doc(dir.Path().string().c_str());
    EXPECT_TRUE(doc.LoadIncomplete());
    EXPECT_TRUE(doc.Sections().empty());
}

#ifdef __linux__
// /proc files report a size of 0 and still hold bytes: the size was wrong.
TEST(IncompleteLoad, SizeSmallerThanContents) {
    test::CaptureScope quiet;
    Veltor doc("/proc/self/status");
    EXPECT_TRUE(doc.LoadIncomplete());
}
#endif

}  // namespace
}  // namespace velt
