// The Windows message box.
#include "platform/Message.h"

#include <windows.h>

namespace velt::platform::detail {

void ShowMessageBox(const char *text) {
    // Modal, OK only, no owner window: it blocks the loading thread until
    // the user dismisses it. The result tells nothing the loader needs.
    MessageBoxA(nullptr, text, "VeltPlg", MB_OK);
}

}  // namespace velt::platform::detail
