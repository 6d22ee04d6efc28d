// The read operations. Three ways of choosing a target: by name ignoring
// case (the lookups), by section and key index (the index views), and by
// exact comparison with listed names or stored keys. Each gives a view of
// what it found; the plug-in copies it into the host's buffer.
#include "document/Veltor.h"

namespace velt {

std::optional<std::string_view> Veltor::GetString(std::string_view lpSec, std::string_view lpKey) const {
    const std::optional<ItemPos> at = FindItem(lpSec, lpKey);
    if (!at) return std::nullopt;
    return View(ItemAt(*at).szValue);
}

std::optional<KeyValueView> Veltor::GetKeyValueByIndex(std::string_view lpSec, int32_t nKeyIndex) const {
    const std::optional<uint32_t> secPos = FindSecItem(lpSec);
    if (!secPos) return std::nullopt;
    const std::optional<uint32_t> itemPos = KeyedItemAt(m_vecSections[*secPos], nKeyIndex);
    if (!itemPos) return std::nullopt;
    const Item &item = ItemAt({*secPos, *itemPos});
    return KeyValueView{View(item.szKey), View(item.szValue)};
}

std::optional<std::string_view> Veltor::GetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex) const {
    const std::optional<ItemPos> at = KeyedItemOf(nSecIndex, nKeyIndex);
    if (!at) return std::nullopt;
    return View(ItemAt(*at).szValue);
}

bool Veltor::ListedChainsReady() const {
    if (!NamedListReady()) return false;
    if (m_secTrimmed.Built()) return true;
    return m_secTrimmed.TryBuild(static_cast<uint32_t>(m_named.Count(m_vecSections.size())), [&](uint32_t index, uint32_t *hash) {
        *hash = TextRules::HashExact(Listed(NameOf(m_vecSections[m_named.At(index)])));
        return true;
    });
}

// The section index of the first named section whose trimmed name equals
// the given one, untrimmed, under the exact comparison.
std::optional<int32_t> Veltor::FindSectionIndex(std::string_view lpSec) const {
    const std::string_view given = lpSec;
    auto matches = [&](uint32_t secPos) {
        return TextRules::EqualsExact(Listed(NameOf(m_vecSections[secPos])), given);
    };
    if (ListedChainsReady()) {
        for (uint32_t i = m_secTrimmed.First(TextRules::HashExact(given)); i != PositionChains::CHAIN_END;
             i = m_secTrimmed.Next(i))
            if (matches(m_named.At(i))) return static_cast<int32_t>(i);
        return std::nullopt;
    }
    int32_t index = 0;
    for (std::size_t pos = 0; pos < m_vecSections.size(); ++pos) {
        if (NameOf(m_vecSections[pos]).len == 0) continue;
        if (matches(static_cast<uint32_t>(pos))) return index;
        ++index;
    }
    return std::nullopt;
}

std::size_t Veltor::GetSectionCount() const {
    if (NamedListReady()) return m_named.Count(m_vecSections.size());
    std::size_t count = 0;
    for (const Section &section : m_vecSections)
        if (NameOf(section).len != 0) ++count;
    return count;
}

std::size_t Veltor::GetKeyCount(int32_t nSecIndex) const {
    const std::optional<uint32_t> secPos = NamedSectionAt(nSecIndex);
    if (!secPos) return 0;
    const SectionKeys *keys = KeysOf(*secPos);
    if (keys != nullptr && keys->chains) return keys->chains->keyed.size();
    std::size_t count = 0;
    for (const Item &item : Items(m_vecSections[*secPos]))
        if (item.szKey.len != 0) ++count;
    return count;
}

std::optional<std::string_view> Veltor::GetSectionName(int32_t nSecIndex) const {
    if (nSecIndex < 0 || static_cast<std::size_t>(nSecIndex) >= m_nSnapshotNames) return std::nullopt;
    const std::optional<uint32_t> secPos = NamedSectionAt(nSecIndex);
    if (!secPos) return std::nullopt;
    return Listed(NameOf(m_vecSections[*secPos]));
}

std::vector<Text> Veltor::SectionNames() const {
    std::vector<Text> names;
    for (int32_t n = 0; static_cast<std::size_t>(n) < m_nSnapshotNames; ++n) {
        const std::string_view name = *GetSectionName(n);
        names.push_back(name.empty() ? Text{} : Within(m_pFileText.get(), name));
    }
    return names;
}

std::optional<std::string_view> Veltor::GetKeyName(int32_t nSecIndex, int32_t nKeyIndex) const {
    // A section index that names no section has no keys: out of range too.
    const std::optional<ItemPos> at = KeyedItemOf(nSecIndex, nKeyIndex);
    if (!at) return std::nullopt;
    return Listed(ItemAt(*at).szKey);
}

std::optional<std::string_view> Veltor::GetValue(int32_t nSecIndex, std::string_view lpKey) const {
    const std::optional<uint32_t> secPos = NamedSectionAt(nSecIndex);
    if (!secPos) return std::nullopt;
    const std::optional<uint32_t> itemPos = FindExactKey(*secPos, lpKey);
    if (!itemPos) return std::nullopt;
    return View(ItemAt({*secPos, *itemPos}).szValue);
}

}  // namespace velt
