// Huge pages for the loader's large blocks, on POSIX: asked for with madvise.
#include "platform/LargeBlocks.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace velt::platform {

void AdviseHugePages(void *p, std::size_t n) noexcept {
#if defined(MADV_HUGEPAGE)
    // Only whole pages inside the block; a system without them says no.
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t skip = (page - at % page) % page;  // to the first whole page
    if (n <= skip) return;
    const std::size_t whole = (n - skip) / page * page;
    if (whole != 0) ::madvise(static_cast<char *>(p) + skip, whole, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace velt::platform
