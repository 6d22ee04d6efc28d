// The multibyte code page of a Windows process: its ANSI code page.
#include "platform/CodePage.h"
#include "platform/CodePageCache.h"

#include <mbctype.h>
#include <mbstring.h>
#include <windows.h>


namespace velt::platform {

namespace {

// The tables of the ANSI code page acp, the C runtime being on code page
// mbcp: 256 IsDBCSLeadByteEx and _mbctolower calls, which are a large part
// of loading a small file.
CodePage Build(UINT acp, int mbcp) {
    CodePage cp;
    cp.bUtf8 = (acp == CP_UTF8);
    cp.bSingleByteWalk = true;
    for (int b = 0; b < 256; ++b) {
        cp.lower[b] = static_cast<uint8_t>(b);
        cp.lead[b] = !cp.bUtf8 && b >= 0x80 && IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(b));
        if (cp.lead[b]) cp.bSingleByteWalk = false;
    }

    // Single bytes lower as the C runtime's multibyte functions lower them,
    // which is what the ANSI code page's case map says. The CRT starts out on
    // the ANSI code page; should a host have switched it to another one, its
    // table would not fit our texts, and only A-Z are lowered.
    const bool crtOnAcp = (static_cast<UINT>(mbcp) == acp);
    for (int b = 0; b < 256; ++b) {
        if (cp.lead[b]) continue;  // a lead byte is never changed on its own
        if (b >= 'A' && b <= 'Z') {
            cp.lower[b] = static_cast<uint8_t>(b - 'A' + 'a');
        } else if (b >= 0x80 && crtOnAcp && !cp.bUtf8) {
            unsigned int lowered = _mbctolower(static_cast<unsigned int>(b));
            if (lowered < 256 && !cp.lead[lowered]) cp.lower[b] = static_cast<uint8_t>(lowered);
        }
    }
    cp.NoteAsciiLowering();
    return cp;
}

// The ANSI code page and the C runtime's: one pair, one table.
struct Key {
    UINT acp;
    int mbcp;
    bool operator==(const Key &o) const { return acp == o.acp && mbcp == o.mbcp; }
};

}  // namespace

CodePage CodePage::Current() {
    const Key key{GetACP(), _getmbcp()};
    static CodePageCache<Key> cache;
    return cache.Get(key, [&] { return Build(key.acp, key.mbcp); });
}

}  // namespace velt::platform
