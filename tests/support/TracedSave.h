// A save in a process of its own (tests/host/save_host.c), run under strace
// with one fault injected at a system call the test names: the host killed
// there (inject=ftruncate:signal=KILL), or stopped there
// (inject=fsync:signal=STOP:when=2) while the test does something and lets
// it go on. Optionally as another user, in a mount namespace without /proc
// (so that the unnamed new file cannot be named: the named route).
#pragma once

#ifndef _WIN32
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Plugin.h"

namespace velt::test {

// How the host runs: as root, or as nobody without /proc.
enum class HostAs { ROOT, NOBODY_WITHOUT_PROC };

// save_host runs here (not, say, a foreign binary under an emulator): it
// says how it is used and exits 2.
inline bool SaveHostRuns(const std::string &wrapper = "") {
    const int status = std::system((wrapper + " " + VELTPLG_SAVE_HOST + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 2;
}

// Why traced saves cannot run here, or "" when they can.
inline std::string TracedSavesMissing(HostAs as = HostAs::ROOT) {
    if (::geteuid() != 0) return "needs root";
    if (!SaveHostRuns()) return "the save host cannot run here";
    if (!SaveHostRuns("strace -f -o /dev/null -e inject=fsync:error=EIO")) return "strace cannot trace here";
    if (as == HostAs::NOBODY_WITHOUT_PROC &&
        std::system("unshare -m --propagation private sh -c 'mount -t tmpfs none /proc && "
                    "setpriv --reuid=nobody --regid=nogroup --clear-groups true' >/dev/null 2>&1") != 0)
        return "cannot hide /proc in a mount namespace and become nobody";
    return "";
}

class TracedSave {
public:
    // inject: strace's inject= argument, or "" for none (a plain save).
    TracedSave(const std::string &inject, const std::string &file, const std::string &value,
               HostAs as = HostAs::ROOT) {
        std::vector<std::string> args{"strace", "-f", "-D", "-o", "/dev/null"};
        if (!inject.empty()) args.insert(args.end(), {"-e", "inject=" + inject});
        const std::string host = std::string(VELTPLG_SAVE_HOST) + " '" + Plugin::DefaultPath() + "' '" +
                                 file + "' s k '" + value + "'";
        if (as == HostAs::NOBODY_WITHOUT_PROC) {
            args.insert(args.end(),
                        {"unshare", "-m", "--propagation", "private", "sh", "-c",
                         "mount -t tmpfs none /proc && exec setpriv --reuid=nobody --regid=nogroup "
                         "--clear-groups " +
                             host});
        } else {
            args.insert(args.end(), {"sh", "-c", "exec " + host});
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            std::vector<char *> argv;
            argv.reserve(args.size() + 1);
            for (std::string &a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~TracedSave() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    TracedSave(const TracedSave &) = delete;
    TracedSave &operator=(const TracedSave &) = delete;

    // The host stopped (signal=STOP), within seconds. Under strace every
    // traced system call stops the host for a moment too: only a stop that
    // lasts a tenth of a second counts.
    bool WaitStopped(int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        auto since = std::chrono::steady_clock::time_point::max();
        while (std::chrono::steady_clock::now() < end) {
            const auto now = std::chrono::steady_clock::now();
            if (!Stopped()) {
                since = std::chrono::steady_clock::time_point::max();
            } else if (since == std::chrono::steady_clock::time_point::max()) {
                since = now;
            } else if (now - since > std::chrono::milliseconds(100)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void Continue() { ::kill(m_pid, SIGCONT); }
    // The host's wait status; killed after `seconds` (then -1).
    int Wait(int seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                m_done = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_done = true;
        return status;
    }

private:
    bool Stopped() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() &&
               (line[close + 2] == 't' || line[close + 2] == 'T');
    }

    pid_t m_pid = -1;
    bool m_done = false;
};

}  // namespace velt::test
#endif
