// The Windows debug-output channel and message box.
#include "platform/Platform.h"

#include <windows.h>

namespace velt::platform::detail {

void SendDebugOutput(const char *text) {
    // Reaches an attached debugger (or a listener such as DebugView); costs
    // next to nothing when nobody listens.
    OutputDebugStringA(text);
}

void ShowMessageBox(const char *text) {
    // Modal, OK only, no owner window: it blocks the loading thread until
    // the user dismisses it. The result tells nothing the loader needs.
    MessageBoxA(nullptr, text, "VeltPlg", MB_OK);
}

}  // namespace velt::platform::detail
