#include "FileLock.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <vector>
#else
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace velt::cli {
namespace {

uint64_t Fnv1a(const void *data, std::size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<const unsigned char *>(data)[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

class Deadline {
public:
    explicit Deadline(double seconds) : m_forever(seconds < 0) {
        if (!m_forever) {
            // At most a year: enough for "no limit" spelled as a number.
            const double capped = seconds < 3.2e7 ? seconds : 3.2e7;
            m_end = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(capped));
        }
    }
    bool Forever() const { return m_forever; }
    bool Passed() const { return !m_forever && std::chrono::steady_clock::now() >= m_end; }
    // The time left, at least a microsecond.
    std::chrono::microseconds Left() const {
        auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(m_end - std::chrono::steady_clock::now());
        return left.count() > 0 ? left : std::chrono::microseconds(1);
    }
    double Milliseconds() const {
        const double ms =
            std::chrono::duration<double, std::milli>(m_end - std::chrono::steady_clock::now()).count();
        return ms > 0 ? ms : 0;
    }

private:
    bool m_forever;
    std::chrono::steady_clock::time_point m_end;
};

#ifndef _WIN32

enum class Got { HELD, BUSY, UNLOCKABLE };

extern "C" void WakeUp(int) {}

// An exclusive flock on fd, waited for in the kernel (so the lock passes on
// the moment it is free) until the deadline, when SIGALRM ends the wait.
// The timer fires again every tenth of a second after that, in case the
// first signal came just before the wait began.
Got FlockBefore(int fd, const Deadline &deadline) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Got::HELD;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return Got::UNLOCKABLE;
        break;
    }
    if (deadline.Passed()) return Got::BUSY;
    struct sigaction wake {};
    wake.sa_handler = WakeUp;
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = 0;  // no SA_RESTART: the signal must end the wait
    ::sigaction(SIGALRM, &wake, nullptr);
    Got got;
    for (;;) {
        if (!deadline.Forever()) {
            const auto left = deadline.Left();
            itimerval timer{};
            timer.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000);
            timer.it_value.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
            timer.it_interval.tv_usec = 100000;
            ::setitimer(ITIMER_REAL, &timer, nullptr);
        }
        if (::flock(fd, LOCK_EX) == 0) {
            got = Got::HELD;
            break;
        }
        if (errno != EINTR) {
            got = Got::UNLOCKABLE;
            break;
        }
        if (deadline.Passed()) {
            got = Got::BUSY;
            break;
        }
    }
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    return got;
}

// A folder of this user's own under base, made if missing: it must be a
// folder (not a link), owned by this user, that no one else may open.
int OwnFolderIn(const char *base, const std::string &name, bool baseMustBePrivate) {
    const uid_t uid = ::geteuid();
    int dir = ::open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    struct stat st;
    const bool baseOk =
        ::fstat(dir, &st) == 0 && (baseMustBePrivate ? st.st_uid == uid && (st.st_mode & 077) == 0 : true);
    int fd = -1;
    if (baseOk) {
        ::mkdirat(dir, name.c_str(), 0700);  // there already is as good
        fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != uid || (st.st_mode & 077) != 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    ::close(dir);
    return fd;
}

// Where this user's lock files go: the user's runtime folder, else (root)
// /run, which only root may write, else a folder of the user's own in /tmp
// that nobody else made first. -1 when none of them will do.
int PrivateLockFolder() {
    const std::string uid = std::to_string(::geteuid());
    const char *runtime = ::secure_getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        int fd = OwnFolderIn(runtime, "velt", true);
        if (fd >= 0) return fd;
    }
    int fd = OwnFolderIn(("/run/user/" + uid).c_str(), "velt", true);
    if (fd < 0 && ::geteuid() == 0) {
        struct stat st;
        if (::stat("/run", &st) == 0 && st.st_uid == 0 && (st.st_mode & 022) == 0)
            fd = OwnFolderIn("/run", "velt", false);
    }
    if (fd < 0) fd = OwnFolderIn("/tmp", "velt-" + uid, false);
    return fd;
}

