// Huge pages for the loader's large blocks, on POSIX: asked for with
// madvise, and given up for a while where they turn out slow.
//
// On a virtual machine whose balloon hands the guest's free memory back to
// the host, a huge page made of such memory costs milliseconds at its first
// touch (the host supplies its 512 small pages again one by one): 3.8 to
// 5.9 ms here, where one from memory the guest still holds costs about
// 0.1 ms and its 512 small pages about 0.5 ms. So the first touch of a
// block that is written at once is made here, a huge page at a time, and
// timed; a slow one leaves the rest of that block, and the blocks of the
// next second, to small pages.
#include "platform/LargeBlocks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>

#include <sys/mman.h>
#include <unistd.h>

namespace velt::platform {
namespace {

#if defined(MADV_HUGEPAGE)
constexpr int64_t SLOW_TOUCH_NS = 1000000;          // one huge page's first touch
constexpr int64_t SMALL_PAGES_FOR_NS = 1000000000;  // how long a slow one is believed
std::atomic<int64_t> g_smallPagesUntil{INT64_MIN};  // CLOCK_MONOTONIC, in ns

int64_t MonotonicNs() noexcept {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Populates [p, end) and tells whether it was a whole huge page that came
// slowly. A system that cannot populate ahead (Linux before 5.14) says so,
// and the block's writes then fault its pages in as they come.
#if defined(MADV_POPULATE_WRITE)
enum class Touch { DONE, SLOW, UNSUPPORTED };
Touch Populate(char *p, char *end) noexcept {
    const bool wholeHugePage =
        reinterpret_cast<uintptr_t>(p) % HUGE_PAGE == 0 && static_cast<std::size_t>(end - p) == HUGE_PAGE;
    const int64_t start = wholeHugePage ? MonotonicNs() : 0;
    if (::madvise(p, static_cast<std::size_t>(end - p), MADV_POPULATE_WRITE) != 0) return Touch::UNSUPPORTED;
    return wholeHugePage && MonotonicNs() - start > SLOW_TOUCH_NS ? Touch::SLOW : Touch::DONE;
}
#endif
#endif

}  // namespace

void AdviseAndTouchHugePages(void *p, std::size_t n, std::size_t now) noexcept {
#if defined(MADV_HUGEPAGE)
    // Only whole pages inside the block; a system without them says no.
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t skip = (page - at % page) % page;  // to the first whole page
    if (n <= skip) return;
    char *const first = static_cast<char *>(p) + skip;
    const std::size_t whole = (n - skip) / page * page;
    if (whole == 0) return;
    const bool small = MonotonicNs() < g_smallPagesUntil.load(std::memory_order_relaxed);
    if (!small) ::madvise(first, whole, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    now = now <= skip ? 0 : std::min((now - skip) / page * page, whole);
    char *q = first, *const end = first + now;
    if (!small) {
        while (q < end) {
            const uintptr_t nextHuge = (reinterpret_cast<uintptr_t>(q) / HUGE_PAGE + 1) * HUGE_PAGE;
            char *const next = std::min(end, q + (nextHuge - reinterpret_cast<uintptr_t>(q)));
            const Touch touch = Populate(q, next);
            if (touch == Touch::UNSUPPORTED) return;
            q = next;
            if (touch == Touch::SLOW) {
                g_smallPagesUntil.store(MonotonicNs() + SMALL_PAGES_FOR_NS, std::memory_order_relaxed);
                ::madvise(q, static_cast<std::size_t>(first + whole - q), MADV_NOHUGEPAGE);
                break;
            }
        }
    }
    // Small pages, touched in one call: cheaper than a fault for each.
    if (q < end) Populate(q, end);
#else
    (void)now;
#endif
#else
    (void)p;
    (void)n;
    (void)now;
#endif
}

}  // namespace velt::platform
