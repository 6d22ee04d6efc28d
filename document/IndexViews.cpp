// Section index and key index: positions counted only over sections with a
// name and items with a key, and the name lists built from them.
//
// Long lists keep those positions in a list built on first use, so that
// going through every index costs one pass, not one pass per index.
#include "document/Veltor.h"

namespace velt {

bool Veltor::NamedListReady() const {
    if (m_vecSections.size() < kScanBelow) return false;
    if (m_bNamedBuilt) return true;
    try {
        for (std::size_t pos = 0; pos < m_vecSections.size(); ++pos)
            if (m_vecSections[pos].szName.len != 0) m_vecNamedPos.push_back(static_cast<uint32_t>(pos));
        m_bNamedBuilt = true;
        return true;
    } catch (...) {
        m_vecNamedPos.clear();
        return false;
    }
}

int32_t Veltor::NamedSectionAt(int32_t n) const {
    if (n < 0) return -1;
    if (NamedListReady())
        return static_cast<std::size_t>(n) < m_vecNamedPos.size()
                   ? static_cast<int32_t>(m_vecNamedPos[static_cast<std::size_t>(n)])
                   : -1;
    int32_t counter = 0;
    for (std::size_t pos = 0; pos < m_vecSections.size(); ++pos) {
        if (m_vecSections[pos].szName.len == 0) continue;
        if (counter == n) return static_cast<int32_t>(pos);
        ++counter;
    }
    return -1;
}

int32_t Veltor::KeyedItemAt(const Section &section, int32_t n) const {
    if (n < 0) return -1;
    // A section of this document has a position, and maybe a list of keys.
    if (!m_vecSections.empty() && &section >= m_vecSections.data() &&
        &section < m_vecSections.data() + m_vecSections.size()) {
        const SectionKeys *keys = KeysOf(static_cast<uint32_t>(&section - m_vecSections.data()));
        if (keys != nullptr && keys->chains)
            return static_cast<std::size_t>(n) < keys->chains->keyed.size()
                       ? static_cast<int32_t>(keys->chains->keyed[static_cast<std::size_t>(n)])
                       : -1;
    }
    int32_t counter = 0;
    for (std::size_t pos = 0; pos < section.vecItems.size(); ++pos) {
        if (section.vecItems[pos].szKey.len == 0) continue;
        if (counter == n) return static_cast<int32_t>(pos);
        ++counter;
    }
    return -1;
}

int32_t Veltor::CollectSectionNames(std::vector<std::string> &list) const {
    for (const Section &section : m_vecSections)
        if (section.szName.len != 0) list.emplace_back(m_rules.Trim(View(section.szName)));
    return static_cast<int32_t>(list.size());
}

int32_t Veltor::CollectKeyNames(int32_t n, std::vector<std::string> &list) const {
    int32_t pos = NamedSectionAt(n);
    if (pos == -1) return 0;
    for (const Item &item : m_vecSections[static_cast<std::size_t>(pos)].vecItems)
        if (item.szKey.len != 0) list.emplace_back(m_rules.Trim(View(item.szKey)));
    return static_cast<int32_t>(list.size());
}

}  // namespace velt
