// Copying texts into buffers the host owns: the one place that knows how
// large they are, how they are cleared and where a text is cut. (The one
// buffer the host is given and frees itself, SaveToBuffer's, comes from
// platform/HostBuffer.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "VeltPlg.h"
#include "document/TextRules.h"

namespace velt::copyout {

// The longest name a buffer without a length receives (slots 11 and 12).
constexpr std::size_t MAX_NAME_BYTES = VELTPLG_NAME_BUFFER_SIZE - 1;

// Clears all nBufLen bytes of lpBuf, then writes text and a NUL, cut at a
// character boundary to leave room for it. False, writing nothing, for a
// buffer of 0 bytes.
bool CopyToBuffer(std::string_view text, char *lpBuf, uint32_t nBufLen, const TextRules &rules);

// The same for key "=" value. The "=" and the value follow only when the
// whole key fits with room to spare.
bool CopyJoinedToBuffer(std::string_view key, std::string_view value, char *lpBuf, uint32_t nBufLen,
                        const TextRules &rules);

// Writes name, cut to MAX_NAME_BYTES at a character boundary, and its NUL;
// nothing else of lpBuf.
void CopyName(std::string_view name, char *lpBuf, const TextRules &rules);

}  // namespace velt::copyout
