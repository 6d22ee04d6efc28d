// Reading a whole file for the loader, on POSIX. Only a regular file is
// opened at all (a folder, FIFO or device is told by stat first), and the
// open itself never waits: a FIFO swapped in after the stat is found by
// fstat on the open descriptor and left alone.
#include "platform/ReadWholeFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/Files.h"

namespace velt::platform {
namespace {

// The working folder goes into a buffer on the stack: nearly always big
// enough, and not zero-filled first as a string's would be.
std::string Absolute(const char *path) {
    if (*path == '/' || *path == '\0') return path;
    char onStack[4096];
    std::string onHeap;
    const char *cwd = ::getcwd(onStack, sizeof onStack);
    for (std::size_t size = 2 * sizeof onStack; cwd == nullptr; size *= 2) {
        if (errno != ERANGE) return path;  // no way to tell: keep it as given
        onHeap.resize(size);
        cwd = ::getcwd(&onHeap[0], onHeap.size());
    }
    const std::size_t cwdLen = std::strlen(cwd), pathLen = std::strlen(path);
    const bool slash = cwdLen != 0 && cwd[cwdLen - 1] == '/';
    std::string out;
    out.reserve(cwdLen + 1 + pathLen);
    out.append(cwd, cwdLen);
    if (!slash) out += '/';
    out.append(path, pathLen);
    return out;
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

FileContents ReadWholeFile(const char *path, std::size_t maxSize) {
    FileContents out;
    out.csAbsolutePath = Absolute(path);
    struct stat st;
    if (::stat(path, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) out.status = FileContents::Status::MISSING;
        return out;
    }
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
    out.status = FileContents::Status::READ;
    return out;
}

}  // namespace velt::platform
