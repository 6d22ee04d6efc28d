// Buffers handed to hosts on POSIX.
#include "platform/HostBuffer.h"

#include <cstdlib>
#include <cstring>

namespace velt::platform {

char *AllocHostBuffer(std::size_t size) {
    // malloc(0) may return null; a host must always get a buffer it can free.
    return static_cast<char *>(std::malloc(size == 0 ? 1 : size));
}

void FreeHostBuffer(char *p) { std::free(p); }

}  // namespace velt::platform
