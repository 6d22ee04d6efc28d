// Saving without ever leaving a half-written file, on POSIX: a new file in
// the target's folder renamed over it, or, where a rename cannot keep what
// the target is (hard links, owner, attributes, a locked folder, a mount
// point), the whole text written over it in place behind a synced backup.
// Every step works relative to the target's open folder, and the target is
// checked to be the file that was read right before it is replaced.
#include "platform/SafeSave.h"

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
    UniqueFd fd;            // REPLACE: the new file
    bool bUnnamed = false;  // the new file has no name yet (O_TMPFILE)
    std::string csTemp;     // REPLACE: the new file's name, once it has one
    uint64_t limit = UINT64_MAX;  // the process's file size limit
    uint64_t written = 0;   // bytes in the new file so far
    uint64_t flushing = 0;  // bytes before this are on their way to the disk

    // The steps of a save, each a few system calls.
    bool FindTarget(const char *path);
    bool ReadLink(const std::string &folder, std::string &next) const;
    bool CheckTarget(const FileIdentity *expected);
    void ReadSizeLimit();
    enum class NewFile { OPEN, FOLDER_CLOSED, FAILED };
    NewFile CreateNew();
    enum class Kept { ALL, NOT_ALL, FAILED };
    Kept KeepOwnerAndBits();
    bool NameNewFile();
    bool StillTheSame() const;
    int RenameOverTarget() const;
    UniqueFd OpenForInPlace(uint64_t size) const;
    bool BackUpOld(std::string &backup) const;
    bool CopyOldTo(int to) const;
    void DropNew();
};

namespace {

// How much new text waits before its writeback is started.
constexpr uint64_t WRITEBACK_STEP = uint64_t{1} << 21;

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

// The names of fd's extended attributes, each NUL-terminated, into out.
bool ListAttributes(int fd, std::string &out) {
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
}

// Calls f on each name of such a list while it says true.
template <class F>
bool EachName(const std::string &list, F &&f) {
    for (std::size_t at = 0; at < list.size();) {
        const char *name = list.c_str() + at;
        at += std::strlen(name) + 1;
        if (!f(name)) return false;
    }
    return true;
}

// Gives the attribute name of `from` to `to`; true too when it went meanwhile.
bool CopyAttribute(int from, int to, const char *name) {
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
}

// Gives `to` exactly the extended attributes of `from` (POSIX ACLs are
// two of them). False when one cannot be given.
bool CopyAttributes(int from, int to) {
    std::string have, want;
    if (!ListAttributes(from, want) || !ListAttributes(to, have)) return false;
    // What the new file got from its folder (a default ACL) and the target
    // lacks goes first.
    const bool cleared = EachName(have, [&](const char *name) {
        bool wanted = !EachName(want, [&](const char *w) { return std::strcmp(w, name) != 0; });
        return wanted || ::fremovexattr(to, name) == 0 || errno == ENODATA;
    });
    return cleared && EachName(want, [&](const char *name) { return CopyAttribute(from, to, name); });
}

}  // namespace

