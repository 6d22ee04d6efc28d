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

// With a capture the environment is not read at all.
DebugListener::DebugListener()
    : m_pCapture(t_pCapture), m_channel(m_pCapture != nullptr ? -1 : detail::OpenChannel()) {}

void DebugListener::Output(const char *text) const {
    if (m_pCapture != nullptr)
        m_pCapture->OnTrace(text);
    else if (m_channel >= 0)
        detail::SendDebugOutput(m_channel, text);
}

void DebugOutput(const char *text) { DebugListener().Output(text); }

}  // namespace velt::platform