// The folder and the name of the file that path names, links and ".."
// resolved (for a missing file, those of its folder).
void Where(const std::string &path, std::string &folder, std::string &name) {
    std::string real;
    if (char *resolved = ::realpath(path.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    } else {
        const std::filesystem::path p(path);
        std::string parent = p.parent_path().string();
        if (parent.empty()) parent = ".";
        if (char *resolved = ::realpath(parent.c_str(), nullptr)) {
            real = std::string(resolved) + "/" + p.filename().string();
            std::free(resolved);
        } else {
            real = path;
        }
    }
    const std::size_t slash = real.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : real.substr(0, slash);
    name = slash == std::string::npos ? real : real.substr(slash + 1);
}

#else  // _WIN32

std::wstring Widen(const std::string &text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

HANDLE OpenForIdentity(const std::wstring &path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The path of an open file as the file system spells it: links followed,
// long names, the stored case.
std::wstring FinalPath(HANDLE file) {
    std::vector<wchar_t> buf(512);
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD n =
            GetFinalPathNameByHandleW(file, buf.data(), static_cast<DWORD>(buf.size()), VOLUME_NAME_DOS);
        if (n == 0) return std::wstring();
        if (n < buf.size()) return std::wstring(buf.data(), n);
        buf.resize(n + 1);
    }
    return std::wstring();
}

std::wstring FullPath(const std::wstring &path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::vector<wchar_t> buf(n + 1);
    n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    return n == 0 || n >= buf.size() ? path : std::wstring(buf.data(), n);
}

#endif

}  // namespace

#ifndef _WIN32

bool FileLock::Lock(const std::string &path, double seconds) {
    const Deadline deadline(seconds);
    std::string folder, name;
    Where(path, folder, name);
    struct stat at;
    if (::stat(folder.c_str(), &at) == 0) {
        int own = PrivateLockFolder();
        if (own >= 0) {
            // One of 4,096 lock files: unrelated files seldom share one (and
            // then only wait for each other), and the folder never fills up.
            const uint64_t key = Fnv1a(name.data(), name.size()) ^
                                 (static_cast<uint64_t>(at.st_dev) * 0x9E3779B97F4A7C15ull) ^
                                 (static_cast<uint64_t>(at.st_ino) * 0xbf58476d1ce4e5b9ull);
            char lock[32];
            std::snprintf(lock, sizeof lock, "set-%03x", static_cast<unsigned>((key ^ key >> 32) & 0xfff));
            m_queue = ::openat(own, lock, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
            ::close(own);
        } else {
            // No folder of our own: the file's folder, which a save never
            // replaces (but which anyone who can read it can lock too).
            m_queue = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (m_queue >= 0) {
            const Got got = FlockBefore(m_queue, deadline);
            if (got == Got::BUSY) {
                Unlock();
                return false;
            }
            if (got == Got::UNLOCKABLE) {
                ::close(m_queue);
                m_queue = -1;
            }
        }
    }
    for (;;) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return true;
        const Got got = FlockBefore(fd, deadline);
        if (got != Got::HELD) {
            ::close(fd);
            if (got == Got::UNLOCKABLE) return true;
            Unlock();
            return false;
        }
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            m_file = fd;
            return true;
        }
        ::close(fd);  // replaced while we waited: lock the new one
    }
}

void FileLock::Unlock() {
    if (m_file >= 0) ::close(m_file);
    if (m_queue >= 0) ::close(m_queue);
    m_file = m_queue = -1;
}

#else  // _WIN32

bool FileLock::Lock(const std::string &path, double seconds) {
    const Deadline deadline(seconds);
    const std::wstring wide = Widen(path);
    std::wstring full;
    HANDLE file = OpenForIdentity(wide);
    if (file != INVALID_HANDLE_VALUE) {
        full = FinalPath(file);
        CloseHandle(file);
    }
    if (full.empty()) full = FullPath(wide);  // a new file: its folder's identity and the name given
    const std::size_t cut = full.find_last_of(L"\\/");
    std::wstring folder = cut == std::wstring::npos ? L"." : full.substr(0, cut);
    std::wstring name = cut == std::wstring::npos ? full : full.substr(cut + 1);
    if (folder.empty()) folder = L"\\";
    if (folder.back() == L':') folder += L'\\';  // the root of a drive
    HANDLE dir = OpenForIdentity(folder);
    if (dir == INVALID_HANDLE_VALUE) return true;  // no folder: the save fails and says why
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(dir, &info) != 0;
    CloseHandle(dir);
    if (!known) return true;
    if (!name.empty()) CharUpperBuffW(&name[0], static_cast<DWORD>(name.size()));  // names ignore case
    char key[80];
    std::snprintf(key, sizeof key, "velt-set-%08lx-%08lx%08lx-%016llx",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh),
                  static_cast<unsigned long>(info.nFileIndexLow),
                  static_cast<unsigned long long>(Fnv1a(name.data(), name.size() * sizeof(wchar_t))));
    // The global namespace reaches velt in every session (a service's, a
    // remote desktop's); where this user may not make objects there, the
    // session's.
    m_mutex = CreateMutexA(nullptr, FALSE, (std::string("Global\\") + key).c_str());
    if (m_mutex == nullptr) m_mutex = CreateMutexA(nullptr, FALSE, (std::string("Local\\") + key).c_str());
    if (m_mutex == nullptr) return true;
    const double ms = deadline.Forever() ? 0 : deadline.Milliseconds();
    const DWORD wait = deadline.Forever() ? INFINITE : ms >= 4.0e9 ? INFINITE - 1 : static_cast<DWORD>(ms);
    const DWORD got = WaitForSingleObject(m_mutex, wait);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return true;
    CloseHandle(m_mutex);
    m_mutex = nullptr;
    return got != WAIT_TIMEOUT;  // a wait that failed outright does not hold the set back
}

void FileLock::Unlock() {
    if (m_mutex != nullptr) {
        ReleaseMutex(m_mutex);
        CloseHandle(m_mutex);
        m_mutex = nullptr;
    }
}

#endif

}  // namespace velt::cli
