// Lookups by name, ignoring case. Each trims one side of the comparison
// and not the other; the stored texts are never changed.
//
// The answer is always the plain scan's: the first match in position order.
// Long lists are searched through hash chains (PositionChains) that hold
// every candidate in position order, each compared exactly as the scan
// compares it, so the index decides only which records are looked at.
#include "document/Veltor.h"

namespace velt {

namespace {

constexpr uint32_t CHAIN_END = PositionChains::CHAIN_END;

// The first position that matches: along chain from hash when the chain is
// there, else through the positions 0..count-1.
template <class Matches>
std::optional<uint32_t> FirstMatch(const PositionChains *chain, uint32_t hash, std::size_t count, Matches &&matches) {
    if (chain != nullptr) {
        for (uint32_t pos = chain->First(hash); pos != CHAIN_END; pos = chain->Next(pos))
            if (matches(pos)) return pos;
        return std::nullopt;
    }
    for (std::size_t pos = 0; pos < count; ++pos)
        if (matches(static_cast<uint32_t>(pos))) return static_cast<uint32_t>(pos);
    return std::nullopt;
}

}  // namespace

void Veltor::DropIndexes() const noexcept {
    m_secNames.Clear();
    m_named = NamedPositions{};
    m_secTrimmed.Clear();
    m_vecSectionKeys.clear();
    m_vecSectionKeys.shrink_to_fit();
}

bool Veltor::SectionChainsReady() const {
    if (m_vecSections.size() < SCAN_BELOW) return false;
    if (m_secNames.Built()) return true;
    // Fewer buckets than sections: where sections are many they are short,
    // and their 16 bytes and their items' make the chains a large share.
    return m_secNames.TryBuild(
        static_cast<uint32_t>(m_vecSections.size()),
        [&](uint32_t pos, uint32_t *hash) {
            *hash = m_rules.HashNoCase(View(NameOf(m_vecSections[pos])));
            return true;
        },
        true);
}

std::unique_ptr<Veltor::SectionKeys> Veltor::BuildKeys(const ItemList &items) const {
    auto keys = std::make_unique<SectionKeys>();
    const auto count = static_cast<uint32_t>(items.size());
    if (count < CHAIN_FROM) {
        keys->hashes.reserve(count);
        for (const Item &item : items) keys->hashes.push_back(HashOf(item));
        return keys;
    }
    keys->chains = std::make_unique<KeyChains>();
    KeyChains &c = *keys->chains;
    // The key index first, at its exact size: it also sizes the chains.
    std::size_t keyed = 0;
    for (const Item &item : items) keyed += item.szKey.len != 0;
    c.keyed.reserve(keyed);
    for (uint32_t pos = 0; pos < count; ++pos)
        if (items[pos].szKey.len != 0) c.keyed.push_back(pos);
    c.noCase.Build(
        count,
        [&](uint32_t pos, uint32_t *hash) {
            const Item item = items[pos];
            if (item.nType != ItemType::ITEM_KEYVALUE) return false;
            *hash = HashOf(item);
            return true;
        },
        keyed);
    return keys;
}

const Veltor::SectionKeys *Veltor::KeysOf(uint32_t secPos) const {
    const ItemList items = Items(m_vecSections[secPos]);
    if (items.size() < SCAN_BELOW) return nullptr;
    if (secPos < m_vecSectionKeys.size() && m_vecSectionKeys[secPos]) return m_vecSectionKeys[secPos].get();
    try {
        if (secPos >= m_vecSectionKeys.size()) m_vecSectionKeys.resize(m_vecSections.size());
        m_vecSectionKeys[secPos] = BuildKeys(items);
        return m_vecSectionKeys[secPos].get();
    } catch (...) {
        return nullptr;
    }
}

std::optional<uint32_t> Veltor::FindKeyIn(uint32_t secPos, std::string_view key) const {
    const ItemList items = Items(m_vecSections[secPos]);
    // Raw lines never match; the stored key is trimmed, the given one is not.
    auto matches = [&](uint32_t i) {
        const Item &item = items[i];
        return item.nType == ItemType::ITEM_KEYVALUE && m_rules.EqualsNoCase(m_rules.Trim(View(item.szKey)), key);
    };
    const SectionKeys *keys = KeysOf(secPos);
    if (keys == nullptr) return FirstMatch(nullptr, 0, items.size(), matches);
    const uint32_t hash = m_rules.HashNoCase(key);
    if (keys->chains) return FirstMatch(&keys->chains->noCase, hash, items.size(), matches);
    return FirstMatch(nullptr, 0, keys->hashes.size(),
                      [&](uint32_t i) { return keys->hashes[i] == hash && matches(i); });
}

std::optional<uint32_t> Veltor::FindExactKey(uint32_t secPos, std::string_view key) const {
    const ItemList items = Items(m_vecSections[secPos]);
    auto matches = [&](uint32_t i) {
        return items[i].szKey.len != 0 && TextRules::EqualsExact(View(items[i].szKey), key);
    };
    const SectionKeys *keys = KeysOf(secPos);
    if (keys == nullptr) return FirstMatch(nullptr, 0, items.size(), matches);
    // A key equal to this one has its trimmed form: the same hash.
    const uint32_t hash = m_rules.HashNoCase(m_rules.Trim(key));
    if (keys->chains) return FirstMatch(&keys->chains->noCase, hash, items.size(), matches);
    return FirstMatch(nullptr, 0, keys->hashes.size(),
                      [&](uint32_t i) { return keys->hashes[i] == hash && matches(i); });
}

std::optional<uint32_t> Veltor::FindSecItem(std::string_view lpSec) const {
    const std::string_view given = m_rules.Trim(lpSec);
    // The stored name is compared untrimmed.
    auto matches = [&](uint32_t pos) { return m_rules.EqualsNoCase(View(NameOf(m_vecSections[pos])), given); };
    const PositionChains *chain = SectionChainsReady() ? &m_secNames : nullptr;
    return FirstMatch(chain, chain ? m_rules.HashNoCase(given) : 0, m_vecSections.size(), matches);
}

Veltor::Located Veltor::Locate(std::string_view lpSec, std::string_view lpKey) const {
    Located located;
    // Neither section name is trimmed. Not in one section: a later section
    // of the same name is searched too.
    auto search = [&](uint32_t pos) {
        if (!m_rules.EqualsNoCase(View(NameOf(m_vecSections[pos])), lpSec)) return false;
        if (!located.firstSection) located.firstSection = pos;
        if (const std::optional<uint32_t> itemPos = FindKeyIn(pos, lpKey)) {
            located.item = ItemPos{pos, *itemPos};
            return true;
        }
        return false;
    };
    const PositionChains *chain = SectionChainsReady() ? &m_secNames : nullptr;
    FirstMatch(chain, chain ? m_rules.HashNoCase(lpSec) : 0, m_vecSections.size(), search);
    return located;
}

std::optional<ItemPos> Veltor::FindItem(std::string_view lpSec, std::string_view lpKey) const {
    return Locate(lpSec, lpKey).item;
}

void Veltor::IndexSectionAdded(uint32_t secPos) noexcept {
    try {
        std::string_view name = View(NameOf(m_vecSections[secPos]));
        if (m_secNames.Built()) m_secNames.Append(m_rules.HashNoCase(name), secPos);
        NoteNamedAdded(secPos, !name.empty());
        if (!name.empty() && m_named.built && m_secTrimmed.Built())
            m_secTrimmed.Append(TextRules::HashExact(m_rules.Trim(name)),
                                static_cast<uint32_t>(m_named.Count(m_vecSections.size()) - 1));
    } catch (...) {
        DropIndexes();
    }
}

void Veltor::IndexItemAdded(uint32_t secPos, uint32_t itemPos) noexcept {
    if (secPos >= m_vecSectionKeys.size() || !m_vecSectionKeys[secPos]) return;
    std::unique_ptr<SectionKeys> &found = m_vecSectionKeys[secPos];
    try {
        SectionKeys &keys = *found;
        const ItemList items = Items(m_vecSections[secPos]);
        const Item &item = items[itemPos];
        if (!keys.chains) {
            // Grown to the size for chains: they are built on the next lookup.
            if (items.size() >= CHAIN_FROM) {
                found.reset();
                return;
            }
            keys.hashes.insert(keys.hashes.begin() + itemPos, HashOf(item));
            return;
        }
        // Added behind every key/value item of the section: last in its
        // chains. Only raw lines, which no chain holds, stood behind it.
        KeyChains &c = *keys.chains;
        if (!c.noCase.Append(HashOf(item), itemPos)) {
            // Outgrown: built again, at the new size, on the next lookup.
            found.reset();
            return;
        }
        if (item.szKey.len != 0) c.keyed.push_back(itemPos);
    } catch (...) {
        DropIndexes();
    }
}

}  // namespace velt
