// Huge pages for the loader's large blocks, on Windows: none.
#include "platform/LargeBlocks.h"

namespace velt::platform {

// Large pages need a privilege no host should have to grant: the block
// keeps ordinary pages.
void AdviseAndTouchHugePages(void *, std::size_t, std::size_t) noexcept {}

}  // namespace velt::platform
