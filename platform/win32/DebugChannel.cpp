// The Windows debug-output channel and message box.
#include "platform/Platform.h"

#include <windows.h>

namespace velt::platform {
namespace {

thread_local Capture *t_pCapture = nullptr;

}  // namespace

Capture *SetThreadCapture(Capture *capture) {
    Capture *previous = t_pCapture;
    t_pCapture = capture;
    return previous;
}

void DebugOutput(const char *text) {
    if (t_pCapture != nullptr) {
        t_pCapture->OnTrace(text);
        return;
    }
    // Reaches an attached debugger (or a listener such as DebugView); costs
    // next to nothing when nobody listens.
    OutputDebugStringA(text);
}

void ShowMessage(const char *text) {
    if (t_pCapture != nullptr) {
        t_pCapture->OnMessage(text);
        return;
    }
    // Modal, OK only, no owner window: it blocks the loading thread until
    // the user dismisses it. The result tells nothing the loader needs.
    MessageBoxA(nullptr, text, "VeltPlg", MB_OK);
}

}  // namespace velt::platform
