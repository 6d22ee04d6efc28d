// Saving on POSIX: a new file in the target's folder renamed over it, or,
// where a rename cannot keep what the target is (hard links, owner,
// attributes, a locked folder, a mount point), the text copied over it in
// place behind a synced backup (none where the folder takes no new file). Every
// step works relative to the target's open folder, and the target is
// checked to be the file that was read right before it is replaced.
#include "platform/SafeSave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/ContentHash.h"
#include "platform/LeftoverBackups.h"
#include "platform/posix/Files.h"

namespace velt::platform {

struct SafeFileWriter::State {
    UniqueFd dir;           // the target's folder
    std::string base;       // the target's name in it
    bool bExists = false;   // a file is there
    struct stat target {};  // that file, as examined at Open
    UniqueFd old;           // that file, open for reading
    std::string caps;       // its security.capability, which every write removes
    const uint64_t *contentHash = nullptr;  // of what it must still hold, where its stamps cannot tell
    UniqueFd fd;            // REPLACE: the new file
    bool bUnnamed = false;  // the new file has no name yet (O_TMPFILE)
    bool bInPlace = false;  // REPLACE: the new file's text goes over the target in place
    std::string csTemp;     // REPLACE: the new file's name, once it has one
    uint64_t limit = UINT64_MAX;  // the process's file size limit
    uint64_t written = 0;   // bytes in the new file so far
    uint64_t flushing = 0;  // bytes before this are on their way to the disk

