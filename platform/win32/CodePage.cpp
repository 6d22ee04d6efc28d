// The multibyte code page of a Windows process: its ANSI code page.
#include "platform/Platform.h"

#include <mbctype.h>
#include <mbstring.h>
#include <windows.h>

#include <atomic>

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
    return cp;
}

// One immutable table per (ANSI code page, C runtime code page), made on the
// first Create under it. The list only grows, and an entry never changes once
// it is published, so readers need no lock: documents copy a table and share
// nothing mutable.
struct Entry {
    UINT acp;
    int mbcp;
    CodePage cp;
    Entry *next;
};

class Cache {
public:
    ~Cache() {
        for (Entry *e = m_head.load(std::memory_order_acquire); e != nullptr;) {
            Entry *next = e->next;
            delete e;
            e = next;
        }
    }

    CodePage Get() {
        const UINT acp = GetACP();
        const int mbcp = _getmbcp();
        Entry *head = m_head.load(std::memory_order_acquire);
        for (Entry *e = head; e != nullptr; e = e->next)
            if (e->acp == acp && e->mbcp == mbcp) return e->cp;
        // A process that switches the C runtime through many code pages
        // stops caching new ones.
        if (m_count.fetch_add(1, std::memory_order_relaxed) >= kMaxEntries) return Build(acp, mbcp);
        Entry *entry = new Entry{acp, mbcp, Build(acp, mbcp), head};
        // Another thread may add the same pair at the same time: a second
        // equal entry is harmless.
        while (!m_head.compare_exchange_weak(entry->next, entry, std::memory_order_release,
                                             std::memory_order_acquire)) {
        }
        return entry->cp;
    }

private:
    static constexpr int kMaxEntries = 32;
    std::atomic<Entry *> m_head{nullptr};
    std::atomic<int> m_count{0};
};

}  // namespace

CodePage CodePage::Current() {
    static Cache cache;
    return cache.Get();
}

}  // namespace velt::platform
