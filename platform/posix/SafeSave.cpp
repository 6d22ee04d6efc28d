// Saving without ever leaving a half-written file, on POSIX: a temporary
// file in the target's folder renamed over it, or, where a rename cannot
// keep what the target is (hard links, owner, a locked folder), the whole
// text written over it in place.
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velt::platform {

struct SafeFileWriter::State {
    int fd = -1;
    bool bExists = false;
    struct stat target {};
};

namespace {


bool WriteAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Follows symbolic links until the path names something that is not one (or
// nothing), so that a link's file is replaced and the link stays. A relative
// link is read from the link's own folder.
bool ResolveLinks(std::string &path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char link[4096];
        ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return false;
        std::string next(link, static_cast<std::size_t>(n));
        if (next[0] != '/') {
            std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) next.insert(0, path, 0, slash + 1);
        }
        path = std::move(next);
    }
    return false;  // a loop of links
}

std::string FolderOf(const std::string &path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// 64 bits nobody can guess, so that no other process can prepare the name.
uint64_t RandomBits() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
    static thread_local uint64_t counter = 0;
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return (static_cast<uint64_t>(ts.tv_nsec) << 20) ^ static_cast<uint64_t>(ts.tv_sec) ^
           (static_cast<uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
}

}  // namespace

PathKind KindOfPath(const char *path) {
    struct stat st;
    if (::stat(path, &st) == 0) return S_ISREG(st.st_mode) ? PathKind::kRegularFile : PathKind::kOther;
    return errno == ENOENT || errno == ENOTDIR ? PathKind::kNothing : PathKind::kOther;
}

bool IsRegularFile(std::FILE *file) {
    struct stat st;
    return ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

SafeFileWriter::SafeFileWriter() : m_pState(new State) {}

SafeFileWriter::~SafeFileWriter() { Discard(); }

void SafeFileWriter::Discard() {
    if (m_pState->fd >= 0) ::close(m_pState->fd);
    m_pState->fd = -1;
    if (!m_csTemp.empty()) ::unlink(m_csTemp.c_str());
    m_csTemp.clear();
}

bool SafeFileWriter::Open(const char *path) {
    m_mode = kNone;
    m_bFailed = true;
    m_csTarget = path;
    if (m_csTarget.empty() || !ResolveLinks(m_csTarget)) return false;

    State &s = *m_pState;
    if (::stat(m_csTarget.c_str(), &s.target) == 0) {
        // Only a regular file the process may write is ever replaced: a
        // read-only file stays read-only, as an open for writing would have it.
        if (!S_ISREG(s.target.st_mode)) return false;
        if (::faccessat(AT_FDCWD, m_csTarget.c_str(), W_OK, AT_EACCESS) != 0) return false;
        s.bExists = true;
    } else if (errno != ENOENT) {
        return false;
    }

    m_bFailed = false;
    if (s.bExists && s.target.st_nlink > 1) {
        // A rename would cut this name off from the file's other links.
        m_mode = kInPlace;
        return true;
    }

    const std::string folder = FolderOf(m_csTarget);
    for (int attempt = 0; attempt < 100 && s.fd < 0; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "/.veltplg-%016llx",
                      static_cast<unsigned long long>(RandomBits()));
        std::string temp = folder + name;
        // A new file gets what the umask gives, as fopen would; a replacement
        // starts private and takes the target's bits below.
        s.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      s.bExists ? 0600 : 0666);
        if (s.fd >= 0) {
            m_csTemp = std::move(temp);
        } else if (errno != EEXIST) {
            if (s.bExists && (errno == EACCES || errno == EPERM)) {
                m_mode = kInPlace;  // the folder is closed to new files
                return true;
            }
            m_bFailed = true;
            return false;
        }
    }
    if (s.fd < 0) {
        m_bFailed = true;
        return false;
    }

    if (s.bExists) {
        struct stat mine;
        if (::fstat(s.fd, &mine) != 0) {
            Discard();
            m_bFailed = true;
            return false;
        }
        if (mine.st_uid != s.target.st_uid || mine.st_gid != s.target.st_gid) {
            uid_t uid = mine.st_uid != s.target.st_uid ? s.target.st_uid : static_cast<uid_t>(-1);
            gid_t gid = mine.st_gid != s.target.st_gid ? s.target.st_gid : static_cast<gid_t>(-1);
            if (::fchown(s.fd, uid, gid) != 0) {
                // The process cannot give a new file the target's owner.
                Discard();
                m_mode = kInPlace;
                return true;
            }
        }
        // After fchown, which clears set-id bits.
        if (::fchmod(s.fd, s.target.st_mode & 07777) != 0) {
            Discard();
            m_bFailed = true;
            return false;
        }
    }
    m_mode = kReplace;
    m_csText.reserve(kChunk + 2);
    return true;
}

bool SafeFileWriter::Flush() {
    if (!WriteAll(m_pState->fd, m_csText.data(), m_csText.size())) m_bFailed = true;
    m_csText.clear();
    return !m_bFailed;
}

bool SafeFileWriter::Commit() {
    State &s = *m_pState;
    if (m_bFailed || m_mode == kNone) {
        Discard();
        return false;
    }
    if (m_mode == kReplace) {
        bool ok = Flush() && ::fsync(s.fd) == 0;
        ok = (::close(s.fd) == 0) && ok;
        s.fd = -1;
        if (!ok || ::rename(m_csTemp.c_str(), m_csTarget.c_str()) != 0) {
            m_bFailed = true;
            Discard();
            return false;
        }
        m_csTemp.clear();
        // The rename itself reaches the disk with the folder.
        int dir = ::open(FolderOf(m_csTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

    // In place: nothing is written until the file is known to have room.
    s.fd = ::open(m_csTarget.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (s.fd < 0) {
        m_bFailed = true;
        return false;
    }
    struct stat now;
    const off_t size = static_cast<off_t>(m_csText.size());
    bool ok = ::fstat(s.fd, &now) == 0 && S_ISREG(now.st_mode);
    if (ok && size > now.st_size && ::fallocate(s.fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        ok = false;  // no room: the file is still untouched
    }
    if (ok) {
        ok = WriteAll(s.fd, m_csText.data(), m_csText.size()) && ::ftruncate(s.fd, size) == 0 &&
             ::fsync(s.fd) == 0;
    }
    ok = (::close(s.fd) == 0) && ok;
    s.fd = -1;
    m_bFailed = !ok;
    return ok;
}

}  // namespace velt::platform
