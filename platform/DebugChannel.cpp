// Trace lines and messages: a test capture on this thread takes them first,
// otherwise the platform's channel and message box.
#include "platform/Platform.h"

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
    if (t_pCapture != nullptr)
        t_pCapture->OnTrace(text);
    else
        detail::SendDebugOutput(text);
}

void ShowMessage(const char *text) {
    if (t_pCapture != nullptr)
        t_pCapture->OnMessage(text);
    else
        detail::ShowMessageBox(text);
}

}  // namespace velt::platform
