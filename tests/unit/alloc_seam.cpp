// The allocation seam of support/AllocSeam.h: every operator new of this
// executable, the document core's included, comes here.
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
// The aligned forms (the file's bytes) come here too.
void *operator new(std::size_t n, std::align_val_t al) {
    if (g_nFailIn >= 0 && g_nFailIn-- == 0) throw std::bad_alloc();
    const std::size_t a = static_cast<std::size_t>(al);
    if (void *p = std::aligned_alloc(a, ((n != 0 ? n : 1) + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n, std::align_val_t al) { return ::operator new(n, al); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
