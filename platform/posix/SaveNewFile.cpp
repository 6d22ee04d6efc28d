// The new file beside the target: made unnamed where it can be, else under
// a name of its own, locked while it is written, named before the rename.
#include "platform/posix/SaveState.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

namespace velt::platform {

namespace {

std::string TempName() {
    char name[64];
    std::snprintf(name, sizeof name, "%s%016llx", TEMP_PREFIX, static_cast<unsigned long long>(RandomBits()));
    return name;
}

}  // namespace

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

void SafeFileWriter::State::DropNew() {
    fd.Reset();
    if (!csTemp.empty() && dir) ::unlinkat(dir.get(), csTemp.c_str(), 0);
    csTemp.clear();
}

}  // namespace velt::platform
