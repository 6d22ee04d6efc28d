// Growing and zeroed blocks on Windows: VirtualAlloc, whose pages are zero
// and committed to memory only when first touched. Windows has no call that
// moves pages to a larger range, so a large block grows by a copy there.
#include "platform/GrowingBlocks.h"

#include <cstring>
#include <new>

#include <windows.h>

namespace velt::platform {

namespace {

// VirtualAlloc's ranges start at multiples of its allocation granularity
// (64 KiB), more than any alignment asked for but the huge pages', which
// this system does not use.
void *MapZeroed(std::size_t bytes) {
    void *p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void *Regrow(void *p, std::size_t had, std::size_t keep, std::size_t bytes) {
    void *q = bytes < MAPPED_FROM ? ::operator new(bytes != 0 ? bytes : 1) : MapZeroed(bytes);
    if (keep != 0) std::memcpy(q, p, keep);
    FreeGrown(p, had, 0);
    return q;
}

void *AllocZeroed(std::size_t bytes, std::size_t align) {
    if (bytes >= MAPPED_FROM) return MapZeroed(bytes);
    void *p = align > alignof(std::max_align_t) ? ::operator new(bytes, std::align_val_t(align))
                                                : ::operator new(bytes != 0 ? bytes : 1);
    std::memset(p, 0, bytes);
    return p;
}

void FreeGrown(void *p, std::size_t bytes, std::size_t align) noexcept {
    if (p == nullptr) return;
    if (bytes >= MAPPED_FROM)
        ::VirtualFree(p, 0, MEM_RELEASE);
    else if (align > alignof(std::max_align_t))
        ::operator delete(p, std::align_val_t(align));
    else
        ::operator delete(p);
}

}  // namespace velt::platform
