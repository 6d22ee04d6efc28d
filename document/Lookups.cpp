// Lookups by name, ignoring case. Each trims one side of the comparison
// and not the other; the stored texts are never changed.
//
// The answer is always the plain scan's: the first match in position order.
// Long lists are searched through hash chains (PositionChains) that hold
// every candidate in position order, each compared exactly as the scan
// compares it, so the index decides only which records are looked at.
#include "document/Veltor.h"

namespace velt {

constexpr uint32_t kEnd = PositionChains::kEnd;

void Veltor::DropIndexes() const noexcept {
    m_secNames.Clear();
    m_vecNamedPos.clear();
    m_vecNamedPos.shrink_to_fit();
    m_bNamedBuilt = false;
    m_secTrimmed.Clear();
    m_mapSectionKeys.clear();
}

bool Veltor::SectionChainsReady() const {
    if (m_vecSections.size() < kScanBelow) return false;
    if (m_secNames.Built()) return true;
    try {
        m_secNames.Build(static_cast<uint32_t>(m_vecSections.size()), [&](uint32_t pos, uint32_t *hash) {
            *hash = m_rules.HashNoCase(View(m_vecSections[pos].szName));
            return true;
        });
        return true;
    } catch (...) {
        // Without the memory for the index, the scan answers.
        m_secNames.Clear();
        return false;
    }
}

const Veltor::SectionKeys *Veltor::KeysOf(uint32_t secPos) const {
    const ItemList &items = m_vecSections[secPos].vecItems;
    if (items.size() < kScanBelow) return nullptr;
    auto found = m_mapSectionKeys.find(secPos);
    if (found != m_mapSectionKeys.end()) return found->second.get();
    try {
        auto keys = std::make_unique<SectionKeys>();
        const auto count = static_cast<uint32_t>(items.size());
        if (count < kChainFrom) {
            keys->hashes.reserve(count);
            for (const Item &item : items) keys->hashes.push_back(HashesOf(item));
        } else {
            keys->chains = std::make_unique<KeyChains>();
            KeyChains &c = *keys->chains;
            c.noCase.Build(count, [&](uint32_t pos, uint32_t *hash) {
                if (items[pos].nType != ITEM_KEYVALUE) return false;
                *hash = m_rules.HashNoCase(m_rules.Trim(View(items[pos].szKey)));
                return true;
            });
            c.exact.Build(count, [&](uint32_t pos, uint32_t *hash) {
                if (items[pos].szKey.len == 0) return false;
                *hash = TextRules::HashExact(View(items[pos].szKey));
                return true;
            });
            for (uint32_t pos = 0; pos < count; ++pos)
                if (items[pos].szKey.len != 0) c.keyed.push_back(pos);
        }
        return m_mapSectionKeys.emplace(secPos, std::move(keys)).first->second.get();
    } catch (...) {
        return nullptr;
    }
}

int32_t Veltor::FindKeyIn(uint32_t secPos, std::string_view key) const {
    const ItemList &items = m_vecSections[secPos].vecItems;
    // Raw lines never match; the stored key is trimmed, the given one is not.
    auto matches = [&](const Item &item) {
        return item.nType == ITEM_KEYVALUE && m_rules.EqualsNoCase(m_rules.Trim(View(item.szKey)), key);
    };
    if (const SectionKeys *keys = KeysOf(secPos)) {
        const uint32_t hash = m_rules.HashNoCase(key);
        if (keys->chains) {
            const PositionChains &chain = keys->chains->noCase;
            for (uint32_t i = chain.First(hash); i != kEnd; i = chain.Next(i))
                if (matches(items[i])) return static_cast<int32_t>(i);
            return -1;
        }
        for (std::size_t i = 0; i < keys->hashes.size(); ++i)
            if (keys->hashes[i].noCase == hash && matches(items[i])) return static_cast<int32_t>(i);
        return -1;
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        if (matches(items[i])) return static_cast<int32_t>(i);
    return -1;
}

int32_t Veltor::FindExactKey(uint32_t secPos, std::string_view key) const {
    const ItemList &items = m_vecSections[secPos].vecItems;
    auto matches = [&](const Item &item) {
        return item.szKey.len != 0 && TextRules::EqualsExact(View(item.szKey), key);
    };
    if (const SectionKeys *keys = KeysOf(secPos)) {
        const uint32_t hash = TextRules::HashExact(key);
        if (keys->chains) {
            const PositionChains &chain = keys->chains->exact;
            for (uint32_t i = chain.First(hash); i != kEnd; i = chain.Next(i))
                if (matches(items[i])) return static_cast<int32_t>(i);
            return -1;
        }
        for (std::size_t i = 0; i < keys->hashes.size(); ++i)
            if (keys->hashes[i].exact == hash && matches(items[i])) return static_cast<int32_t>(i);
        return -1;
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        if (matches(items[i])) return static_cast<int32_t>(i);
    return -1;
}

int32_t Veltor::FindSecItem(const char *lpSec, int32_t *pnSecPos) const {
    *pnSecPos = -1;
    std::string_view given = m_rules.Trim(lpSec);
    // The stored name is compared untrimmed.
    if (SectionChainsReady()) {
        for (uint32_t pos = m_secNames.First(m_rules.HashNoCase(given)); pos != kEnd; pos = m_secNames.Next(pos)) {
            if (m_rules.EqualsNoCase(View(m_vecSections[pos].szName), given)) {
                *pnSecPos = static_cast<int32_t>(pos);
                return 1;
            }
        }
        return 0;
    }
    for (std::size_t pos = 0; pos < m_vecSections.size(); ++pos) {
        if (m_rules.EqualsNoCase(View(m_vecSections[pos].szName), given)) {
            *pnSecPos = static_cast<int32_t>(pos);
            return 1;
        }
    }
    return 0;
}

// FindItem, which also gives the first section whose name matched: what
// FindSecItem finds for a name that trimming leaves as it is.
int32_t Veltor::Locate(const char *lpSec, const char *lpKey, int32_t *pnSecPos, int32_t *pnItemPos,
                       int32_t *pnFirstSection) const {
    *pnSecPos = -1;
    *pnItemPos = -1;
    if (pnFirstSection != nullptr) *pnFirstSection = -1;
    std::string_view sec(lpSec), key(lpKey);
    // Neither section name is trimmed. Not in one section: a later section
    // of the same name is searched too.
    auto search = [&](uint32_t pos) {
        if (!m_rules.EqualsNoCase(View(m_vecSections[pos].szName), sec)) return false;
        *pnSecPos = static_cast<int32_t>(pos);
        if (pnFirstSection != nullptr && *pnFirstSection == -1) *pnFirstSection = static_cast<int32_t>(pos);
        *pnItemPos = FindKeyIn(pos, key);
        return *pnItemPos != -1;
    };
    if (SectionChainsReady()) {
        for (uint32_t pos = m_secNames.First(m_rules.HashNoCase(sec)); pos != kEnd; pos = m_secNames.Next(pos))
            if (search(pos)) return 1;
        return 0;
    }
    for (std::size_t pos = 0; pos < m_vecSections.size(); ++pos)
        if (search(static_cast<uint32_t>(pos))) return 1;
    return 0;
}

int32_t Veltor::FindItem(const char *lpSec, const char *lpKey, int32_t *pnSecPos,
                         int32_t *pnItemPos) const {
    return Locate(lpSec, lpKey, pnSecPos, pnItemPos, nullptr);
}

void Veltor::IndexSectionAdded(uint32_t secPos) noexcept {
    try {
        std::string_view name = View(m_vecSections[secPos].szName);
        if (m_secNames.Built()) m_secNames.Append(m_rules.HashNoCase(name), secPos);
        if (!name.empty() && m_bNamedBuilt) {
            m_vecNamedPos.push_back(secPos);
            if (m_secTrimmed.Built())
                m_secTrimmed.Append(TextRules::HashExact(m_rules.Trim(name)),
                                    static_cast<uint32_t>(m_vecNamedPos.size() - 1));
        }
    } catch (...) {
        DropIndexes();
    }
}

void Veltor::IndexItemAdded(uint32_t secPos, uint32_t itemPos) noexcept {
    auto found = m_mapSectionKeys.find(secPos);
    if (found == m_mapSectionKeys.end()) return;
    try {
        SectionKeys &keys = *found->second;
        const ItemList &items = m_vecSections[secPos].vecItems;
        const Item &item = items[itemPos];
        if (!keys.chains) {
            // Grown to the size for chains: they are built on the next lookup.
            if (items.size() >= kChainFrom) {
                m_mapSectionKeys.erase(found);
                return;
            }
            keys.hashes.insert(keys.hashes.begin() + itemPos, HashesOf(item));
            return;
        }
        // Added behind every key/value item of the section: last in its
        // chains. Only raw lines, which no chain holds, stood behind it.
        KeyChains &c = *keys.chains;
        c.noCase.Append(m_rules.HashNoCase(m_rules.Trim(View(item.szKey))), itemPos);
        if (item.szKey.len != 0) {
            c.exact.Append(TextRules::HashExact(View(item.szKey)), itemPos);
            c.keyed.push_back(itemPos);
        }
    } catch (...) {
        DropIndexes();
    }
}

}  // namespace velt
