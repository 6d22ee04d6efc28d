// What a save gives back: the target's owner, extended attributes (ACLs
// among them) and bits on the new file, and what the kernel takes from a
// file that is written.
#include "platform/posix/SaveState.h"

#include <cerrno>
#include <cstring>

#include <sys/xattr.h>
#include <unistd.h>

namespace velt::platform {

namespace {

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

}  // namespace velt::platform
