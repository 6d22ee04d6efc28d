// Linux's messages: one line on stderr, or on the descriptor the host names,
// dropped rather than waited for.
#include "platform/Message.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/posix/WriteNoWait.h"

namespace velt::platform::detail {
namespace {

// One write call, so the line is not interleaved with other output.
void WriteLine(int fd, const char *text) {
    std::string line(text);
    line += '\n';
    WriteNoWait(fd, line.data(), line.size());
}

}  // namespace

// Read as VELTPLG_TRACE_FD is: a privileged process ignores it, so that
// whoever starts it cannot aim the messages at a descriptor it holds.
std::intptr_t MessageRoute() {
    const char *env = ::secure_getenv("VELTPLG_MESSAGE_FD");
    if (env == nullptr || *env == '\0') return -1;
    char *end = nullptr;
    long fd = std::strtol(env, &end, 10);
    if (*end != '\0' || fd < 0 || fd > 1 << 20) return -1;
    return fd;
}

void SendRouted(std::intptr_t route, const char *text) { WriteLine(static_cast<int>(route), text); }

MessageSink::Place OwnPlace() { return MessageSink::Place::Stderr; }

void ShowOwn(MessageSink::Place, const char *text) { WriteLine(STDERR_FILENO, text); }

}  // namespace velt::platform::detail
