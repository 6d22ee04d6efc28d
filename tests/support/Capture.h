// Captures the trace lines and messages raised on this thread while alive.
#pragma once

#include <string>
#include <vector>

#include "platform/DebugChannel.h"

namespace velt::test {

// Copies each trace line and message into its own vector, in order of arrival. The constructor
// installs the object and keeps the capture it replaces; the destructor puts that one back, so
// nested scopes must end innermost first.
class CaptureScope final : public platform::Capture {
public:
    CaptureScope() { m_previous = platform::SetThreadCapture(this); }
    ~CaptureScope() { platform::SetThreadCapture(m_previous); }
    CaptureScope(const CaptureScope &) = delete;
    CaptureScope &operator=(const CaptureScope &) = delete;

    void OnTrace(const char *text) override { traces.emplace_back(text); }
    void OnMessage(const char *text) override { messages.emplace_back(text); }

    std::vector<std::string> traces;
    std::vector<std::string> messages;

private:
    platform::Capture *m_previous = nullptr;
};

}  // namespace velt::test