    // The steps of a save, each a few system calls.
    bool FindTarget(const char *path, const HeldFolder *held);
    bool ReadLink(std::string &next) const;
    bool CheckTarget(const FileIdentity *expected);
    void ReadSizeLimit();
    enum class NewFile { OPEN, FOLDER_CLOSED, FAILED };
    NewFile CreateNew();
    bool LockAsOurs(const std::string &name) const;
    void RemoveStaleTemps() const;
    enum class Kept { ALL, NOT_ALL, FAILED };
    Kept KeepOwnerAndBits();
    void KeepWhatWritingTook(int to) const;
    bool NameNewFile();
    bool Unchanged(const struct stat &now) const;
    bool StillTheSame() const;
    int RenameOverTarget() const;
    UniqueFd OpenForInPlace(uint64_t size) const;
    bool BackUpOld(std::string &backup) const;
    void ShareBackup(int to) const;
    bool PutBack(int out, const std::string &backup) const;
    bool WriteOver(const std::string *text);
    void DropNew();
};

namespace {

// How much new text waits before its writeback is started.
constexpr uint64_t WRITEBACK_STEP = uint64_t{1} << 21;
// The piece in which a file is copied or compared where the kernel does
// not copy it itself: memory stays this small whatever the file's size.
constexpr std::size_t PIECE = std::size_t{1} << 20;
constexpr const char *CAPABILITY = "security.capability";
constexpr const char *ACCESS_ACL = "system.posix_acl_access";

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

// Up to size bytes at offset at of fd into p; how many there were, or -1.
ssize_t ReadSome(int fd, char *p, std::size_t size, off_t at) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, p + got, size - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// The first size bytes of from to the start of to: by the kernel where it
// can, else in pieces.
bool CopyRange(int from, int to, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        auto in = static_cast<off64_t>(done), out = static_cast<off64_t>(done);
        ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(size - done), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint64_t>(n);
    }
    if (done == size) return true;
    std::unique_ptr<char[]> piece(new char[PIECE]);
    while (done < size) {
        const std::size_t want = size - done < PIECE ? static_cast<std::size_t>(size - done) : PIECE;
        ssize_t n = ReadSome(from, piece.get(), want, static_cast<off_t>(done));
        if (n != static_cast<ssize_t>(want) || !WriteAll(to, piece.get(), want, static_cast<off_t>(done)))
            return false;
        done += want;
    }
    return true;
}

// The ContentHash of the size bytes fd holds, and whether it held exactly
// that many.
bool HashOf(int fd, uint64_t size, uint64_t &hash) {
    std::unique_ptr<char[]> piece(new char[PIECE + 1]);
    ContentHash h;
    uint64_t at = 0;
    for (;;) {
        // One byte more than is left: a file that grew says so.
        const std::size_t want = size - at < PIECE ? static_cast<std::size_t>(size - at) + 1 : PIECE;
        ssize_t n = ReadSome(fd, piece.get(), want, static_cast<off_t>(at));
        if (n < 0 || static_cast<uint64_t>(n) > size - at) return false;
        h.Add(piece.get(), static_cast<std::size_t>(n));
        at += static_cast<uint64_t>(n);
        if (static_cast<std::size_t>(n) < want) break;
    }
    hash = h.Value();
    return at == size;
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

// A new file's name while it is written: ".veltplg-" and 16 hex digits.
constexpr char TEMP_PREFIX[] = ".veltplg-";
constexpr std::size_t TEMP_PREFIX_LEN = sizeof TEMP_PREFIX - 1, TEMP_DIGITS = 16;

std::string TempName() {
    char name[64];
    std::snprintf(name, sizeof name, "%s%016llx", TEMP_PREFIX, static_cast<unsigned long long>(RandomBits()));
    return name;
}

bool IsTempName(const char *name) {
    if (std::strncmp(name, TEMP_PREFIX, TEMP_PREFIX_LEN) != 0) return false;
    const char *digits = name + TEMP_PREFIX_LEN;
    for (std::size_t i = 0; i < TEMP_DIGITS; ++i)
        if (!((digits[i] >= '0' && digits[i] <= '9') || (digits[i] >= 'a' && digits[i] <= 'f'))) return false;
    return digits[TEMP_DIGITS] == '\0';
}

// A folder relative to at (or absolute). One that may be searched but not
// listed can still be saved in; only its fsync is lost.
UniqueFd OpenFolder(int at, const std::string &folder) {
    UniqueFd dir(::openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir && errno == EACCES) dir.Reset(::openat(at, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return dir;
}

// A folder's fsync; one opened only to be searched (O_PATH) has none.
bool SyncFolder(int dir) { return ::fsync(dir) == 0 || errno == EBADF; }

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

// Finds the file path leads to, from the held folder where there is one:
// links are followed, each checked in its folder. Leaves dir, base,
// bExists and target set.
bool SafeFileWriter::State::FindTarget(const char *path, const HeldFolder *held) {
    std::string folder, link;
    if (!SplitPath(path, folder, base)) return false;
    const bool fromHeld = held != nullptr && held->Held();
    dir = fromHeld ? OpenFolder(held->Fd(), ".") : OpenFolder(AT_FDCWD, folder);
    if (!dir) return false;
    for (int hop = 0; hop < 40; ++hop) {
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
        // Where nothing at all had the name at the load, a link there now
        // was put there since: it would lead the new file where the
        // document never looked.
        if (hop == 0 && fromHeld && held->NameWasFree()) return false;
        if (!MayFollow(dir.get(), st) || !ReadLink(link) || !SplitPath(link, folder, base)) return false;
        UniqueFd next = OpenFolder(dir.get(), folder);  // a relative link starts in the link's folder
        if (!next) return false;
        dir = std::move(next);
    }
    return false;  // a loop of links
}

// Where the link base in dir leads.
bool SafeFileWriter::State::ReadLink(std::string &next) const {
    char link[4096];
    ssize_t n = ::readlinkat(dir.get(), base.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return false;
    next.assign(link, static_cast<std::size_t>(n));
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
    char value[64];
    const ssize_t n = ::fgetxattr(old.get(), CAPABILITY, value, sizeof value);
    if (n > 0) caps.assign(value, static_cast<std::size_t>(n));
    return ::faccessat(dir.get(), base.c_str(), W_OK, AT_EACCESS) == 0;
}

void SafeFileWriter::State::ReadSizeLimit() {
    struct rlimit lim;
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        limit = static_cast<uint64_t>(lim.rlim_cur);
}

// The new file beside the target, open in fd and locked (flock) for as long
// as it is: a file of ours that nobody holds is a crashed save's.
SafeFileWriter::State::NewFile SafeFileWriter::State::CreateNew() {
    // A new file gets what the umask gives, as fopen would; a replacement
    // starts private and takes the target's bits later.
    const mode_t mode = bExists ? 0600 : 0666;
    // Unnamed until Commit, so that a crash leaves nothing behind; naming it
    // needs CAP_DAC_READ_SEARCH or /proc.
    if (::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0) {
        fd.Reset(::openat(dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        bUnnamed = static_cast<bool>(fd);
        if (fd) {
            ::flock(fd.get(), LOCK_EX | LOCK_NB);  // nobody else can have it yet
            return NewFile::OPEN;
        }
    }
    // A named file instead, which a crash leaves behind: so the ones that
    // earlier crashes left go first.
    RemoveStaleTemps();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TempName();
        fd.Reset(::openat(dir.get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd) {
            if (!LockAsOurs(temp)) continue;
            csTemp = std::move(temp);
            return NewFile::OPEN;
        }
        if (errno == EACCES || errno == EPERM || errno == EROFS) return NewFile::FOLDER_CLOSED;
        if (errno != EEXIST) return NewFile::FAILED;
    }
    fd.Reset();
    return NewFile::FAILED;
}

// The named new file just made is locked, and still has its name: another
// save clearing stale files may have taken it in the moment before the lock
// (then it is gone, or about to be, and another name is tried). Where the
// file system has no locks, no save can take it either.
bool SafeFileWriter::State::LockAsOurs(const std::string &name) const {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    struct stat mine, there;
    return ::fstat(fd.get(), &mine) == 0 &&
           ::fstatat(dir.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, there);
}

// Removes the new files that crashed saves of this user left in the folder:
// only names of the new file's pattern, only regular files of this user
// with one link, and only ones whose lock can be taken (a live save holds
// its own). A backup is never one of them.
void SafeFileWriter::State::RemoveStaleTemps() const {
    const int listing = ::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR *folder = ::fdopendir(listing);
    if (folder == nullptr) {
        ::close(listing);
        return;
    }
    while (const dirent *entry = ::readdir(folder)) {
        if (!IsTempName(entry->d_name)) continue;
        UniqueFd temp(
            ::openat(dir.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st, there;
        if (!temp || ::fstat(temp.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            st.st_nlink != 1 || ::flock(temp.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat(dir.get(), entry->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, there))
            ::unlinkat(dir.get(), entry->d_name, 0);
    }
    ::closedir(folder);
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

// Once the last byte is written: what the kernel takes from a file that is
// written goes back. It removes security.capability at every write, and
// set-user-ID and set-group-ID at a write by a process without CAP_FSETID.
// A process that may not set them (one that does not own the file; one
// without CAP_SETFCAP for the capability) loses them, as a write of its
// own would.
void SafeFileWriter::State::KeepWhatWritingTook(int to) const {
    if (!caps.empty()) ::fsetxattr(to, CAPABILITY, caps.data(), caps.size(), 0);
    struct stat now;
    if ((target.st_mode & (S_ISUID | S_ISGID)) != 0 && ::fstat(to, &now) == 0 &&
        (now.st_mode & 07777) != (target.st_mode & 07777))
        ::fchmod(to, target.st_mode & 07777);
}

// An unnamed new file gets its name only right before the rename.
bool SafeFileWriter::State::NameNewFile() {
    for (int attempt = 0; bUnnamed && attempt < 100; ++attempt) {
        std::string temp = TempName();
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

// now (the target as it is) is the file examined at Open, unchanged: the
// same identity, and, where the stamps could not tell at the load, still
// the bytes read.
bool SafeFileWriter::State::Unchanged(const struct stat &now) const {
    uint64_t hash = 0;
    return S_ISREG(now.st_mode) && IdentityOf(now) == IdentityOf(target) &&
           (contentHash == nullptr ||
            (HashOf(old.get(), static_cast<uint64_t>(now.st_size), hash) && hash == *contentHash));
}

// Right before the target is replaced: it is still the file examined at
// Open, unchanged, or still nothing.
bool SafeFileWriter::State::StillTheSame() const {
    struct stat now;
    if (::fstatat(dir.get(), base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return !bExists && errno == ENOENT;
    return bExists && Unchanged(now);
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
// be the same file and within the file size limit; nothing is written yet.
UniqueFd SafeFileWriter::State::OpenForInPlace(uint64_t size) const {
    const auto oldSize = static_cast<uint64_t>(target.st_size);
    if (size > limit || oldSize > limit) return UniqueFd();
    UniqueFd out(::openat(dir.get(), base.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now;
    if (!out || ::fstat(out.get(), &now) != 0 || !S_ISREG(now.st_mode) || IdentityOf(now) != IdentityOf(target))
        return UniqueFd();
    return out;
}

// A synced copy of the target's old content beside it, named in backup
// (see LeftoverBackups.h); backup stays empty where the folder takes no
// new file. A name already taken is left alone: no save removes a backup
// it did not make.
bool SafeFileWriter::State::BackUpOld(std::string &backup) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name =
            BackupName(base, attempt == 0 ? static_cast<uint64_t>(target.st_ino) : RandomBits());
        UniqueFd b(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!b && errno == EEXIST) continue;
        if (!b) return errno == EACCES || errno == EPERM || errno == EROFS;
        if (!CopyRange(old.get(), b.get(), static_cast<uint64_t>(target.st_size))) {
            ::unlinkat(dir.get(), name.c_str(), 0);
            return false;
        }
        ShareBackup(b.get());
        if (::fsync(b.get()) != 0 || !SyncFolder(dir.get())) {
            ::unlinkat(dir.get(), name.c_str(), 0);
            return false;
        }
        backup = std::move(name);
        return true;
    }
    return false;
}

// The backup may be read by whoever may read the target: it takes the
// target's owner, group, permission bits (no set-ID bits) and ACL, as far
// as the process may give them. What it cannot give narrows the bits: a
// backup of another owner keeps the owner's bits for the process alone
// (rw), one of another group or without the target's ACL none for the group.
void SafeFileWriter::State::ShareBackup(int to) const {
    bool group = ::fchown(to, target.st_uid, target.st_gid) == 0 ||
                 ::fchown(to, static_cast<uid_t>(-1), target.st_gid) == 0;
    struct stat mine;
    if (::fstat(to, &mine) != 0) return;
    group = group && mine.st_gid == target.st_gid;
    if (::fgetxattr(old.get(), ACCESS_ACL, nullptr, 0) > 0)
        group = CopyAttribute(old.get(), to, ACCESS_ACL) && group;
    mode_t bits = target.st_mode & 0777;
    if (mine.st_uid != target.st_uid) bits = (bits & 0077) | 0600;
    if (!group) bits &= ~static_cast<mode_t>(0070);
    ::fchmod(to, bits);
}

// After a failed in-place write: the old content back from the backup.
bool SafeFileWriter::State::PutBack(int out, const std::string &backup) const {
    UniqueFd b(::openat(dir.get(), backup.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const auto size = static_cast<uint64_t>(target.st_size);
    return b && CopyRange(b.get(), out, size) && ::ftruncate(out, static_cast<off_t>(size)) == 0 &&
           ::fsync(out) == 0;
}

// The text (text, or the new file's when null) over the target in place.
// Nothing is written until the old content is safe in a synced backup, the
// file is checked once more, and room is reserved; a failure after the
// first byte puts the old content back. The backup is removed once the new
// text is on disk, or the old one back; otherwise it stays for the next
// load to report.
bool SafeFileWriter::State::WriteOver(const std::string *text) {
    const uint64_t size = text != nullptr ? text->size() : written;
    UniqueFd out = OpenForInPlace(size);
    std::string backup;
    if (!out || !BackUpOld(backup)) return false;
    struct stat now, there;
    // Right before the first byte: a write by someone else while the backup
    // was made (a slow disk, a network file system) is kept, and so is a
    // file renamed over the name. The room comes after, since reserving it
    // changes the file's stamps.
    bool ok = ::fstat(out.get(), &now) == 0 && Unchanged(now) &&
              ::fstatat(dir.get(), base.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(there, now) &&
              (size <= static_cast<uint64_t>(target.st_size) ||
               ::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ||
               errno == EOPNOTSUPP || errno == ENOSYS);
    if (!ok) {
        if (!backup.empty()) ::unlinkat(dir.get(), backup.c_str(), 0);
        return false;  // the file is still untouched
    }
    ok = (text != nullptr ? WriteAll(out.get(), text->data(), text->size(), 0)
                          : CopyRange(fd.get(), out.get(), size)) &&
         ::ftruncate(out.get(), static_cast<off_t>(size)) == 0;
    if (ok) KeepWhatWritingTook(out.get());
    ok = ok && ::fsync(out.get()) == 0;
    const bool restored = !ok && !backup.empty() && PutBack(out.get(), backup);
    ok = ::close(out.Release()) == 0 && ok;
    if ((ok || restored) && !backup.empty()) {
        ::unlinkat(dir.get(), backup.c_str(), 0);
        SyncFolder(dir.get());
    }
    return ok;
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
    s.contentHash = m_read.contentHash;
    if (!s.FindTarget(path, m_read.folder) || !s.CheckTarget(expected)) return Mode::NONE;
    s.ReadSizeLimit();
    // A rename would cut this name off from the file's other links.
    const bool linked = s.bExists && s.target.st_nlink > 1;
    switch (s.CreateNew()) {
    case State::NewFile::OPEN:
        break;
    case State::NewFile::FOLDER_CLOSED:
        return s.bExists ? Mode::IN_PLACE : Mode::NONE;
    case State::NewFile::FAILED: return linked ? Mode::IN_PLACE : Mode::NONE;
    }
    if (!s.bExists) return Mode::REPLACE;
    // The new file then only holds the text until it goes over the target.
    s.bInPlace = linked;
    if (linked) return Mode::REPLACE;
    switch (s.KeepOwnerAndBits()) {
    case State::Kept::ALL:
        return Mode::REPLACE;
    case State::Kept::NOT_ALL:  // what a new file cannot carry an in-place write keeps
        s.bInPlace = true;
        return Mode::REPLACE;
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
    // start: that fsync still makes the whole file durable. A text that goes
    // over the target in place never needs to reach the disk from here.
    if (ok && !s.bInPlace && s.written - s.flushing >= WRITEBACK_STEP) {
        ::sync_file_range(s.fd.get(), static_cast<off_t>(s.flushing), static_cast<off_t>(s.written - s.flushing),
                          SYNC_FILE_RANGE_WRITE);
        s.flushing = s.written;
    }
    return ok;
}

SafeFileWriter::Mode SafeFileWriter::ReplaceTarget() {
    State &s = *m_pState;
    if (s.bInPlace) {
        const bool ok = s.WriteOver(nullptr);
        s.DropNew();
        return ok ? Mode::REPLACE : Mode::NONE;
    }
    if (s.bExists) s.KeepWhatWritingTook(s.fd.get());
    if (::fsync(s.fd.get()) != 0 || !s.NameNewFile() || !s.StillTheSame()) return Mode::NONE;
    if (s.RenameOverTarget() != 0) {
        // A mount point, such as one bind-mounted file: only an in-place
        // write reaches it.
        if (!s.bExists || (errno != EBUSY && errno != EXDEV)) return Mode::NONE;
        const bool ok = s.WriteOver(nullptr);
        s.DropNew();
        return ok ? Mode::REPLACE : Mode::NONE;
    }
    s.csTemp.clear();
    s.fd.Reset();
    // The rename itself reaches the disk with the folder.
    ::fsync(s.dir.get());
    return Mode::REPLACE;
}

bool SafeFileWriter::WriteInPlace() { return m_pState->WriteOver(&m_csText); }

void SafeFileWriter::DropNew() { m_pState->DropNew(); }

}  // namespace velt::platform
