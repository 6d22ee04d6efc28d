// A save through a symbolic link writes the file the link leads to and
// leaves the link a link, as Wine shows such links: as plain files, with
// nothing that says they are links. The links are Unix ones that the ctest
// fixture made (fixture.sh); without it the cases skip.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "win/save/WinFiles.h"

namespace velt::test {
namespace {

struct ThroughLink {
    const char *name;
    const char *path;  // in the fixture's links folder, where link.ini -> real.ini and dir.lnk -> .
    bool hardLink;     // real.ini has a second name too: written in place
};

void PrintTo(const ThroughLink &c, std::ostream *os) { *os << c.name; }

class LinkTest : public ::testing::TestWithParam<ThroughLink> {};

TEST_P(LinkTest, LinkedFileWrittenLinkKept) {
    const ThroughLink &c = GetParam();
    const std::string fixture = FixtureFolder();
    if (fixture.empty()) GTEST_SKIP() << "no Unix links without the ctest fixture under Wine";
    const std::string links = fixture + "\\links";
    const std::wstring real = Long(links + "\\real.ini"), link = Long(links + "\\link.ini"),
                       hard = Long(links + "\\hard.ini");
    ASSERT_TRUE(WriteWide(real, OLD_TEXT));
    if (c.hardLink) {
        ASSERT_TRUE(CreateHardLinkW(hard.c_str(), real.c_str(), nullptr));
    }
    ASSERT_EQ(FileId(link), FileId(real));
    Plugin plugin;
    EditAndSave(plugin, links + "\\" + c.path);
    EXPECT_EQ(ReadWide(real), NEW_TEXT);
    EXPECT_EQ(FileId(link), FileId(real)) << "link.ini is no longer the link to real.ini";
    std::vector<std::string> names{"dir.lnk", "link.ini", "real.ini"};
    if (c.hardLink) {
        EXPECT_EQ(ReadWide(hard), NEW_TEXT);
        EXPECT_EQ(FileId(hard), FileId(real));
        DeleteFileW(hard.c_str());
    }
    EXPECT_EQ(ListWide(Long(links)), names);
}

INSTANTIATE_TEST_SUITE_P(SafeSave, LinkTest,
                         ::testing::Values(ThroughLink{"FileLink", "link.ini", false},
                                           ThroughLink{"FolderLink", "dir.lnk\\real.ini", false},
                                           ThroughLink{"FolderLinkToLink", "dir.lnk\\link.ini", false},
                                           ThroughLink{"FileLinkInPlace", "link.ini", true}),
                         [](const ::testing::TestParamInfo<ThroughLink> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace
}  // namespace velt::test
