// Trace lines: a test capture on this thread takes them first, otherwise
// the platform's channel.
#include "platform/DebugChannel.h"
#include "platform/LoadPath.h"

#include <atomic>

namespace velt::platform {
namespace {

thread_local Capture *t_pCapture = nullptr;
// Set once any thread installs a capture. Until then no thread has one, and
// the thread-local is not read: in a loaded library its first read on a
// thread allocates that thread's block of them, a cost a host's first load
// need not pay. A thread that installs a capture sets this first, so its
// own later reads see it.
std::atomic<bool> g_bAnyCapture{false};

}  // namespace

Capture *SetThreadCapture(Capture *capture) {
    if (capture != nullptr) g_bAnyCapture.store(true, std::memory_order_relaxed);
    if (!g_bAnyCapture.load(std::memory_order_relaxed)) return nullptr;
    Capture *previous = t_pCapture;
    t_pCapture = capture;
    return previous;
}

Capture *detail::ThreadCapture() {
    return g_bAnyCapture.load(std::memory_order_relaxed) ? t_pCapture : nullptr;
}

// With a capture the environment is not read at all.
VELT_LOAD_PATH DebugListener::DebugListener()
    : m_pCapture(detail::ThreadCapture()), m_channel(m_pCapture != nullptr ? -1 : detail::OpenChannel()) {}

void DebugListener::Output(const char *text) const {
    if (m_pCapture != nullptr)
        m_pCapture->OnTrace(text);
    else if (m_channel >= 0)
        detail::SendDebugOutput(m_channel, text);
}

void DebugOutput(const char *text) { DebugListener().Output(text); }

}  // namespace velt::platform
