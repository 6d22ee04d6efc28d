// One immutable code-page table per key (a locale, a pair of code pages),
// made on the first Create under it. The list only grows, and an entry never
// changes once it is published, so readers need no lock: documents copy a
// table and share nothing mutable. Each platform's CodePage.cpp says what
// the key is and how a table is built.
#pragma once

#include <atomic>

#include "platform/CodePage.h"

namespace velt::platform {

template <class Key>
class CodePageCache {
public:
    CodePageCache() = default;
    CodePageCache(const CodePageCache &) = delete;
    CodePageCache &operator=(const CodePageCache &) = delete;
    ~CodePageCache() {
        for (Entry *e = m_head.load(std::memory_order_acquire); e != nullptr;) {
            Entry *next = e->next;
            delete e;
            e = next;
        }
    }

    // The table for key, made by build() the first time.
    template <class Build>
    CodePage Get(const Key &key, Build &&build) {
        Entry *head = m_head.load(std::memory_order_acquire);
        for (Entry *e = head; e != nullptr; e = e->next)
            if (e->key == key) return e->cp;
        // A process that goes through many locales stops caching new ones.
        if (m_count.fetch_add(1, std::memory_order_relaxed) >= MAX_ENTRIES) return build();
        Entry *entry = new Entry{key, build(), head};
        // Another thread may add the same key at the same time: a second
        // equal entry is harmless.
        while (!m_head.compare_exchange_weak(entry->next, entry, std::memory_order_release,
                                             std::memory_order_acquire)) {
        }
        return entry->cp;
    }

private:
    struct Entry {
        Key key;
        CodePage cp;
        Entry *next;
    };
    static constexpr int MAX_ENTRIES = 32;
    std::atomic<Entry *> m_head{nullptr};
    std::atomic<int> m_count{0};
};

}  // namespace velt::platform
