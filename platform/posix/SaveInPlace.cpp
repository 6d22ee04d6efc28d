// The in-place route: the text copied over the target behind a synced
// backup beside it, and the old content put back when a write fails.
#include "platform/posix/SaveState.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/LeftoverBackups.h"

namespace velt::platform {

// The target open for an in-place write of size bytes, once it is known to
// be the same file and within the file size limit; nothing is written yet.
UniqueFd SafeFileWriter::State::OpenForInPlace(uint64_t size) const {
    const auto oldSize = static_cast<uint64_t>(target.st_size);
    if (size > limit || oldSize > limit) return UniqueFd();
    UniqueFd out(
        ::openat(dir.get(), base.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now;
    if (!out || ::fstat(out.get(), &now) != 0 || !S_ISREG(now.st_mode) ||
        IdentityOf(now) != IdentityOf(target))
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
        UniqueFd b(
            ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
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

}  // namespace velt::platform
