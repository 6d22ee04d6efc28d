// A write that may drop its line but never waits, and never lets a SIGPIPE
// reach the host.
#include "platform/posix/WriteNoWait.h"

#include <cerrno>
#include <climits>
#include <csignal>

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

}  // namespace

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

}  // namespace velt::platform
