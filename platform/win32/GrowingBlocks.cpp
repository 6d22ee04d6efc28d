// The system's part of growing blocks on Windows: VirtualAlloc, whose pages
// are zero and committed to memory only when first touched. Windows has no
// call that moves pages to a larger range, so a large block grows by a copy
// there.
#include "platform/GrowingBlocks.h"

#include <new>

#include <windows.h>

namespace velt::platform::detail {

// VirtualAlloc's ranges start at multiples of its allocation granularity
// (64 KiB), more than any alignment asked for but the huge pages', which
// this system does not use.
void *MapZeroed(std::size_t bytes, std::size_t) {
    void *p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void *MoveMapped(void *, std::size_t, std::size_t) { return nullptr; }

void Unmap(void *p, std::size_t) noexcept { ::VirtualFree(p, 0, MEM_RELEASE); }

}  // namespace velt::platform::detail
