// The multibyte code page of a POSIX process: its LC_CTYPE locale.
#include "platform/Platform.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

namespace velt::platform {

CodePage CodePage::Current() {
    CodePage cp;
    for (int b = 0; b < 256; ++b) {
        int lowered = std::tolower(b);
        cp.lower[b] = static_cast<uint8_t>(lowered >= 0 && lowered < 256 ? lowered : b);
        cp.lead[b] = false;
    }
    // A-Z lower whatever the locale says.
    for (int b = 'A'; b <= 'Z'; ++b) cp.lower[b] = static_cast<uint8_t>(b - 'A' + 'a');

    const char *codeset = nl_langinfo(CODESET);
    bool utf8 = codeset != nullptr &&
                (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    if (MB_CUR_MAX == 1 || utf8) {
        if (utf8) {
            // Bytes of 0x80 and above are never single-byte characters here.
            for (int b = 0x80; b < 256; ++b) cp.lower[b] = static_cast<uint8_t>(b);
        }
        cp.bSingleByteWalk = true;
        cp.bUtf8 = utf8;
        return cp;
    }
    // A double-byte code page (Shift-JIS, GBK, Big5...): a lead byte is one
    // that the locale reports as an incomplete character on its own.
    cp.bSingleByteWalk = false;
    for (int b = 0x80; b < 256; ++b) {
        std::mbstate_t state{};
        char c = static_cast<char>(b);
        std::size_t n = std::mbrlen(&c, 1, &state);
        cp.lead[b] = (n == static_cast<std::size_t>(-2));
        if (cp.lead[b]) cp.lower[b] = static_cast<uint8_t>(b);
    }
    return cp;
}

}  // namespace velt::platform
