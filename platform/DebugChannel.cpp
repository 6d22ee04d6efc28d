// Trace lines: a test capture on this thread takes them first, otherwise
// the platform's channel.
#include "platform/DebugChannel.h"

namespace velt::platform {
namespace {

thread_local Capture *t_pCapture = nullptr;

}  // namespace

Capture *SetThreadCapture(Capture *capture) {
    Capture *previous = t_pCapture;
    t_pCapture = capture;
    return previous;
}

Capture *detail::ThreadCapture() { return t_pCapture; }

void DebugOutput(const char *text) {
    if (t_pCapture != nullptr)
        t_pCapture->OnTrace(text);
    else
        detail::SendDebugOutput(text);
}

}  // namespace velt::platform
