// Section index and key index: positions counted only over sections with a
// name and items with a key, and the name lists built from them.
//
// Long lists keep those positions in a list built on first use, so that
// going through every index costs one pass, not one pass per index.
#include "document/Veltor.h"

namespace velt {

namespace {

// The position of the n-th record of list whose field is not empty.
template <class List, class Field>
std::optional<uint32_t> NthNonEmpty(const List &list, int32_t n, Field field) {
    int32_t counter = 0;
    for (std::size_t pos = 0; pos < list.size(); ++pos) {
        if (field(list[pos]).len == 0) continue;
        if (counter == n) return static_cast<uint32_t>(pos);
        ++counter;
    }
    return std::nullopt;
}

std::optional<uint32_t> Entry(const std::vector<uint32_t> &positions, int32_t n) {
    if (static_cast<std::size_t>(n) >= positions.size()) return std::nullopt;
    return positions[static_cast<std::size_t>(n)];
}

}  // namespace

bool Veltor::NamedListReady() const {
    if (m_vecSections.size() < SCAN_BELOW) return false;
    if (m_named.built) return true;
    const auto count = static_cast<uint32_t>(m_vecSections.size());
    uint32_t first = 0;
    while (first < count && NameOf(m_vecSections[first]).len == 0) ++first;
    uint32_t pos = first;
    while (pos < count && NameOf(m_vecSections[pos]).len != 0) ++pos;
    m_named.first = first;
    m_named.listed = pos != count;
    if (m_named.listed) {
        try {
            for (pos = first; pos < count; ++pos)
                if (NameOf(m_vecSections[pos]).len != 0) m_named.list.push_back(pos);
        } catch (...) {
            m_named = NamedPositions{};
            return false;
        }
    }
    m_named.built = true;
    return true;
}

// A section added at secPos, the last position; may throw.
void Veltor::NoteNamedAdded(uint32_t secPos, bool named) const {
    if (!m_named.built) return;
    if (m_named.listed) {
        if (named) m_named.list.push_back(secPos);
        return;
    }
    if (named) return;  // counted from first on
    if (m_named.first == secPos) {
        ++m_named.first;  // still no named section: the first one is further on
        return;
    }
    std::vector<uint32_t> list(secPos - m_named.first);
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = m_named.first + static_cast<uint32_t>(i);
    m_named.list.swap(list);
    m_named.listed = true;
}

std::optional<uint32_t> Veltor::NamedSectionAt(int32_t nSecIndex) const {
    if (nSecIndex < 0) return std::nullopt;
    if (NamedListReady()) {
        if (static_cast<std::size_t>(nSecIndex) >= m_named.Count(m_vecSections.size())) return std::nullopt;
        return m_named.At(static_cast<std::size_t>(nSecIndex));
    }
    return NthNonEmpty(m_vecSections, nSecIndex, [this](const Section &s) { return NameOf(s); });
}

std::optional<uint32_t> Veltor::KeyedItemAt(const Section &section, int32_t nKeyIndex) const {
    if (nKeyIndex < 0) return std::nullopt;
    // A section of this document has a position, and maybe a list of keys.
    if (!m_vecSections.empty() && &section >= m_vecSections.data() &&
        &section < m_vecSections.data() + m_vecSections.size()) {
        const SectionKeys *keys = KeysOf(static_cast<uint32_t>(&section - m_vecSections.data()));
        if (keys != nullptr && keys->chains) return Entry(keys->chains->keyed, nKeyIndex);
    }
    return NthNonEmpty(Items(section), nKeyIndex, [](const Item &item) { return item.szKey; });
}

std::optional<ItemPos> Veltor::KeyedItemOf(int32_t nSecIndex, int32_t nKeyIndex) const {
    const std::optional<uint32_t> secPos = NamedSectionAt(nSecIndex);
    if (!secPos) return std::nullopt;
    const std::optional<uint32_t> itemPos = KeyedItemAt(m_vecSections[*secPos], nKeyIndex);
    if (!itemPos) return std::nullopt;
    return ItemPos{*secPos, *itemPos};
}

std::size_t Veltor::CollectSectionNames(std::vector<std::string> &list) const {
    for (const Section &section : m_vecSections)
        if (const Text name = NameOf(section); name.len != 0) list.emplace_back(Listed(name));
    return list.size();
}

std::size_t Veltor::CollectKeyNames(int32_t nSecIndex, std::vector<std::string> &list) const {
    const std::optional<uint32_t> pos = NamedSectionAt(nSecIndex);
    if (!pos) return 0;
    for (const Item &item : Items(m_vecSections[*pos]))
        if (item.szKey.len != 0) list.emplace_back(Listed(item.szKey));
    return list.size();
}

}  // namespace velt
