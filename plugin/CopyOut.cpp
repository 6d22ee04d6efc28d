#include "plugin/CopyOut.h"

#include <cstring>

namespace velt::copyout {

namespace {

// Copies the longest prefix of text that fits room bytes and ends on a
// character boundary; gives the bytes copied.
std::size_t CopyCut(std::string_view text, char *to, std::size_t room, const TextRules &rules) {
    const std::size_t n = rules.CutAt(text, room);
    if (n > 0) std::memcpy(to, text.data(), n);  // an empty text may have no data pointer
    return n;
}

}  // namespace

bool CopyToBuffer(std::string_view text, char *lpBuf, uint32_t nBufLen, const TextRules &rules) {
    if (nBufLen == 0) return false;
    std::memset(lpBuf, 0, nBufLen);
    CopyCut(text, lpBuf, nBufLen - 1, rules);
    return true;
}

bool CopyJoinedToBuffer(std::string_view key, std::string_view value, char *lpBuf, uint32_t nBufLen,
                        const TextRules &rules) {
    if (nBufLen == 0) return false;
    std::memset(lpBuf, 0, nBufLen);
    const std::size_t room = nBufLen - 1;
    std::size_t n = CopyCut(key, lpBuf, room, rules);
    if (n == key.size() && room > n) {
        lpBuf[n++] = '=';
        CopyCut(value, lpBuf + n, room - n, rules);
    }
    return true;
}

void CopyName(std::string_view name, char *lpBuf, const TextRules &rules) {
    lpBuf[CopyCut(name, lpBuf, MAX_NAME_BYTES, rules)] = '\0';
}

}  // namespace velt::copyout
