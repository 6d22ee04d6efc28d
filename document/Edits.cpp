// The edit operations. By name (WriteString, AddSection, AddKeyValue) they
// go through the case-insensitive lookups; by index (SetValueByIndex,
// SetValue) through the index views, SetValue comparing keys exactly.
//
// Each edit happens whole or not at all: everything that can fail (room in
// the edit store, in a list, a new section) is made first, before anything a
// reader sees has changed; what follows cannot fail.
#include "document/Veltor.h"

#include <cstring>

namespace velt {

namespace {
std::string_view Given(const char *s) { return std::string_view(s, std::strlen(s)); }
}  // namespace

// Replaces the value of an item that a lookup or an index view found.
void Veltor::SetItemValue(int32_t secPos, int32_t itemPos, std::string_view value) {
    ReserveEdit(1, value.size());
    ReplaceText(m_vecSections[static_cast<std::size_t>(secPos)].vecItems[static_cast<std::size_t>(itemPos)].szValue,
                value);
    CompactIfWasteful();
}

// Appends key=value to the section at secPos, or, for -1, to a new section
// named lpSec trimmed at the end of the document.
void Veltor::AppendKeyValue(int32_t secPos, const char *lpSec, std::string_view key, std::string_view value) {
    // FindSecItem trims the name it is given, so a new section is stored
    // under the trimmed name: otherwise it could never be found again.
    const std::string_view name = secPos == -1 ? m_rules.Trim(lpSec) : std::string_view();
    ReserveEdit(3, name.size() + key.size() + value.size());
    Section fresh;
    if (secPos == -1) Grow(m_vecSections, 1);
    ItemList &items = secPos == -1 ? fresh.vecItems : m_vecSections[static_cast<std::size_t>(secPos)].vecItems;
    Grow(items, 1);

    Item item;
    item.nType = ITEM_KEYVALUE;
    item.szKey = NewText(key);
    item.szValue = NewText(value);
    items.push_back(item);
    if (secPos == -1) {
        fresh.szName = NewText(name);
        m_vecSections.push_back(std::move(fresh));
        secPos = static_cast<int32_t>(m_vecSections.size() - 1);
        IndexSectionAdded(static_cast<uint32_t>(secPos));
    }
    IndexItemAdded(static_cast<uint32_t>(secPos),
                   static_cast<uint32_t>(m_vecSections[static_cast<std::size_t>(secPos)].vecItems.size() - 1));
    CompactIfWasteful();
}

int32_t Veltor::WriteString(const char *lpSec, const char *lpKey, const char *lpValue) {
    int32_t secPos, itemPos, firstPos;
    if (Locate(lpSec, lpKey, &secPos, &itemPos, &firstPos) == 1) {
        SetItemValue(secPos, itemPos, Given(lpValue));
        return 1;
    }
    // Appended to the first section FindSecItem finds. FindItem compares the
    // name untrimmed and FindSecItem trimmed: for a name without blanks
    // around it that is the first section FindItem went through.
    const std::string_view given = Given(lpSec);
    if (m_rules.Trim(given).size() == given.size())
        secPos = firstPos;
    else
        FindSecItem(lpSec, &secPos);
    AppendKeyValue(secPos, lpSec, Given(lpKey), Given(lpValue));
    return 1;
}

void Veltor::AddSection(const char *lpSec) {
    int32_t secPos;
    if (FindSecItem(lpSec, &secPos) == 1) return;
    const std::string_view name = m_rules.Trim(lpSec);
    ReserveEdit(1, name.size());
    Section section;
    Grow(m_vecSections, 1);
    section.szName = NewText(name);
    m_vecSections.push_back(std::move(section));
    IndexSectionAdded(static_cast<uint32_t>(m_vecSections.size() - 1));
}

void Veltor::AddKeyValue(const char *lpSec, const char *lpKey, const char *lpValue) {
    int32_t secPos;
    FindSecItem(lpSec, &secPos);
    AppendKeyValue(secPos, lpSec, Given(lpKey), Given(lpValue));
}

int32_t Veltor::SetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex, const char *lpValue) {
    int32_t secPos = NamedSectionAt(nSecIndex);
    if (secPos == -1) return 0;
    int32_t itemPos = KeyedItemAt(m_vecSections[static_cast<std::size_t>(secPos)], nKeyIndex);
    if (itemPos == -1) return 0;
    SetItemValue(secPos, itemPos, Given(lpValue));
    return 1;
}

int32_t Veltor::SetValue(int32_t nSecIndex, const char *lpKey, const char *lpValue) {
    int32_t secPos = NamedSectionAt(nSecIndex);
    if (secPos == -1) return 0;
    ItemList &items = m_vecSections[static_cast<std::size_t>(secPos)].vecItems;
    const std::string_view key = Given(lpKey), value = Given(lpValue);
    const int32_t found = FindExactKey(static_cast<uint32_t>(secPos), key);
    if (found != -1) {
        SetItemValue(secPos, found, value);
        return 1;
    }
    // Not found: insert behind the last key/value item, if there is one.
    std::size_t last = items.size();
    while (last > 0 && items[last - 1].nType != ITEM_KEYVALUE) --last;
    if (last == 0) return 0;
    ReserveEdit(2, key.size() + value.size());
    Grow(items, 1);
    Item item;
    item.nType = ITEM_KEYVALUE;
    item.szKey = NewText(key);
    item.szValue = NewText(value);
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(last), item);  // within capacity: no throw
    // Only raw lines stood behind it, and no index holds those.
    IndexItemAdded(static_cast<uint32_t>(secPos), static_cast<uint32_t>(last));
    CompactIfWasteful();
    return 0;
}

}  // namespace velt
