// The message box, which the loader raises for a line it cannot read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velt::platform {

// Shows a message with an OK button only and no owner window (or hands it
// to the thread's capture, see DebugChannel.h). On Linux it is one line on
// stderr and returns at once, so a headless host never hangs: a pipe nobody
// reads drops the line, and a pipe nobody holds raises no SIGPIPE.
void ShowMessage(const char *text);

// How many messages one load shows before it sums up the rest in one more
// line. On Linux every message is a write to stderr, which a file of
// millions of lines without "=" must not turn into millions of writes;
// Windows shows every one, as its message box always has.
#if defined(_WIN32)
constexpr std::size_t MESSAGES_PER_LOAD = SIZE_MAX;
#else
constexpr std::size_t MESSAGES_PER_LOAD = 100;
#endif

namespace detail {
void ShowMessageBox(const char *text);  // the platform's message box
}  // namespace detail

}  // namespace velt::platform
