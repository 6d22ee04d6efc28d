// The edit operations. By name (WriteString, AddSection, AddKeyValue) they
// go through the case-insensitive lookups; by index (SetValueByIndex,
// SetValue) through the index views, SetValue comparing keys exactly.
#include "document/Veltor.h"

namespace velt {

int32_t Veltor::WriteString(const char *lpSec, const char *lpKey, const char *lpValue) {
    int32_t secPos, itemPos;
    if (FindItem(lpSec, lpKey, &secPos, &itemPos) == 1) {
        m_vecSections[static_cast<std::size_t>(secPos)].vecItems[static_cast<std::size_t>(itemPos)].szValue =
            StoreText(lpValue);
        return 1;
    }
    if (FindSecItem(lpSec, &secPos) == 0) AddSection(lpSec);
    AddKeyValue(lpSec, lpKey, lpValue);
    return 1;
}

void Veltor::AddSection(const char *lpSec) {
    int32_t secPos;
    if (FindSecItem(lpSec, &secPos) == 1) return;
    // FindSecItem trims the name it is given, so a new section is stored
    // under the trimmed name: otherwise it could never be found again.
    std::string_view name = m_rules.Trim(lpSec);
    Section section;
    section.szName = StoreText(name);
    m_vecSections.push_back(std::move(section));
}

void Veltor::AddKeyValue(const char *lpSec, const char *lpKey, const char *lpValue) {
    int32_t secPos;
    FindSecItem(lpSec, &secPos);
    if (secPos == -1) {
        AddSection(lpSec);
        FindSecItem(lpSec, &secPos);
    }
    Item item;
    item.nType = ITEM_KEYVALUE;
    item.szKey = StoreText(lpKey);
    item.szValue = StoreText(lpValue);
    m_vecSections[static_cast<std::size_t>(secPos)].vecItems.push_back(item);
}

int32_t Veltor::SetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex, const char *lpValue) {
    int32_t secPos = NamedSectionAt(nSecIndex);
    if (secPos == -1) return 0;
    Section &section = m_vecSections[static_cast<std::size_t>(secPos)];
    int32_t itemPos = KeyedItemAt(section, nKeyIndex);
    if (itemPos == -1) return 0;
    section.vecItems[static_cast<std::size_t>(itemPos)].szValue = StoreText(lpValue);
    return 1;
}

int32_t Veltor::SetValue(int32_t nSecIndex, const char *lpKey, const char *lpValue) {
    int32_t secPos = NamedSectionAt(nSecIndex);
    if (secPos == -1) return 0;
    std::vector<Item> &items = m_vecSections[static_cast<std::size_t>(secPos)].vecItems;
    std::string_view key(lpKey);
    for (Item &item : items) {
        if (item.szKey.len == 0) continue;
        if (TextRules::EqualsExact(View(item.szKey), key)) {
            item.szValue = StoreText(lpValue);
            return 1;
        }
    }
    // Not found: insert behind the last key/value item, if there is one.
    std::size_t last = items.size();
    while (last > 0 && items[last - 1].nType != ITEM_KEYVALUE) --last;
    if (last == 0) return 0;
    Item item;
    item.nType = ITEM_KEYVALUE;
    item.szKey = StoreText(lpKey);
    item.szValue = StoreText(lpValue);
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(last), item);
    return 0;
}

}  // namespace velt
