// The read operations. Three ways of choosing a target: by name ignoring
// case (the lookups), by section and key index (the index views), and by
// exact comparison with listed names or stored keys. Each gives a view of
// what it found; the plug-in copies it into the host's buffer.
#include "document/Veltor.h"
#include "platform/LoadPath.h"

namespace velt {

std::optional<std::string_view> Veltor::GetString(std::string_view lpSec, std::string_view lpKey) const {
    const std::optional<ItemPos> at = FindItem(lpSec, lpKey);
    if (!at) return std::nullopt;
    return View(m_outline.ItemAt(*at).szValue);
}

std::optional<KeyValueView> Veltor::GetKeyValueByIndex(std::string_view lpSec, int32_t nKeyIndex) const {
    const std::optional<uint32_t> secPos = FindSecItem(lpSec);
    if (!secPos) return std::nullopt;
    const std::optional<uint32_t> itemPos = KeyedItemAt(Sections()[*secPos], nKeyIndex);
    if (!itemPos) return std::nullopt;
    const Item &item = m_outline.ItemAt({*secPos, *itemPos});
    return KeyValueView{View(item.szKey), View(item.szValue)};
}

std::optional<std::string_view> Veltor::GetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex) const {
    const std::optional<ItemPos> at = m_index.KeyedItemOf(nSecIndex, nKeyIndex);
    if (!at) return std::nullopt;
    return View(m_outline.ItemAt(*at).szValue);
}

// The section index of the first named section whose trimmed name equals
// the given one, untrimmed, under the exact comparison.
std::optional<int32_t> Veltor::FindSectionIndex(std::string_view lpSec) const {
    return m_index.FindListed(lpSec);
}

VELT_LOAD_PATH std::size_t Veltor::GetSectionCount() const { return m_index.NamedCount(); }

std::size_t Veltor::GetKeyCount(int32_t nSecIndex) const {
    const std::optional<uint32_t> secPos = NamedSectionAt(nSecIndex);
    if (!secPos) return 0;
    return m_index.KeyCount(*secPos);
}

std::optional<std::string_view> Veltor::GetSectionName(int32_t nSecIndex) const {
    if (nSecIndex < 0 || static_cast<std::size_t>(nSecIndex) >= m_nSnapshotNames) return std::nullopt;
    const std::optional<uint32_t> secPos = NamedSectionAt(nSecIndex);
    if (!secPos) return std::nullopt;
    return Listed(NameOf(Sections()[*secPos]));
}

std::optional<std::string_view> Veltor::GetKeyName(int32_t nSecIndex, int32_t nKeyIndex) const {
    // A section index that names no section has no keys: out of range too.
    const std::optional<ItemPos> at = m_index.KeyedItemOf(nSecIndex, nKeyIndex);
    if (!at) return std::nullopt;
    return Listed(m_outline.ItemAt(*at).szKey);
}

std::optional<std::string_view> Veltor::GetValue(int32_t nSecIndex, std::string_view lpKey) const {
    const std::optional<uint32_t> secPos = NamedSectionAt(nSecIndex);
    if (!secPos) return std::nullopt;
    const std::optional<uint32_t> itemPos = m_index.FindExactKey(*secPos, lpKey);
    if (!itemPos) return std::nullopt;
    return View(m_outline.ItemAt({*secPos, *itemPos}).szValue);
}

}  // namespace velt
