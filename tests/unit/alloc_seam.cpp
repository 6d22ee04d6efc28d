// The allocation seam of support/AllocSeam.h: every operator new of this
// executable, the document core's included, comes here.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/AllocSeam.h"

namespace {
long g_nFailIn = -1;  // allocations left before one fails; -1: none fails
}  // namespace

void velt::test::FailAllocationIn(long n) { g_nFailIn = n; }

void *operator new(std::size_t n) {
    if (g_nFailIn >= 0 && g_nFailIn-- == 0) throw std::bad_alloc();
    if (void *p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
// The aligned forms (the loader's blocks) come here too: a block from
// malloc, with its start kept just in front of the aligned address.
void *operator new(std::size_t n, std::align_val_t al) {
    if (g_nFailIn >= 0 && g_nFailIn-- == 0) throw std::bad_alloc();
    const auto a = static_cast<std::uintptr_t>(al);
    void *raw = std::malloc(n + a + sizeof(void *));
    if (raw == nullptr) throw std::bad_alloc();
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void *);
    void *p = static_cast<char *>(raw) + sizeof(void *) + (a - at % a) % a;
    static_cast<void **>(p)[-1] = raw;
    return p;
}
void *operator new[](std::size_t n, std::align_val_t al) { return ::operator new(n, al); }
void operator delete(void *p, std::align_val_t) noexcept {
    if (p != nullptr) std::free(static_cast<void **>(p)[-1]);
}
void operator delete[](void *p, std::align_val_t al) noexcept { ::operator delete(p, al); }
void operator delete(void *p, std::size_t, std::align_val_t al) noexcept { ::operator delete(p, al); }
void operator delete[](void *p, std::size_t, std::align_val_t al) noexcept { ::operator delete(p, al); }
