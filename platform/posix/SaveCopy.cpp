// Bytes between files in a save: written whole, copied by the kernel or in
// pieces, and hashed to tell whether a file still holds what was read.
#include "platform/posix/SaveState.h"

#include <cerrno>
#include <memory>

#include <unistd.h>

#include "platform/ContentHash.h"

namespace velt::platform {

namespace {

// The piece in which a file is copied or compared where the kernel does
// not copy it itself: memory stays this small whatever the file's size.
constexpr std::size_t PIECE = std::size_t{1} << 20;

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

}  // namespace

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

}  // namespace velt::platform
