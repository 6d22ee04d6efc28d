// Saving without ever leaving a half-written file, on POSIX: a new file in
// the target's folder renamed over it, or, where a rename cannot keep what
// the target is (hard links, owner, attributes, a locked folder, a mount
// point), the whole text written over it in place behind a synced backup.
// Every step works relative to the target's open folder, and the target is
// checked to be the file that was read right before it is replaced.
#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/posix/Files.h"

namespace velt::platform {

struct SafeFileWriter::State {
    UniqueFd dir;           // the target's folder
    std::string base;       // the target's name in it
    bool bExists = false;   // a file is there
    struct stat target {};  // that file, as examined at Open
    UniqueFd old;           // that file, open for reading
    UniqueFd fd;            // kReplace: the new file
    bool bUnnamed = false;  // the new file has no name yet (O_TMPFILE)
    uint64_t limit = UINT64_MAX;  // the process's file size limit
    uint64_t written = 0;   // bytes in the new file so far
};

namespace {

bool WriteAll(int fd, const char *data, std::size_t size, off_t at) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads size bytes at offset 0 of fd into out.
bool ReadAll(int fd, std::string &out, std::size_t size) {
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, &out[got], size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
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

std::string TempName(const char *prefix, const char *suffix) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%016llx%s", prefix, static_cast<unsigned long long>(RandomBits()),
                  suffix);
    return name;
}

// The folder of path and the name in it; false when there is no name.
bool SplitPath(const std::string &path, std::string &folder, std::string &base) {
    std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
    return !base.empty() && base != "." && base != "..";
}

UniqueFd OpenFolder(const std::string &folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that may be searched but not listed can still be saved in;
    // only its fsync is lost.
    if (!dir && errno == EACCES) dir.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return dir;
}

// The kernel's protected-symlinks rule, applied by us since we follow links
// ourselves: in a sticky folder anyone may write, only a link of our own
// or of the folder's owner is followed.
bool MayFollow(int dir, const struct stat &link) {
    struct stat folder;
    if (::fstat(dir, &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Gives `to` exactly the extended attributes of `from` (POSIX ACLs are
// two of them). False when one cannot be given.
bool CopyAttributes(int from, int to) {
    auto names = [](int fd, std::string &out) {
        for (;;) {
            ssize_t n = ::flistxattr(fd, nullptr, 0);
            if (n < 0) return errno == ENOTSUP;  // no attributes here at all
            out.resize(static_cast<std::size_t>(n));
            if (n == 0) return true;
            n = ::flistxattr(fd, &out[0], out.size());
            if (n >= 0) {
                out.resize(static_cast<std::size_t>(n));
                return true;
            }
            if (errno != ERANGE) return false;
        }
    };
    std::string have, want;
    if (!names(from, want) || !names(to, have)) return false;
    auto each = [](const std::string &list, auto &&f) {
        for (std::size_t at = 0; at < list.size();) {
            const char *name = list.c_str() + at;
            at += std::strlen(name) + 1;
            if (!f(name)) return false;
        }
        return true;
    };
    // What the new file got from its folder (a default ACL) and the target
    // lacks goes first.
    bool ok = each(have, [&](const char *name) {
        bool wanted = !each(want, [&](const char *w) { return std::strcmp(w, name) != 0; });
        return wanted || ::fremovexattr(to, name) == 0 || errno == ENODATA;
    });
    return ok && each(want, [&](const char *name) {
        std::string value;
        for (;;) {
            ssize_t n = ::fgetxattr(from, name, nullptr, 0);
            if (n < 0) return errno == ENODATA;  // gone meanwhile
            value.resize(static_cast<std::size_t>(n));
            n = ::fgetxattr(from, name, n ? &value[0] : nullptr, value.size());
            if (n >= 0) {
                value.resize(static_cast<std::size_t>(n));
                break;
            }
            if (errno != ERANGE) return false;
        }
        return ::fsetxattr(to, name, value.data(), value.size(), 0) == 0;
    });
}

// Right before the target is replaced: it is still the file examined at
// Open, unchanged, or still nothing.
bool StillTheSame(int dir, const std::string &base, bool exists,
                  const struct stat &examined) {
    struct stat now;
    if (::fstatat(dir, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return !exists && errno == ENOENT;
    return exists && S_ISREG(now.st_mode) && IdentityOf(now) == IdentityOf(examined);
}

}  // namespace

SafeFileWriter::SafeFileWriter() : m_pState(new State) {}

SafeFileWriter::~SafeFileWriter() { Discard(); }

void SafeFileWriter::Discard() {
    State &s = *m_pState;
    s.fd.Reset();
    if (!m_csTemp.empty() && s.dir) ::unlinkat(s.dir.get(), m_csTemp.c_str(), 0);
    m_csTemp.clear();
}

bool SafeFileWriter::Open(const char *path, const FileIdentity *expected) {
    m_mode = kNone;
    m_bFailed = true;
    State &s = *m_pState;
    if (path == nullptr || *path == '\0') return false;

    // Find the file: follow links from the path, each checked in its folder.
    std::string current = path, folder;
    bool found = false;
    for (int hop = 0; hop < 40 && !found; ++hop) {
        if (!SplitPath(current, folder, s.base)) return false;
        s.dir = OpenFolder(folder);
        if (!s.dir) return false;
        struct stat st;
        if (::fstatat(s.dir.get(), s.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return false;
            s.bExists = false;
            found = true;
        } else if (S_ISLNK(st.st_mode)) {
            if (!MayFollow(s.dir.get(), st)) return false;
            char link[4096];
            ssize_t n = ::readlinkat(s.dir.get(), s.base.c_str(), link, sizeof link);
            if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return false;
            std::string next(link, static_cast<std::size_t>(n));
            if (next[0] != '/') next.insert(0, folder + "/");
            current = std::move(next);
        } else {
            s.bExists = true;
            s.target = st;
            found = true;
        }
    }
    if (!found) return false;  // a loop of links
    m_csTarget = folder + "/" + s.base;

    if (expected != nullptr && expected->bExists != s.bExists) return false;
    if (s.bExists) {
        // Only a regular file the process may write is ever replaced, and
        // never one whose bits say nobody may write it, even as root.
        if (!S_ISREG(s.target.st_mode) || (s.target.st_mode & 0222) == 0) return false;
        s.old.Reset(::openat(s.dir.get(), s.base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (!s.old || ::fstat(s.old.get(), &st) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, s.target)) return false;
        s.target = st;
        if (expected != nullptr && IdentityOf(st) != *expected) return false;  // changed since it was read
        if (::faccessat(s.dir.get(), s.base.c_str(), W_OK, AT_EACCESS) != 0) return false;
    }

    struct rlimit lim;
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        s.limit = static_cast<uint64_t>(lim.rlim_cur);

    m_bFailed = false;
    // A rename would cut this name off from the file's other links.
    if (s.bExists && s.target.st_nlink > 1) {
        m_mode = kInPlace;
        return true;
    }

    // A new file gets what the umask gives, as fopen would; a replacement
    // starts private and takes the target's bits below.
    const mode_t mode = s.bExists ? 0600 : 0666;
    // Unnamed until Commit, so that a crash leaves nothing behind; naming it
    // needs CAP_DAC_READ_SEARCH or /proc.
    if (::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0) {
        s.fd.Reset(::openat(s.dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        s.bUnnamed = static_cast<bool>(s.fd);
    }
    for (int attempt = 0; attempt < 100 && !s.fd; ++attempt) {
        std::string temp = TempName(".veltplg-", "");
        s.fd.Reset(::openat(s.dir.get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (s.fd) {
            m_csTemp = std::move(temp);
        } else if (errno != EEXIST) {
            if (s.bExists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
                m_mode = kInPlace;  // the folder is closed to new files
                return true;
            }
            m_bFailed = true;
            return false;
        }
    }
    if (!s.fd) {
        m_bFailed = true;
        return false;
    }

    if (s.bExists) {
        struct stat mine;
        if (::fstat(s.fd.get(), &mine) != 0) {
            Discard();
            m_bFailed = true;
            return false;
        }
        bool kept = true;
        if (mine.st_uid != s.target.st_uid || mine.st_gid != s.target.st_gid) {
            uid_t uid = mine.st_uid != s.target.st_uid ? s.target.st_uid : static_cast<uid_t>(-1);
            gid_t gid = mine.st_gid != s.target.st_gid ? s.target.st_gid : static_cast<gid_t>(-1);
            kept = ::fchown(s.fd.get(), uid, gid) == 0;
        }
        // A new file that cannot carry the owner, an ACL or another extended
        // attribute of the target would lose it: write in place instead.
        if (!kept || !CopyAttributes(s.old.get(), s.fd.get())) {
            Discard();
            m_mode = kInPlace;
            return true;
        }
        // After fchown, which clears set-id bits, and after the ACL, whose
        // mask the group bits are.
        if (::fchmod(s.fd.get(), s.target.st_mode & 07777) != 0) {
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
    State &s = *m_pState;
    // Past the file size limit the kernel would kill the host (SIGXFSZ).
    if (m_csText.size() > s.limit - s.written ||
        !WriteAll(s.fd.get(), m_csText.data(), m_csText.size(), static_cast<off_t>(s.written)))
        m_bFailed = true;
    s.written += m_csText.size();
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
        bool ok = Flush() && ::fsync(s.fd.get()) == 0;
        // The new file gets its name only now.
        for (int attempt = 0; ok && s.bUnnamed && attempt < 100; ++attempt) {
            std::string temp = TempName(".veltplg-", "");
            int rc = ::linkat(s.fd.get(), "", s.dir.get(), temp.c_str(), AT_EMPTY_PATH);
            if (rc != 0 && errno != EEXIST) {
                char proc[64];
                std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", s.fd.get());
                rc = ::linkat(AT_FDCWD, proc, s.dir.get(), temp.c_str(), AT_SYMLINK_FOLLOW);
            }
            if (rc == 0) {
                m_csTemp = std::move(temp);
                s.bUnnamed = false;
            } else if (errno != EEXIST) {
                ok = false;
            }
        }
        ok = ok && !s.bUnnamed && StillTheSame(s.dir.get(), s.base, s.bExists, s.target);
        if (ok) {
            int rc = s.bExists ? ::renameat(s.dir.get(), m_csTemp.c_str(), s.dir.get(), s.base.c_str())
                               : ::renameat2(s.dir.get(), m_csTemp.c_str(), s.dir.get(), s.base.c_str(),
                                             RENAME_NOREPLACE);
            if (rc != 0 && !s.bExists && errno == EINVAL)  // no RENAME_NOREPLACE on this file system
                rc = ::renameat(s.dir.get(), m_csTemp.c_str(), s.dir.get(), s.base.c_str());
            if (rc != 0 && s.bExists && (errno == EBUSY || errno == EXDEV)) {
                // A mount point, such as one bind-mounted file: only an
                // in-place write reaches it.
                ok = ReadAll(s.fd.get(), m_csText, static_cast<std::size_t>(s.written));
                Discard();
                if (!ok) {
                    m_bFailed = true;
                    return false;
                }
                m_mode = kInPlace;
                return Commit();
            }
            ok = rc == 0;
        }
        if (!ok) {
            m_bFailed = true;
            Discard();
            return false;
        }
        m_csTemp.clear();
        s.fd.Reset();
        // The rename itself reaches the disk with the folder.
        ::fsync(s.dir.get());
        return true;
    }

    // In place: nothing is written until the file is known to have room
    // and its old content is safe in a backup.
    const auto size = static_cast<uint64_t>(m_csText.size());
    const auto oldSize = static_cast<uint64_t>(s.target.st_size);
    m_bFailed = true;
    if (size > s.limit || oldSize > s.limit) return false;
    UniqueFd out(::openat(s.dir.get(), s.base.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now;
    if (!out || ::fstat(out.get(), &now) != 0 || !S_ISREG(now.st_mode) ||
        IdentityOf(now) != IdentityOf(s.target))
        return false;
    if (size > oldSize && ::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return false;  // no room: the file is still untouched

    std::string backup;
    for (int attempt = 0; attempt < 100 && backup.empty(); ++attempt) {
        std::string name = TempName(("." + s.base + ".").c_str(), ".veltplg-old");
        if (name.size() > 255) name = TempName(".veltplg-", ".old");
        UniqueFd b(::openat(s.dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!b) {
            if (errno == EEXIST) continue;
            // A folder that takes no new file gets no backup.
            if (errno == EACCES || errno == EPERM || errno == EROFS) break;
            return false;
        }
        std::string content;
        bool ok = ReadAll(s.old.get(), content, static_cast<std::size_t>(oldSize)) &&
                  WriteAll(b.get(), content.data(), content.size(), 0) && ::fsync(b.get()) == 0 &&
                  ::fsync(s.dir.get()) == 0;
        if (!ok) {
            ::unlinkat(s.dir.get(), name.c_str(), 0);
            return false;
        }
        backup = std::move(name);
    }

    bool ok = WriteAll(out.get(), m_csText.data(), m_csText.size(), 0) &&
              ::ftruncate(out.get(), static_cast<off_t>(size)) == 0 && ::fsync(out.get()) == 0;
    ok = ::close(out.Release()) == 0 && ok;
    // A write that failed half way keeps the backup: it is the old content.
    if (ok && !backup.empty()) {
        ::unlinkat(s.dir.get(), backup.c_str(), 0);
        ::fsync(s.dir.get());
    }
    m_bFailed = !ok;
    return ok;
}

}  // namespace velt::platform
