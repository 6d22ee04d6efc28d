// The edit operations. By name (WriteString, AddSection, AddKeyValue) they
// go through the case-insensitive lookups; by index (SetValueByIndex,
// SetValue) through the index views, SetValue comparing keys exactly.
//
// Each edit happens whole or not at all: everything that can fail (room in
// the text store, in a list of the outline, a new section) is made first,
// before anything a reader sees has changed; what follows cannot fail. The
// index is told what was added last, and drops what it cannot follow.
#include "document/Veltor.h"

namespace velt {

// Replaces the value of an item that a lookup or an index view found.
void Veltor::SetItemValue(ItemPos at, std::string_view value) {
    m_texts.Reserve(1, value.size());
    PackedItem &packed = m_outline.PackedAt(at);
    if (!packed.IsWide()) m_outline.ReserveWide(1);
    m_texts.Replace(m_outline.Widen(packed).szValue, value);
    m_texts.CompactIfWasteful();
}

// A key/value item of texts in the edit store, which Reserve made room for.
Item Veltor::NewKeyValue(std::string_view key, std::string_view value) noexcept {
    Item item;
    item.nType = ItemType::ITEM_KEYVALUE;
    item.szKey = m_texts.New(key);
    item.szValue = m_texts.New(value);
    return item;
}

// Appends key=value to the section at secPos, or, for none, to a new
// section named lpSec trimmed at the end of the document.
void Veltor::AppendKeyValue(std::optional<uint32_t> secPos, std::string_view lpSec, std::string_view key,
                            std::string_view value) {
    // FindSecItem trims the name it is given, so a new section is stored
    // under the trimmed name: otherwise it could never be found again.
    const std::string_view name = secPos ? std::string_view() : m_rules.Trim(lpSec);
    m_texts.Reserve(3, name.size() + key.size() + value.size());
    Section fresh;
    if (!secPos) m_outline.ReserveSection(name.size());
    Section &section = secPos ? m_outline.SectionAt(*secPos) : fresh;
    m_outline.ReserveItems(section, 1);
    m_outline.ReserveWide(1);

    m_outline.PushItem(section, PackedItem::Wide(m_outline.NewWide(NewKeyValue(key, value))));
    if (!secPos) {
        m_outline.AppendSection(fresh, m_texts.New(name));
        secPos = static_cast<uint32_t>(Sections().size() - 1);
        m_index.SectionAdded(*secPos);
    }
    m_index.ItemAdded(*secPos, static_cast<uint32_t>(Items(Sections()[*secPos]).size() - 1));
    m_texts.CompactIfWasteful();
}

void Veltor::WriteString(std::string_view lpSec, std::string_view lpKey, std::string_view lpValue) {
    const NameIndex::Located located = m_index.Locate(lpSec, lpKey);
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
    m_texts.Reserve(1, name.size());
    m_outline.ReserveSection(name.size());
    m_outline.AppendSection(Section{}, m_texts.New(name));
    m_index.SectionAdded(static_cast<uint32_t>(Sections().size() - 1));
}

void Veltor::AddKeyValue(std::string_view lpSec, std::string_view lpKey, std::string_view lpValue) {
    AppendKeyValue(FindSecItem(lpSec), lpSec, lpKey, lpValue);
}

bool Veltor::SetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex, std::string_view lpValue) {
    const std::optional<ItemPos> at = m_index.KeyedItemOf(nSecIndex, nKeyIndex);
    if (!at) return false;
    SetItemValue(*at, lpValue);
    return true;
}

bool Veltor::SetValue(int32_t nSecIndex, std::string_view lpKey, std::string_view lpValue) {
    const std::optional<uint32_t> secPos = NamedSectionAt(nSecIndex);
    if (!secPos) return false;
    if (const std::optional<uint32_t> found = m_index.FindExactKey(*secPos, lpKey)) {
        SetItemValue({*secPos, *found}, lpValue);
        return true;
    }
    // Not found: insert behind the last key/value item, if there is one.
    Section &section = m_outline.SectionAt(*secPos);
    const ItemList items = Items(section);
    std::size_t last = items.size();
    while (last > 0 && items[last - 1].nType != ItemType::ITEM_KEYVALUE) --last;
    if (last == 0) return false;
    m_texts.Reserve(2, lpKey.size() + lpValue.size());
    m_outline.ReserveItems(section, 1);
    m_outline.ReserveWide(1);
    // Right behind that item, so before the blank lines it counted, which
    // the new one counts instead.
    const uint32_t blanks = m_outline.PackedAt({*secPos, static_cast<uint32_t>(last - 1)}).TakeOverBlanks();
    m_outline.InsertItem(section, last,
                         PackedItem::Wide(m_outline.NewWide(NewKeyValue(lpKey, lpValue)), blanks));
    // Only raw lines stood behind it, and no index holds those.
    m_index.ItemAdded(*secPos, static_cast<uint32_t>(last));
    m_texts.CompactIfWasteful();
    return false;
}

}  // namespace velt
