// The edit operations. By name (WriteString, AddSection, AddKeyValue) they
// go through the case-insensitive lookups; by index (SetValueByIndex,
// SetValue) through the index views, SetValue comparing keys exactly.
//
// Each edit happens whole or not at all: everything that can fail (room in
// the edit store, in a list, a new section) is made first, before anything a
// reader sees has changed; what follows cannot fail.
#include "document/Veltor.h"

namespace velt {

// Replaces the value of an item that a lookup or an index view found.
void Veltor::SetItemValue(ItemPos at, std::string_view value) {
    ReserveEdit(1, value.size());
    PackedItem &packed = PackedAt(at);
    if (!packed.IsWide()) ReserveWide(1);
    ReplaceText(Widen(packed).szValue, value);
    CompactIfWasteful();
}

// A key/value item of texts in the edit store, which ReserveEdit made room for.
Item Veltor::NewKeyValue(std::string_view key, std::string_view value) noexcept {
    Item item;
    item.nType = ItemType::ITEM_KEYVALUE;
    item.szKey = NewText(key);
    item.szValue = NewText(value);
    return item;
}

// Appends key=value to the section at secPos, or, for none, to a new
// section named lpSec trimmed at the end of the document.
void Veltor::AppendKeyValue(std::optional<uint32_t> secPos, std::string_view lpSec, std::string_view key,
                            std::string_view value) {
    // FindSecItem trims the name it is given, so a new section is stored
    // under the trimmed name: otherwise it could never be found again.
    const std::string_view name = secPos ? std::string_view() : m_rules.Trim(lpSec);
    ReserveEdit(3, name.size() + key.size() + value.size());
    Section fresh;
    if (!secPos) {
        Grow(m_vecSections, 1);
        ReserveHead(Text{0, static_cast<uint32_t>(name.size())}, Text{});
    }
    Section &section = secPos ? m_vecSections[*secPos] : fresh;
    ReserveItems(section, 1);
    ReserveWide(1);

    PushItem(section, PackedItem::Wide(NewWide(NewKeyValue(key, value))));
    if (!secPos) {
        SetHead(fresh, NewText(name), Text{});
        m_vecSections.push_back(fresh);
        secPos = static_cast<uint32_t>(m_vecSections.size() - 1);
        IndexSectionAdded(*secPos);
    }
    IndexItemAdded(*secPos, static_cast<uint32_t>(Items(m_vecSections[*secPos]).size() - 1));
    CompactIfWasteful();
}

void Veltor::WriteString(std::string_view lpSec, std::string_view lpKey, std::string_view lpValue) {
    const Located located = Locate(lpSec, lpKey);
    if (located.item) {
        SetItemValue(*located.item, lpValue);
        return;
    }
    // Appended to the first section FindSecItem finds. FindItem compares the
    // name untrimmed and FindSecItem trimmed: for a name without blanks
    // around it that is the first section FindItem went through.
    const bool trimmedAlready = m_rules.Trim(lpSec).size() == lpSec.size();
    AppendKeyValue(trimmedAlready ? located.firstSection : FindSecItem(lpSec), lpSec, lpKey, lpValue);
}

void Veltor::AddSection(std::string_view lpSec) {
    if (FindSecItem(lpSec)) return;
    const std::string_view name = m_rules.Trim(lpSec);
    ReserveEdit(1, name.size());
    Section section;
    Grow(m_vecSections, 1);
    ReserveHead(Text{0, static_cast<uint32_t>(name.size())}, Text{});
    SetHead(section, NewText(name), Text{});
    m_vecSections.push_back(section);
    IndexSectionAdded(static_cast<uint32_t>(m_vecSections.size() - 1));
}

void Veltor::AddKeyValue(std::string_view lpSec, std::string_view lpKey, std::string_view lpValue) {
    AppendKeyValue(FindSecItem(lpSec), lpSec, lpKey, lpValue);
}

bool Veltor::SetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex, std::string_view lpValue) {
    const std::optional<ItemPos> at = KeyedItemOf(nSecIndex, nKeyIndex);
    if (!at) return false;
    SetItemValue(*at, lpValue);
    return true;
}

bool Veltor::SetValue(int32_t nSecIndex, std::string_view lpKey, std::string_view lpValue) {
    const std::optional<uint32_t> secPos = NamedSectionAt(nSecIndex);
    if (!secPos) return false;
    if (const std::optional<uint32_t> found = FindExactKey(*secPos, lpKey)) {
        SetItemValue({*secPos, *found}, lpValue);
        return true;
    }
    // Not found: insert behind the last key/value item, if there is one.
    Section &section = m_vecSections[*secPos];
    const ItemList items = Items(section);
    std::size_t last = items.size();
    while (last > 0 && items[last - 1].nType != ItemType::ITEM_KEYVALUE) --last;
    if (last == 0) return false;
    ReserveEdit(2, lpKey.size() + lpValue.size());
    ReserveItems(section, 1);
    ReserveWide(1);
    // Right behind that item, so before the blank lines it counted, which
    // the new one counts instead.
    const uint32_t blanks = PackedAt({*secPos, static_cast<uint32_t>(last - 1)}).TakeOverBlanks();
    InsertItem(section, last, PackedItem::Wide(NewWide(NewKeyValue(lpKey, lpValue)), blanks));
    // Only raw lines stood behind it, and no index holds those.
    IndexItemAdded(*secPos, static_cast<uint32_t>(last));
    CompactIfWasteful();
    return false;
}

}  // namespace velt
