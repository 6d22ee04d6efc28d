// Lookups by name, ignoring case. Each trims one side of the comparison
// and not the other; the stored texts are never changed.
#include "document/Veltor.h"

namespace velt {

int32_t Veltor::FindSecItem(const char *lpSec, int32_t *pnSecPos) const {
    *pnSecPos = -1;
    std::string_view given = m_rules.Trim(lpSec);
    for (std::size_t pos = 0; pos < m_vecSections.size(); ++pos) {
        // The stored name is compared untrimmed.
        if (m_rules.EqualsNoCase(View(m_vecSections[pos].szName), given)) {
            *pnSecPos = static_cast<int32_t>(pos);
            return 1;
        }
    }
    return 0;
}

int32_t Veltor::FindItem(const char *lpSec, const char *lpKey, int32_t *pnSecPos,
                         int32_t *pnItemPos) const {
    *pnSecPos = -1;
    *pnItemPos = -1;
    std::string_view sec(lpSec), key(lpKey);
    for (std::size_t pos = 0; pos < m_vecSections.size(); ++pos) {
        const Section &section = m_vecSections[pos];
        // Neither section name is trimmed.
        if (!m_rules.EqualsNoCase(View(section.szName), sec)) continue;
        *pnSecPos = static_cast<int32_t>(pos);
        for (std::size_t i = 0; i < section.vecItems.size(); ++i) {
            const Item &item = section.vecItems[i];
            if (item.nType != ITEM_KEYVALUE) continue;
            // The stored key is trimmed, the given one is not.
            if (m_rules.EqualsNoCase(m_rules.Trim(View(item.szKey)), key)) {
                *pnItemPos = static_cast<int32_t>(i);
                return 1;
            }
        }
        // Not here: a later section of the same name is searched too.
    }
    return 0;
}

}  // namespace velt
