// The message box, which the loader raises for a line it cannot read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velt::platform {

struct Capture;

// Where the messages of one load go, asked once before the first of them
// (like DebugListener), in this order:
// - a test capture on this thread;
// - the descriptor (Windows: the handle) that VELTPLG_MESSAGE_FD names, for
//   a host that cannot show boxes (a CLI, a service, a test runner): each
//   message one line ending in LF. A privileged Linux process ignores it;
// - the platform's own place. On Linux that is one line on stderr. On
//   Windows a modal box with an OK button only and no owner window, which
//   holds the loading thread until it is dismissed; where the process's
//   window station is not visible (a service) nobody could, so the line goes
//   to the debug channel instead.
// None of them lets a Linux host hang or die of SIGPIPE: a pipe nobody reads
// drops the line, and a pipe nobody holds raises no signal.
class MessageSink {
public:
    MessageSink();
    // How many messages one load shows before one more sums up the rest: a
    // person pressing OK sees 3 boxes, a line-oriented place takes 100, which
    // a file of millions of lines without "=" must not turn into millions of
    // writes.
    std::size_t Limit() const { return m_place == Place::Box ? BOXES_PER_LOAD : LINES_PER_LOAD; }
    void Show(const char *text) const;

    static constexpr std::size_t BOXES_PER_LOAD = 3;
    static constexpr std::size_t LINES_PER_LOAD = 100;

    enum class Place { Capture, Route, Box, DebugChannel, Stderr };

private:
    Place m_place;
    Capture *m_pCapture = nullptr;
    std::intptr_t m_route = -1;  // the descriptor or handle with Place::Route
};

namespace detail {
// VELTPLG_MESSAGE_FD as a descriptor (Windows: a handle value), or -1 when
// it is not set, not a decimal number, or the process must not take it.
std::intptr_t MessageRoute();
void SendRouted(std::intptr_t route, const char *text);  // one line, LF at the end
// The platform's own place (Linux: Stderr; Windows: Box, or DebugChannel
// where the window station is not visible), and a message shown there.
MessageSink::Place OwnPlace();
void ShowOwn(MessageSink::Place place, const char *text);
}  // namespace detail

}  // namespace velt::platform
