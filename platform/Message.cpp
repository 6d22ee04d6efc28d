// Messages: a test capture on this thread takes them first, then the
// descriptor the host routes them to, otherwise the platform's own place.
#include "platform/Message.h"

#include "platform/DebugChannel.h"

namespace velt::platform {

// With a capture the environment is not read at all.
MessageSink::MessageSink() : m_place(Place::Capture), m_pCapture(detail::ThreadCapture()) {
    if (m_pCapture != nullptr) return;
    m_route = detail::MessageRoute();
    m_place = m_route >= 0 ? Place::Route : detail::OwnPlace();
}

void MessageSink::Show(const char *text) const {
    switch (m_place) {
    case Place::Capture: m_pCapture->OnMessage(text); break;
    case Place::Route: detail::SendRouted(m_route, text); break;
    default: detail::ShowOwn(m_place, text); break;
    }
}

}  // namespace velt::platform
