// Reading a whole file for the loader, on POSIX. Only a regular file is
// opened at all (a folder, FIFO or device is told by stat first), and the
// open itself never waits: a FIFO swapped in after the stat is found by
// fstat on the open descriptor and left alone.
#include "platform/Platform.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/Files.h"

namespace velt::platform {
namespace {

std::string Absolute(const char *path) {
    if (*path == '/' || *path == '\0') return path;
    std::string cwd(4096, '\0');
    while (::getcwd(&cwd[0], cwd.size()) == nullptr) {
        if (errno != ERANGE) return path;  // no way to tell: keep it as given
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    return cwd + path;
}

}  // namespace

void AdviseHugePages(void *p, std::size_t n) noexcept {
#if defined(MADV_HUGEPAGE)
    // Only whole pages inside the block; a system without them says no.
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t skip = (page - at % page) % page;  // to the first whole page
    if (n <= skip) return;
    const std::size_t whole = (n - skip) / page * page;
    if (whole != 0) ::madvise(static_cast<char *>(p) + skip, whole, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

FileIdentity IdentityOf(const struct stat &st) {
    FileIdentity id;
    id.bExists = true;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<uint64_t>(st.st_size);
    id.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    id.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return id;
}

FileContents ReadWholeFile(const char *path, std::size_t maxSize) {
    FileContents out;
    out.csAbsolutePath = Absolute(path);
    struct stat st;
    if (::stat(path, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) out.status = FileContents::kMissing;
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
    char *p = out.pBytes.get();
    // One byte more than the size is asked for: a read that gives it means
    // the size was wrong (a file that grew, or one of /proc or /sys that
    // reports 0). A read that stops exactly at the size has met the end the
    // file had when it was opened, so a file read whole takes one read, not
    // a second one to see the end.
    std::size_t got = 0;
    bool atEnd = false;
    while (got <= size) {
        ssize_t n = ::read(fd.get(), p + got, size + 1 - got);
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
    out.size = size;
    out.bWhole = got == size && atEnd && !more;
    out.status = FileContents::kRead;
    return out;
}

}  // namespace velt::platform
