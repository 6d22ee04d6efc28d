// The system's part of growing blocks on POSIX: mmap, and mremap on Linux.
#include "platform/GrowingBlocks.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace velt::platform::detail {

namespace {

std::size_t PageSize() {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}
std::size_t Pages(std::size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }

}  // namespace

// `bytes` rounded up to whole pages, at an address that is a multiple of
// align (more than a page: mapped larger and trimmed at both ends).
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

void *MoveMapped(void *p, std::size_t had, std::size_t bytes) {
#if defined(__linux__)
    void *q = ::mremap(p, Pages(had), Pages(bytes), MREMAP_MAYMOVE);
    if (q == MAP_FAILED) throw std::bad_alloc();
    return q;
#else
    (void)p;
    (void)had;
    (void)bytes;
    return nullptr;
#endif
}

void Unmap(void *p, std::size_t bytes) noexcept { ::munmap(p, Pages(bytes)); }

}  // namespace velt::platform::detail
