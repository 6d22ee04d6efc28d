// The loader's message box on Windows, where a display can show it: a
// modal MessageBoxA with the message text, an OK button alone and no owner
// window, holding Create until it is dismissed. Without a display (Wine
// with no X server) the box cannot open and returns at once; the debug
// channel test covers that case.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

bool HaveDisplay() {
    HWND probe = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) return false;
    DestroyWindow(probe);
    return true;
}

struct SeenBox {
    std::string text;
    bool bOk = false, bOtherButton = false, bOwner = false;
};

// Waits for the dialog on this process's threads, records what it shows and
// presses OK.
void DismissBox(SeenBox &seen, std::atomic<bool> &found) {
    for (int i = 0; i < 3000 && !found; ++i) {
        HWND box = FindWindowA("#32770", "VeltPlg");
        DWORD pid = 0;
        if (box != nullptr) GetWindowThreadProcessId(box, &pid);
        if (box != nullptr && pid == GetCurrentProcessId() && IsWindowVisible(box)) {
            char text[512] = {};
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the message's static control
            seen.text = text;
            seen.bOk = GetDlgItem(box, IDOK) != nullptr;
            for (int id : {IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO})
                if (GetDlgItem(box, id) != nullptr) seen.bOtherButton = true;
            seen.bOwner = GetWindow(box, GW_OWNER) != nullptr;
            found = true;
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return;
        }
        Sleep(10);
    }
}

TEST(MessageBoxWindow, ShowsTheMessageWithOkAloneAndHoldsCreate) {
    if (!HaveDisplay()) {
        // A run on a display it asked for must not pass by skipping.
        const char *want = std::getenv("VELTPLG_EXPECT_DISPLAY");
        ASSERT_FALSE(want != nullptr && *want == '1') << "no display, though VELTPLG_EXPECT_DISPLAY=1";
        GTEST_SKIP() << "no display: the message box cannot open and returns at once";
    }
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("noequals.ini");
    WriteBytes(path, "[s]\r\nline\r\n");

    SeenBox seen;
    std::atomic<bool> found{false};
    std::thread watcher(DismissBox, std::ref(seen), std::ref(found));
    VELTHANDLE handle = plugin->Create(path.c_str());
    // Create came back: the box was dismissed (or never seen, and the
    // watcher gave up).
    watcher.join();
    ASSERT_NE(handle, nullptr);
    uint32_t len = 0;
    char *text = plugin->SaveToBuffer(handle, &len);
    EXPECT_EQ(std::string(text, len), "[s]\r\n=line\r\n");
    HeapFree(GetProcessHeap(), 0, text);
    plugin->Release(handle, 0);

    ASSERT_TRUE(found) << "no message box appeared";
    // The parser's source file and line, then the line's index and the count.
    EXPECT_TRUE(std::regex_match(seen.text, std::regex(R"(Error In \S*Loader\.cpp Ln:[0-9]+  i = 1 count = 2)")))
        << seen.text;
    EXPECT_TRUE(seen.bOk);
    EXPECT_FALSE(seen.bOtherButton);
    EXPECT_FALSE(seen.bOwner);
}

}  // namespace
}  // namespace velt::test
