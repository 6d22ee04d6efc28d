// Whether this process can open windows: under Wine with no X server it
// cannot, and a message box returns at once without being shown.
#pragma once

#include <windows.h>

#include <cstdlib>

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

}  // namespace velt::test