// Finds the file path leads to: links are followed from the path, each
// checked in its folder. Leaves dir, base, bExists and target set.
bool SafeFileWriter::State::FindTarget(const char *path) {
    std::string current = path, folder;
    for (int hop = 0; hop < 40; ++hop) {
        if (!SplitPath(current, folder, base)) return false;
        dir = OpenFolder(folder);
        if (!dir) return false;
        struct stat st;
        if (::fstatat(dir.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            bExists = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(st.st_mode)) {
            bExists = true;
            target = st;
            return true;
        }
        if (!MayFollow(dir.get(), st) || !ReadLink(folder, current)) return false;
    }
    return false;  // a loop of links
}

// Where the link base in folder leads.
bool SafeFileWriter::State::ReadLink(const std::string &folder, std::string &next) const {
    char link[4096];
    ssize_t n = ::readlinkat(dir.get(), base.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return false;
    next.assign(link, static_cast<std::size_t>(n));
    if (next[0] != '/') next.insert(0, folder + "/");
    return true;
}

// The target is the file expected (or still nothing), and one that may be
// written. Leaves old open on it.
bool SafeFileWriter::State::CheckTarget(const FileIdentity *expected) {
    if (expected != nullptr && expected->bExists != bExists) return false;
    if (!bExists) return true;
    // Only a regular file the process may write is ever replaced, and never
    // one whose bits say nobody may write it, even as root.
    if (!S_ISREG(target.st_mode) || (target.st_mode & 0222) == 0) return false;
    old.Reset(::openat(dir.get(), base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!old || ::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, target)) return false;
    target = st;
    if (expected != nullptr && IdentityOf(st) != *expected) return false;  // changed since it was read
    return ::faccessat(dir.get(), base.c_str(), W_OK, AT_EACCESS) == 0;
}

void SafeFileWriter::State::ReadSizeLimit() {
    struct rlimit lim;
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        limit = static_cast<uint64_t>(lim.rlim_cur);
}

// The new file beside the target, open in fd.
SafeFileWriter::State::NewFile SafeFileWriter::State::CreateNew() {
    // A new file gets what the umask gives, as fopen would; a replacement
    // starts private and takes the target's bits later.
    const mode_t mode = bExists ? 0600 : 0666;
    // Unnamed until Commit, so that a crash leaves nothing behind; naming it
    // needs CAP_DAC_READ_SEARCH or /proc.
    if (::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0) {
        fd.Reset(::openat(dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        bUnnamed = static_cast<bool>(fd);
        if (fd) return NewFile::OPEN;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TempName(".veltplg-", "");
        fd.Reset(::openat(dir.get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd) {
            csTemp = std::move(temp);
            return NewFile::OPEN;
        }
        if (errno == EACCES || errno == EPERM || errno == EROFS) return NewFile::FOLDER_CLOSED;
        if (errno != EEXIST) return NewFile::FAILED;
    }
    return NewFile::FAILED;
}

// Gives the new file the target's owner, extended attributes and bits.
SafeFileWriter::State::Kept SafeFileWriter::State::KeepOwnerAndBits() {
    struct stat mine;
    if (::fstat(fd.get(), &mine) != 0) return Kept::FAILED;
    bool kept = true;
    if (mine.st_uid != target.st_uid || mine.st_gid != target.st_gid) {
        uid_t uid = mine.st_uid != target.st_uid ? target.st_uid : static_cast<uid_t>(-1);
        gid_t gid = mine.st_gid != target.st_gid ? target.st_gid : static_cast<gid_t>(-1);
        kept = ::fchown(fd.get(), uid, gid) == 0;
    }
    // A new file that cannot carry the owner, an ACL or another extended
    // attribute of the target would lose it.
    if (!kept || !CopyAttributes(old.get(), fd.get())) return Kept::NOT_ALL;
    // After fchown, which clears set-id bits, and after the ACL, whose
    // mask the group bits are.
    return ::fchmod(fd.get(), target.st_mode & 07777) == 0 ? Kept::ALL : Kept::FAILED;
}

// An unnamed new file gets its name only right before the rename.
bool SafeFileWriter::State::NameNewFile() {
    for (int attempt = 0; bUnnamed && attempt < 100; ++attempt) {
        std::string temp = TempName(".veltplg-", "");
        int rc = ::linkat(fd.get(), "", dir.get(), temp.c_str(), AT_EMPTY_PATH);
        if (rc != 0 && errno != EEXIST) {
            char proc[64];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd.get());
            rc = ::linkat(AT_FDCWD, proc, dir.get(), temp.c_str(), AT_SYMLINK_FOLLOW);
        }
        if (rc == 0) {
            csTemp = std::move(temp);
            bUnnamed = false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return !bUnnamed;
}

// Right before the target is replaced: it is still the file examined at
// Open, unchanged, or still nothing.
bool SafeFileWriter::State::StillTheSame() const {
    struct stat now;
    if (::fstatat(dir.get(), base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return !bExists && errno == ENOENT;
    return bExists && S_ISREG(now.st_mode) && IdentityOf(now) == IdentityOf(target);
}

// 0, or -1 with errno.
int SafeFileWriter::State::RenameOverTarget() const {
    const int d = dir.get();
    if (bExists) return ::renameat(d, csTemp.c_str(), d, base.c_str());
    // Never over a file that appeared meanwhile.
    int rc = ::renameat2(d, csTemp.c_str(), d, base.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL)  // no RENAME_NOREPLACE on this file system
        rc = ::renameat(d, csTemp.c_str(), d, base.c_str());
    return rc;
}

// The target open for an in-place write of size bytes, once it is known to
// be the same file and to have room; nothing is written to it yet.
UniqueFd SafeFileWriter::State::OpenForInPlace(uint64_t size) const {
    const auto oldSize = static_cast<uint64_t>(target.st_size);
    if (size > limit || oldSize > limit) return UniqueFd();
    UniqueFd out(::openat(dir.get(), base.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now;
    if (!out || ::fstat(out.get(), &now) != 0 || !S_ISREG(now.st_mode) || IdentityOf(now) != IdentityOf(target))
        return UniqueFd();
    if (size > oldSize && ::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return UniqueFd();  // no room: the file is still untouched
    return out;
}

// A synced copy of the target's old content beside it, named in backup;
// backup stays empty where the folder takes no new file.
bool SafeFileWriter::State::BackUpOld(std::string &backup) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TempName(("." + base + ".").c_str(), ".veltplg-old");
        if (name.size() > 255) name = TempName(".veltplg-", ".old");
        UniqueFd b(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!b && errno == EEXIST) continue;
        if (!b) return errno == EACCES || errno == EPERM || errno == EROFS;
        if (!CopyOldTo(b.get())) {
            ::unlinkat(dir.get(), name.c_str(), 0);
            return false;
        }
        backup = std::move(name);
        return true;
    }
    return true;
}

bool SafeFileWriter::State::CopyOldTo(int to) const {
    std::string content;
    return ReadAll(old.get(), content, static_cast<std::size_t>(target.st_size)) &&
           WriteAll(to, content.data(), content.size(), 0) && ::fsync(to) == 0 && ::fsync(dir.get()) == 0;
}

void SafeFileWriter::State::DropNew() {
    fd.Reset();
    if (!csTemp.empty() && dir) ::unlinkat(dir.get(), csTemp.c_str(), 0);
    csTemp.clear();
}

// --- The writer's platform operations ---------------------------------------

SafeFileWriter::State *SafeFileWriter::NewState() { return new State; }

void SafeFileWriter::FreeState::operator()(State *s) const noexcept { delete s; }

SafeFileWriter::Mode SafeFileWriter::OpenTarget(const char *path, const FileIdentity *expected) {
    State &s = *m_pState;
    if (!s.FindTarget(path) || !s.CheckTarget(expected)) return Mode::NONE;
    s.ReadSizeLimit();
    // A rename would cut this name off from the file's other links.
    if (s.bExists && s.target.st_nlink > 1) return Mode::IN_PLACE;
    switch (s.CreateNew()) {
    case State::NewFile::OPEN:
        break;
    case State::NewFile::FOLDER_CLOSED:
        return s.bExists ? Mode::IN_PLACE : Mode::NONE;
    case State::NewFile::FAILED:
        return Mode::NONE;
    }
    if (!s.bExists) return Mode::REPLACE;
    switch (s.KeepOwnerAndBits()) {
    case State::Kept::ALL:
        return Mode::REPLACE;
    case State::Kept::NOT_ALL:  // what a new file cannot carry an in-place write keeps
        s.DropNew();
        return Mode::IN_PLACE;
    case State::Kept::FAILED:
        break;
    }
    return Mode::NONE;
}

bool SafeFileWriter::AppendToNew(const char *data, std::size_t size) {
    State &s = *m_pState;
    // Past the file size limit the kernel would kill the host (SIGXFSZ).
    const bool ok = size <= s.limit - s.written && WriteAll(s.fd.get(), data, size, static_cast<off_t>(s.written));
    s.written += size;
    // The disk starts on what is written while the rest is being rendered,
    // so that the fsync before the rename has less left to wait for. Only a
    // start: that fsync still makes the whole file durable.
    if (ok && s.written - s.flushing >= WRITEBACK_STEP) {
        ::sync_file_range(s.fd.get(), static_cast<off_t>(s.flushing), static_cast<off_t>(s.written - s.flushing),
                          SYNC_FILE_RANGE_WRITE);
        s.flushing = s.written;
    }
    return ok;
}

SafeFileWriter::Mode SafeFileWriter::ReplaceTarget() {
    State &s = *m_pState;
    if (::fsync(s.fd.get()) != 0 || !s.NameNewFile() || !s.StillTheSame()) return Mode::NONE;
    if (s.RenameOverTarget() != 0) {
        // A mount point, such as one bind-mounted file: only an in-place
        // write reaches it.
        if (!s.bExists || (errno != EBUSY && errno != EXDEV)) return Mode::NONE;
        const bool read = ReadAll(s.fd.get(), m_csText, static_cast<std::size_t>(s.written));
        s.DropNew();
        return read ? Mode::IN_PLACE : Mode::NONE;
    }
    s.csTemp.clear();
    s.fd.Reset();
    // The rename itself reaches the disk with the folder.
    ::fsync(s.dir.get());
    return Mode::REPLACE;
}

// Nothing is written until the file is known to have room and its old
// content is safe in a backup.
bool SafeFileWriter::WriteInPlace() {
    State &s = *m_pState;
    UniqueFd out = s.OpenForInPlace(static_cast<uint64_t>(m_csText.size()));
    std::string backup;
    if (!out || !s.BackUpOld(backup)) return false;
    bool ok = WriteAll(out.get(), m_csText.data(), m_csText.size(), 0) &&
              ::ftruncate(out.get(), static_cast<off_t>(m_csText.size())) == 0 && ::fsync(out.get()) == 0;
    ok = ::close(out.Release()) == 0 && ok;
    // A write that failed half way keeps the backup: it is the old content.
    if (ok && !backup.empty()) {
        ::unlinkat(s.dir.get(), backup.c_str(), 0);
        ::fsync(s.dir.get());
    }
    return ok;
}

void SafeFileWriter::DropNew() { m_pState->DropNew(); }

}  // namespace velt::platform
