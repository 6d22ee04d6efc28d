// Linux stand-in for the debug-output channel and the message box.
#include "platform/Platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace velt::platform {
namespace {

// Writes all of text, retrying on short writes; output is best effort.
void WriteAll(int fd, const char *text, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, text, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += n;
        len -= static_cast<std::size_t>(n);
    }
}

// The fd a listener asked for through VELTPLG_TRACE_FD, or -1 for silence,
// like the Windows channel when no debugger is attached.
int TraceFd() {
    const char *env = std::getenv("VELTPLG_TRACE_FD");
    if (env == nullptr || *env == '\0') return -1;
    char *end = nullptr;
    long fd = std::strtol(env, &end, 10);
    if (*end != '\0' || fd < 0 || fd > 1 << 20) return -1;
    return static_cast<int>(fd);
}

}  // namespace

namespace detail {

void SendDebugOutput(const char *text) {
    int fd = TraceFd();
    if (fd >= 0) WriteAll(fd, text, std::strlen(text));
}

void ShowMessageBox(const char *text) {
    // One write call, so the line is not interleaved with other output.
    std::string line(text);
    line += '\n';
    WriteAll(STDERR_FILENO, line.data(), line.size());
}

}  // namespace detail
}  // namespace velt::platform
