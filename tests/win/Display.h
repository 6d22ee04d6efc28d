// Whether this process can open windows: under Wine with no X server it
// cannot, and a message box returns at once without being shown.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace velt::test {

inline bool HaveDisplay() {
    HWND probe = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) return false;
    DestroyWindow(probe);
    return true;
}

// The runs on a display they asked for (VELTPLG_EXPECT_DISPLAY=1) must not
// pass by skipping.
inline bool DisplayExpected() {
    const char *want = std::getenv("VELTPLG_EXPECT_DISPLAY");
    return want != nullptr && *want == '1';
}

// The library's message box of this process once it is on the screen, or
// null.
inline HWND OwnBox() {
    HWND box = FindWindowA("#32770", "VeltPlg");
    DWORD pid = 0;
    if (box != nullptr) GetWindowThreadProcessId(box, &pid);
    return box != nullptr && pid == GetCurrentProcessId() && IsWindowVisible(box) ? box : nullptr;
}

// The message a box shows (its static control).
inline std::string BoxText(HWND box) {
    char text[2048] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return text;
}

}  // namespace velt::test
