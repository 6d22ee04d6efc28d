// The next load of a file whose in-place save was cut short reports the
// backup that save left beside it, in the message box, naming it; nothing
// else with a backup's look is reported. On a display (the win_save_display
// test: Xvfb) a thread reads the box and presses OK; without one the box
// cannot open, and the cases only check that the load is whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"
#include "win/Display.h"
#include "win/save/WinFiles.h"

namespace velt::test {
namespace {

// Every box of this process that shows up until done, its text kept, OK
// pressed.
void PressOk(std::vector<std::string> &texts, std::atomic<bool> &done) {
    while (!done) {
        if (HWND box = OwnBox()) {
            texts.push_back(BoxText(box));
            SendMessageA(box, WM_COMMAND, IDOK, 0);
        }
        Sleep(10);
    }
}

std::string IndexOf(const std::string &path) {
    HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    char digits[17];
    std::snprintf(digits, sizeof digits, "%08lx%08lx", info.nFileIndexHigh, info.nFileIndexLow);
    return digits;
}

struct Leftover {
    const char *name;
    // What lies beside a.ini, named for an index: its own, or another.
    bool ownIndex, folder, present;
    bool reported;
};

void PrintTo(const Leftover &c, std::ostream *os) { *os << c.name; }

class LeftoverTest : public ::testing::TestWithParam<Leftover> {};

TEST_P(LeftoverTest, ReportedAtTheNextLoad) {
    const Leftover &c = GetParam();
    const bool display = HaveDisplay();
    ASSERT_FALSE(!display && DisplayExpected()) << "no display, though VELTPLG_EXPECT_DISPLAY=1";
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, NEW_TEXT);
    std::string index = IndexOf(path);
    if (!c.ownIndex) index[15] = index[15] == '0' ? '1' : '0';
    const std::string backup = dir.File(".a.ini." + index + ".veltplg-old");
    if (c.present && c.folder) {
        ASSERT_TRUE(CreateDirectoryA(backup.c_str(), nullptr));
    } else if (c.present) {
        WriteBytes(backup, OLD_TEXT);
    }

    Plugin plugin;
    std::vector<std::string> texts;
    std::atomic<bool> done{false};
    std::thread watcher;
    if (display) watcher = std::thread(PressOk, std::ref(texts), std::ref(done));
    {
        Doc doc(plugin, path);
        EXPECT_EQ(doc.Text(), NEW_TEXT);
    }
    done = true;
    if (watcher.joinable()) watcher.join();
    if (!display) GTEST_SKIP() << "no display: the box cannot open (the load was whole)";
    std::vector<std::string> want_texts;
    if (c.reported)
        want_texts.push_back(
            path + ": a save of this file was interrupted; its content from before that save is in " +
            backup);
    EXPECT_EQ(texts, want_texts);
}

INSTANTIATE_TEST_SUITE_P(SafeSave, LeftoverTest,
                         ::testing::Values(Leftover{"TheFilesOwnBackup", true, false, true, true},
                                           Leftover{"AnotherFilesBackup", false, false, true, false},
                                           Leftover{"AFolderOfThatName", true, true, true, false},
                                           Leftover{"None", true, false, false, false}),
                         [](const ::testing::TestParamInfo<Leftover> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace
}  // namespace velt::test
