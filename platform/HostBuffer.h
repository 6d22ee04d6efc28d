// Buffers handed to hosts, which free them themselves.
#pragma once

#include <cstddef>

namespace velt::platform {

// Allocates a buffer that the host frees with the platform's documented
// release (free() on Linux, HeapFree(GetProcessHeap()) on Windows). Never
// returns null for size 0; returns null when memory runs out.
char *AllocHostBuffer(std::size_t size);
void FreeHostBuffer(char *p);

}  // namespace velt::platform
