// Buffers handed to hosts on Windows.
#include "platform/HostBuffer.h"

#include <windows.h>

namespace velt::platform {

// The process heap, not the C runtime's: a host built with any runtime can
// free the buffer with HeapFree(GetProcessHeap(), 0, p).
char *AllocHostBuffer(std::size_t size) {
    return static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size));
}

void FreeHostBuffer(char *p) {
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

}  // namespace velt::platform
