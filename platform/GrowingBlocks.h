// Blocks that edits grow without bound (the edit store's bytes and slots, a
// section's own items) and the lookup tables. Below MAPPED_FROM bytes they
// come from the plain allocator. From it on their pages come straight from
// the system: zero until first written, so that a new table needs no pass
// that writes zeros over it (its first touches are spread over the edits
// that fill it), and, on Linux, a block grows by having its pages moved to a
// larger range (mremap) instead of copied. An edit that doubles a list of
// hundreds of megabytes then takes microseconds instead of a tenth of a
// second.
#pragma once

#include <cstddef>

namespace velt::platform {

constexpr std::size_t MAPPED_FROM = std::size_t{1} << 20;

// A block of `bytes` bytes holding the first `keep` bytes of p, which it
// replaces: p is a block of `had` bytes from Regrow, or nullptr with had 0.
// Throws std::bad_alloc, p left as it was, when there is no memory.
void *Regrow(void *p, std::size_t had, std::size_t keep, std::size_t bytes);

// A block of `bytes` zero bytes aligned to `align` (a power of two up to
// HUGE_PAGE; at HUGE_PAGE its whole huge pages are asked for as such).
// Throws std::bad_alloc.
void *AllocZeroed(std::size_t bytes, std::size_t align);

// Frees a block of `bytes` bytes: align 0 for one of Regrow, else the
// alignment AllocZeroed was given.
void FreeGrown(void *p, std::size_t bytes, std::size_t align) noexcept;

namespace detail {
// The system's part (posix/, win32/), for blocks of MAPPED_FROM bytes or
// more. A range of zero pages aligned to align (where the system can;
// throws std::bad_alloc); a range moved to `bytes` bytes with its pages,
// or null where the system cannot move pages and the caller copies
// (throws std::bad_alloc when it can but has no room); and a range freed.
void *MapZeroed(std::size_t bytes, std::size_t align);
void *MoveMapped(void *p, std::size_t had, std::size_t bytes);
void Unmap(void *p, std::size_t bytes) noexcept;
}  // namespace detail

struct FreeGrownBlock {
    std::size_t bytes = 0;
    std::size_t align = 0;
    void operator()(void *p) const noexcept { FreeGrown(p, bytes, align); }
};

}  // namespace velt::platform
