// A file another program holds open: a save waits a little for handles that
// go soon (a scanner), writes in place where the holder shares writing (an
// editor, a sync client) or reading alone lets a rename through, and leaves
// the file as it was, with nothing left beside it, only where the holder
// lets nobody write it at all. The holder is another process (main.cpp's
// holder role), each share mode in turn, on both routes a save can take.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/SaveRoutes.h"
#include "support/TestFiles.h"
#include "win/save/Roles.h"
#include "win/save/WinFiles.h"

namespace velt::test {
namespace {

struct Holding {
    const char *name;
    const char *access;  // r or rw
    const char *share;   // of "rwd", "-" for none
    int ms;              // let go after ms, or 0: holds it through the save
    bool saved;
};

void PrintTo(const std::tuple<Holding, Route> &p, std::ostream *os) {
    *os << std::get<0>(p).name << std::get<1>(p).name;
}

class HeldFileTest : public ::testing::TestWithParam<std::tuple<Holding, Route>> {
protected:
    static void SetUpTestSuite() {
        s_holder = std::make_unique<Child>(std::vector<std::string>{ROLE_HOLDER});
    }
    static void TearDownTestSuite() { s_holder.reset(); }
    static std::unique_ptr<Child> s_holder;
};
std::unique_ptr<Child> HeldFileTest::s_holder;

TEST_P(HeldFileTest, SavedUnlessNobodyMayWrite) {
    const Holding &c = std::get<0>(GetParam());
    const Route &route = std::get<1>(GetParam());
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, OLD_TEXT);
    std::vector<std::string> names{"a.ini"};
    if (route.hardLink) {
        ASSERT_TRUE(CreateHardLinkA(dir.File("b.ini").c_str(), path.c_str(), nullptr));
        names.push_back("b.ini");
    }
    Doc doc(plugin, path);
    ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
    s_holder->Send(std::string("open ") + path + " " + c.access + " " + c.share + " " + std::to_string(c.ms));
    ASSERT_EQ(s_holder->ReadLine(), "ok");
    doc.Release(1);
    if (c.ms == 0) {
        s_holder->Send("close");
        ASSERT_EQ(s_holder->ReadLine(), "ok");
    } else {
        Sleep(static_cast<DWORD>(c.ms));  // the holder is done before the next case
    }
    EXPECT_EQ(ReadBytes(path), c.saved ? NEW_TEXT : OLD_TEXT);
    EXPECT_EQ(ListWide(Long(dir.Path().string())), names);
}

const Holding HOLDINGS[] = {
    {"ReaderSharingAll", "r", "rwd", 0, true},       {"EditorSharingReadAndWrite", "rw", "rw", 0, true},
    {"SyncClientSharingAll", "rw", "rwd", 0, true},  {"ReaderDenyingWrites", "r", "r", 0, false},
    {"ExclusiveReader", "r", "-", 0, false},         {"ExclusiveWriter", "rw", "-", 0, false},
    {"ScannerExclusiveBriefly", "r", "-", 60, true}, {"ScannerDenyingWritesBriefly", "r", "r", 60, true},
    {"WriterExclusiveBriefly", "rw", "-", 60, true},
};

INSTANTIATE_TEST_SUITE_P(SafeSave, HeldFileTest,
                         ::testing::Combine(::testing::ValuesIn(HOLDINGS), SAVE_ROUTES),
                         [](const ::testing::TestParamInfo<std::tuple<Holding, Route>> &i) {
                             return std::string(std::get<0>(i.param).name) + std::get<1>(i.param).name;
                         });

}  // namespace
}  // namespace velt::test
