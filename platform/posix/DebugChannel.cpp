// Linux stand-in for the debug-output channel and the message box. Neither
// may ever hold up or kill the host: a line that cannot be written at once
// is dropped, and a reader that has gone raises no SIGPIPE.
#include "platform/Platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace velt::platform {
namespace {

// Blocks SIGPIPE on this thread while it lives, and takes back a SIGPIPE
// that a write raised meanwhile, so the host's handler never sees it.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        m_bWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigpipeBlocked() {
        sigset_t pending;
        if (!m_bWasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{};
            while (sigtimedwait(&m_pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked &) = delete;
    SigpipeBlocked &operator=(const SigpipeBlocked &) = delete;

private:
    sigset_t m_pipe, m_old;
    bool m_bWasPending = false;
};

// One write of at most PIPE_BUF bytes, only when fd takes it now: a pipe
// with room takes that much whole without waiting, a full one drops it.
void WriteNoWait(int fd, const char *text, std::size_t len) {
    if (len > PIPE_BUF) len = PIPE_BUF;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    while ((ready = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    if (ready != 1 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) || !(p.revents & POLLOUT)) return;
    const int saved = errno;
    SigpipeBlocked blocked;
    while (::write(fd, text, len) < 0 && errno == EINTR) {
    }
    errno = saved;
}

// The fd a listener asked for through VELTPLG_TRACE_FD, or -1 for silence,
// like the Windows channel when no debugger is attached. A privileged
// process ignores it, so that whoever starts it cannot aim the trace at a
// descriptor it holds.
int TraceFd() {
    const char *env = ::secure_getenv("VELTPLG_TRACE_FD");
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
    if (fd >= 0) WriteNoWait(fd, text, std::strlen(text));
}

void ShowMessageBox(const char *text) {
    // One write call, so the line is not interleaved with other output.
    std::string line(text);
    line += '\n';
    WriteNoWait(STDERR_FILENO, line.data(), line.size());
}

}  // namespace detail
}  // namespace velt::platform
