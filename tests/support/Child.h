// A body run in a forked child, for the cases that may hang, be killed by a
// signal, or change what the whole process holds (limits, descriptors).
#pragma once

#ifndef _WIN32
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace velt::test {

// Runs body in a child process and gives its exit status; body's result is
// the child's exit code. A child that hangs is killed after `seconds`.
inline int InChild(const std::function<int()> &body, int seconds = 60) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(static_cast<unsigned>(seconds));
        _exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace velt::test
#endif
