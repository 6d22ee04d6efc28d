// Finding the file a save replaces (its links followed, each checked in its
// folder) and checking it is the file that was read, up to the replace.
#include "platform/posix/SaveState.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velt::platform {

namespace {

// A folder relative to at (or absolute). One that may be searched but not
// listed can still be saved in; only its fsync is lost.
UniqueFd OpenFolder(int at, const std::string &folder) {
    UniqueFd dir(::openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir && errno == EACCES) dir.Reset(::openat(at, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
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

}  // namespace

// A folder's fsync; one opened only to be searched (O_PATH) has none.
bool SyncFolder(int dir) { return ::fsync(dir) == 0 || errno == EBADF; }

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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
    if (::fstatat(dir.get(), base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return !bExists && errno == ENOENT;
    return bExists && Unchanged(now);
}

}  // namespace velt::platform
