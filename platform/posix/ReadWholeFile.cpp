// Reading a whole file for the loader, on POSIX. Only a regular file is
// opened at all (a folder, FIFO or device is told by stat first), and the
// open itself never waits: a FIFO swapped in after the stat is found by
// fstat on the open descriptor and left alone.
#include "platform/ReadWholeFile.h"

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ContentHash.h"
#include "platform/posix/Files.h"
#include "platform/LoadPath.h"

namespace velt::platform {
namespace {

// The working folder goes into a buffer on the stack: nearly always big
// enough, and not zero-filled first as a string's would be. A small one: a
// frame of 4 KiB reached a page of stack that a new process had not
// touched yet, a page fault in every first load. False, with the path as
// given, when the working folder cannot be told (it was removed, or it
// lies deeper than the system can say).
VELT_LOAD_PATH bool Absolute(const char *path, std::string &out) {
    if (*path == '/' || *path == '\0') {
        out = path;
        return true;
    }
    char onStack[512];
    std::string onHeap;
    const char *cwd = ::getcwd(onStack, sizeof onStack);
    for (std::size_t size = 2 * sizeof onStack; cwd == nullptr; size *= 2) {
        if (errno != ERANGE) {
            out = path;
            return false;
        }
        onHeap.resize(size);
        cwd = ::getcwd(&onHeap[0], onHeap.size());
    }
    const std::size_t cwdLen = std::strlen(cwd), pathLen = std::strlen(path);
    const bool slash = cwdLen != 0 && cwd[cwdLen - 1] == '/';
    out.reserve(cwdLen + 1 + pathLen);
    out.append(cwd, cwdLen);
    if (!slash) out += '/';
    out.append(path, pathLen);
    return true;
}

// The folder of path held open, and whether anything at all (even a
// dangling link) has the file's name in it.
HeldFolder HoldFolder(const char *path) {
    std::string folder, base;
    if (!SplitPath(path, folder, base)) return HeldFolder();
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return HeldFolder();
    struct stat st;
    const bool free = ::fstatat(fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    return HeldFolder(fd, free);
}

// Whether a change made after now could leave st's stamps as they are. The
// kernel stamps a change with its coarse clock, the one read here, cut to
// the file system's granularity: here the largest power of ten that divides
// both nanosecond parts (whole seconds when both are 0, taken as two for
// FAT's times). A later change can give the same stamp only while the
// newer of the two still lies within that granularity of now (a kernel
// that stamps a change after a stat with its fine clock never does); a
// stamp in the future (a clock set back, another machine's) cannot tell
// either.
bool StampsUnsure(const struct stat &st) {
    constexpr int64_t NS = 1000000000;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return true;
    int64_t grain = 1;
    while (grain < NS && st.st_mtim.tv_nsec % (grain * 10) == 0 && st.st_ctim.tv_nsec % (grain * 10) == 0)
        grain *= 10;
    if (grain == NS) grain = 2 * NS;
    const int64_t mtime = st.st_mtim.tv_sec * NS + st.st_mtim.tv_nsec;
    const int64_t ctime = st.st_ctim.tv_sec * NS + st.st_ctim.tv_nsec;
    const int64_t newest = mtime > ctime ? mtime : ctime;
    return newest + grain > now.tv_sec * NS + now.tv_nsec;
}

// Reads the size bytes fd is said to hold into p, and a NUL after them;
// true when exactly those were there. One byte more than the size is asked
// for: a read that gives it means the size was wrong (a file that grew, or
// one of /proc or /sys that reports 0). A read that stops exactly at the
// size has met the end the file had when it was opened, so a file read
// whole takes one read, not a second one to see the end.
bool ReadExactly(int fd, char *p, std::size_t size) {
    std::size_t got = 0;
    bool atEnd = false;
    while (got <= size) {
        ssize_t n = ::read(fd, p + got, size + 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            atEnd = n == 0;
            break;
        }
        got += static_cast<std::size_t>(n);
        if (got == size) {
            atEnd = true;
            break;
        }
    }
    const bool more = got > size;
    if (more) got = size;
    // Bytes the read did not deliver are zero: the first of them ends the data.
    std::memset(p + got, 0, size - got + 1);
    return got == size && atEnd && !more;
}

}  // namespace

VELT_LOAD_PATH FileContents ReadWholeFile(const char *path, std::size_t maxSize) {
    FileContents out;
    const bool absolute = Absolute(path, out.csAbsolutePath) && out.csAbsolutePath.size() < PATH_MAX;
    struct stat st;
    if (::stat(path, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            out.status = FileContents::Status::MISSING;
            // A new file goes into the folder that was there now.
            out.folder = HoldFolder(path);
        }
        return out;
    }
    if (!absolute) out.folder = HoldFolder(path);
    out.identity = IdentityOf(st);
    if (!S_ISREG(st.st_mode)) return out;

    UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now;
    if (!fd || ::fstat(fd.get(), &now) != 0 || !S_ISREG(now.st_mode)) return out;
    out.identity = IdentityOf(now);
    if (now.st_size < 0 || static_cast<uint64_t>(now.st_size) > maxSize) return out;

    const auto size = static_cast<std::size_t>(now.st_size);
    out.pBytes = AllocFileBytes(size + 1);
    out.size = size;
    out.bWhole = ReadExactly(fd.get(), out.pBytes.get(), size);
    // Asked after the read, so that a change made while it ran is caught too.
    out.bStampsUnsure = StampsUnsure(now);
    if (out.bStampsUnsure) {
        ContentHash hash;
        hash.Add(out.pBytes.get(), size);
        out.contentHash = hash.Value();
    }
    out.status = FileContents::Status::READ;
    return out;
}

}  // namespace velt::platform
