// Growing and zeroed blocks on POSIX: mmap, and mremap on Linux.
#include "platform/GrowingBlocks.h"

#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/LargeBlocks.h"

namespace velt::platform {

namespace {

std::size_t PageSize() {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}
std::size_t Pages(std::size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }

// The range of a mapped block: `bytes` rounded up to whole pages, at an
// address that is a multiple of align (more than a page: mapped larger and
// trimmed at both ends).
void *MapZeroed(std::size_t bytes, std::size_t align) {
    const std::size_t length = Pages(bytes);
    const std::size_t extra = align > PageSize() ? align : 0;
    if (length + extra < length) throw std::bad_alloc();
    void *p = ::mmap(nullptr, length + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (extra == 0) return p;
    char *const start = static_cast<char *>(p);
    const std::size_t head = (align - reinterpret_cast<uintptr_t>(start) % align) % align;
    if (head != 0) ::munmap(start, head);
    if (extra - head != 0) ::munmap(start + head + length, extra - head);
    return start + head;
}

}  // namespace

void *Regrow(void *p, std::size_t had, std::size_t keep, std::size_t bytes) {
    const bool wasMapped = had >= MAPPED_FROM;
    if (bytes < MAPPED_FROM) {
        void *q = ::operator new(bytes != 0 ? bytes : 1);
        if (keep != 0) std::memcpy(q, p, keep);
        FreeGrown(p, had, 0);
        return q;
    }
#if defined(__linux__)
    if (wasMapped) {
        void *q = ::mremap(p, Pages(had), Pages(bytes), MREMAP_MAYMOVE);
        if (q == MAP_FAILED) throw std::bad_alloc();
        return q;
    }
#endif
    void *q = MapZeroed(bytes, 0);
    if (keep != 0) std::memcpy(q, p, keep);
    FreeGrown(p, had, 0);
    return q;
}

void *AllocZeroed(std::size_t bytes, std::size_t align) {
    if (bytes < MAPPED_FROM) {
        void *p = align > alignof(std::max_align_t) ? ::operator new(bytes, std::align_val_t(align))
                                                    : ::operator new(bytes != 0 ? bytes : 1);
        std::memset(p, 0, bytes);
        return p;
    }
    void *p = MapZeroed(bytes, align);
    if (align >= HUGE_PAGE) AdviseHugePages(p, bytes / HUGE_PAGE * HUGE_PAGE);
    return p;
}

void FreeGrown(void *p, std::size_t bytes, std::size_t align) noexcept {
    if (p == nullptr) return;
    if (bytes >= MAPPED_FROM)
        ::munmap(p, Pages(bytes));
    else if (align > alignof(std::max_align_t))
        ::operator delete(p, std::align_val_t(align));
    else
        ::operator delete(p);
}

}  // namespace velt::platform
