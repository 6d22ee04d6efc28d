// Growing and zeroed blocks: the plain allocator's blocks (LargeBlocks.h)
// below MAPPED_FROM bytes, the system's pages from it on.
#include "platform/GrowingBlocks.h"

#include <cstring>

#include "platform/LargeBlocks.h"

namespace velt::platform {

void *Regrow(void *p, std::size_t had, std::size_t keep, std::size_t bytes) {
    // Pages can only be moved when both sizes are mapped; a block that crosses MAPPED_FROM changes
    // allocator and is copied below.
    if (had >= MAPPED_FROM && bytes >= MAPPED_FROM)
        if (void *moved = detail::MoveMapped(p, had, bytes)) return moved;
    void *q = bytes >= MAPPED_FROM ? detail::MapZeroed(bytes, 0) : AllocBlock(bytes, 0);
    // With keep 0, p may be null, which memcpy must not be given.
    if (keep != 0) std::memcpy(q, p, keep);
    // Freed last, so a throwing allocation above leaves p intact.
    FreeGrown(p, had, 0);
    return q;
}

void *AllocZeroed(std::size_t bytes, std::size_t align) {
    if (bytes >= MAPPED_FROM) {
        void *p = detail::MapZeroed(bytes, align);
        // Rounds down to whole huge pages: 5 MiB asks for 4 MiB.
        if (align >= HUGE_PAGE) AdviseHugePages(p, bytes / HUGE_PAGE * HUGE_PAGE);
        return p;
    }
    void *p = AllocBlock(bytes, align);
    std::memset(p, 0, bytes);
    return p;
}

void FreeGrown(void *p, std::size_t bytes, std::size_t align) noexcept {
    if (p == nullptr) return;
    // The size picks the release, so it must be the one the block was allocated with.
    if (bytes >= MAPPED_FROM)
        detail::Unmap(p, bytes);
    else
        FreeBlock{align}(p);
}

}  // namespace velt::platform
