// The user "nobody", and code run as that user: directly when the process
// is not root, else in a child process that gives root up, so that a denied
// permission is really denied.
#pragma once

#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velt::test {

inline uid_t NobodyUid() {
    const passwd *pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}
inline gid_t NobodyGid() {
    const passwd *pw = ::getpwnam("nobody");
    return pw ? pw->pw_gid : 65534;
}

// In a child of root: gives root up for good, groups included.
inline bool BecomeNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(NobodyGid(), NobodyGid(), NobodyGid()) == 0 &&
           ::setresuid(NobodyUid(), NobodyUid(), NobodyUid()) == 0;
}

// Everything the child pid writes to fd (the read end of its pipe, closed
// here), then waits for it; failed is appended when the child did not exit 0.
inline std::string ReadChild(pid_t pid, int fd, const std::string &failed) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += failed;
    return out;
}

// Runs body as an unprivileged user: directly when the process is not root,
// else in a child that gives root up. body returns "" or what went wrong.
inline std::string RunUnprivileged(const std::function<std::string()> &body) {
    if (::geteuid() != 0) return body();
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(pipeFd[0]);
        const std::string result = BecomeNobody() ? body() : "cannot become nobody";
        if (!result.empty() && ::write(pipeFd[1], result.data(), result.size()) < 0) _exit(2);
        _exit(0);
    }
    ::close(pipeFd[1]);
    return ReadChild(pid, pipeFd[0], " (the child process failed)");
}

// A folder the unprivileged user owns.
inline void GiveAway(const std::filesystem::path &p) {
    if (::geteuid() == 0 && ::chown(p.c_str(), NobodyUid(), NobodyGid()) != 0) {
        ADD_FAILURE() << "chown " << p;
    }
}

}  // namespace velt::test

// Inside a RunUnprivileged body (no gtest assertions in a child): returns
// what failed, and where.
#define CHECK_EQ_OR_SAY(a, b)                                                                           \
    do {                                                                                                \
        if (!((a) == (b))) return std::string(#a " is not " #b " at line ") + std::to_string(__LINE__); \
    } while (0)
#endif
