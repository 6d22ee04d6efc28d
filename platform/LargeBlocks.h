// Large blocks of the loader: the file's bytes and the item arena. From
// ALIGNED_BLOCK_FROM bytes on they are aligned to a cache line (the kernel
// copies a read into such a buffer several times faster than into one 16
// bytes off), and from HUGE_BLOCK_FROM bytes on to a huge page, which the
// block's pages may then be: a fresh process takes one page fault for 2 MiB
// of them instead of 512. Smaller blocks come from the plain allocator,
// whose code a process has already touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace velt::platform {

constexpr std::size_t ALIGNED_BLOCK_FROM = std::size_t{64} << 10;
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t HUGE_BLOCK_FROM = 4 * HUGE_PAGE;

// Asks that the pages of [p, p + n) be huge pages where the system has them
// and they have lately been quick to come (posix/LargeBlocks.cpp), for a
// block whose first `now` bytes are written at once: their pages are
// touched here, where it can be seen whether a huge page is slow to come;
// the rest of a block that met a slow one keeps small pages.
void AdviseAndTouchHugePages(void *p, std::size_t n, std::size_t now) noexcept;
// The same for a block whose pages are touched later, by its writes.
inline void AdviseHugePages(void *p, std::size_t n) noexcept { AdviseAndTouchHugePages(p, n, 0); }

struct FreeBlock {
    std::size_t align = 0;  // 0: a block of the plain allocator
    void operator()(void *p) const noexcept {
        if (align == 0)
            ::operator delete(p);
        else
            ::operator delete(p, std::align_val_t(align));
    }
};

inline std::size_t BlockAlign(std::size_t n) {
    return n >= HUGE_BLOCK_FROM ? HUGE_PAGE : n >= ALIGNED_BLOCK_FROM ? 64 : 0;
}

// A block of n bytes; aligned to a huge page, it asks for huge pages for
// its first `huge` bytes (all of them by default), of which the caller
// writes the first `now` at once.
inline void *AllocBlock(std::size_t n, std::size_t align, std::size_t huge = SIZE_MAX, std::size_t now = 0) {
    if (align == 0) return ::operator new(n != 0 ? n : 1);
    void *p = ::operator new(n, std::align_val_t(align));
    if (align >= HUGE_PAGE) AdviseAndTouchHugePages(p, n < huge ? n : huge, now);
    return p;
}

using FileBytes = std::unique_ptr<char[], FreeBlock>;
inline FileBytes AllocFileBytes(std::size_t n) {
    const std::size_t align = BlockAlign(n);
    // The read (or copy) that follows writes every byte.
    return FileBytes(static_cast<char *>(AllocBlock(n, align, SIZE_MAX, n)), FreeBlock{align});
}

}  // namespace velt::platform
