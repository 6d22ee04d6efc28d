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
