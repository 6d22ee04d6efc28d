// A section's items as its list keeps them (PackedItem), and the view that
// reading walks (ItemList).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "document/Records.h"

namespace velt {

// An item as a section's list stores it. A loaded file takes about one item
// a line (blank lines aside, below), so the list keeps 16 bytes an item
// rather than the 28 of an Item: a loaded key/value line's texts lie one
// after the other in the file bytes (the key, the value, then the comment
// right behind the value's ";"), so one offset and the lengths locate them
// all, and a raw line keeps its one Text. An item whose texts do not fit
// that form (a key longer than 65,535 bytes, a value more than 65,535 bytes
// behind the key's end or of 512 MiB or more, a comment or raw line of 1 GiB
// or more, any text an edit made) is wide: the full Item lives in the
// document's store of wide items, and the packed item points to it. Nothing
// outside the lists sees this form: szKey and the other fields are read from
// the Item that Full gives (by value), which is what every access through an
// ItemList returns; an edit widens the packed item first (Outline::Widen) and
// then changes the fields of the full Item.
//
// Blank lines take no item of their own where they can be counted: each
// item also says how many blank lines follow it (BlanksAfter). Every blank
// line is the same record (TextStore::BLANK_LINE), so a count gives them
// all back. A loaded key/value item counts up to MAX_KV_BLANKS in the top
// bits of its value length (longer values make it wide); a raw line and a
// wide item, whose value length field is free, count to UINT32_MAX. Blank
// lines the item before them cannot count (none in the section, or its
// count full) are raw lines, which then count the ones behind them.
class PackedItem {
public:
    // A raw line of the load.
    static bool RawLine(Text line, PackedItem *out) noexcept {
        if (line.len > LEN_MASK) return false;
        *out = PackedItem(line.off, 0, 0, 0, line.len | RAW);
        return true;
    }
    // A key/value line of the load: its key at keyAt (keyAt is valueAt
    // when there is no key), the value at valueAt behind it, the comment
    // right behind the value's ";".
    static bool KeyValueLine(uint32_t keyAt, uint32_t keyLen, uint32_t valueAt, uint32_t valueLen,
                             uint32_t commentLen, PackedItem *out) noexcept {
        const uint32_t delta = valueAt - keyAt - keyLen;
        if (keyLen > UINT16_MAX || delta > UINT16_MAX || valueLen > VALUE_MASK || commentLen > LEN_MASK)
            return false;
        *out = PackedItem(keyAt, static_cast<uint16_t>(keyLen), static_cast<uint16_t>(delta), valueLen,
                          commentLen);
        return true;
    }
    // The same for a line shorter than 64 bytes, whose lengths always fit.
    static PackedItem ShortKeyValueLine(uint32_t keyAt, uint32_t keyLen, uint32_t valueAt, uint32_t valueLen,
                                        uint32_t commentLen) noexcept {
        return PackedItem(keyAt, static_cast<uint16_t>(keyLen),
                          static_cast<uint16_t>(valueAt - keyAt - keyLen), valueLen, commentLen);
    }
    // An item that stands for the full one at wide, which outlives it,
    // followed by `blanks` blank lines.
    static PackedItem Wide(Item *wide, uint32_t blanks = 0) noexcept {
        PackedItem p(0, 0, 0, blanks, WIDE);
        p.m_at.wide = wide;
        return p;
    }

    bool IsWide() const noexcept { return (m_commentLen & WIDE) != 0; }
    Item *WideItem() const noexcept { return m_at.wide; }  // only when IsWide

    static constexpr uint32_t MAX_KV_BLANKS = 7;
    // The blank lines that follow the item.
    uint32_t BlanksAfter() const noexcept { return CountsInValue() ? m_valueLen >> VALUE_BITS : m_valueLen; }
    // Counts one more blank line behind the item; false when its count is full.
    bool TakeBlank() noexcept {
        if (CountsInValue()) {
            if ((m_valueLen >> VALUE_BITS) == MAX_KV_BLANKS) return false;
            m_valueLen += 1u << VALUE_BITS;
            return true;
        }
        if (m_valueLen == UINT32_MAX) return false;
        ++m_valueLen;
        return true;
    }
    // Gives up the item's blank lines, for an item inserted right behind it.
    uint32_t TakeOverBlanks() noexcept {
        const uint32_t n = BlanksAfter();
        m_valueLen = CountsInValue() ? m_valueLen & VALUE_MASK : 0;
        return n;
    }

    // The item this one stands for: the only way to its fields.
    Item Full() const noexcept {
        if (IsWide()) return *m_at.wide;
        Item item;
        const FileTexts &t = m_at.file;
        if (m_commentLen & RAW) {
            item.nType = ItemType::ITEM_RAWLINE;
            item.szComment = Text{t.off, m_commentLen & LEN_MASK};
            return item;
        }
        const uint32_t valueAt = t.off + t.keyLen + t.valueDelta;
        if (t.keyLen != 0) item.szKey = Text{t.off, t.keyLen};
        const uint32_t valueLen = m_valueLen & VALUE_MASK;
        if (valueLen != 0) item.szValue = Text{valueAt, valueLen};
        if (m_commentLen != 0) item.szComment = Text{valueAt + valueLen + 1, m_commentLen};
        return item;
    }

private:
    static constexpr uint32_t RAW = 1u << 31;   // a raw line: off and the length are its Text
    static constexpr uint32_t WIDE = 1u << 30;  // the full Item is elsewhere
    static constexpr uint32_t LEN_MASK = WIDE - 1;
    // A loaded key/value item's value length, below its blank count.
    static constexpr uint32_t VALUE_BITS = 29;
    static constexpr uint32_t VALUE_MASK = (1u << VALUE_BITS) - 1;
    static_assert(MAX_KV_BLANKS == UINT32_MAX >> VALUE_BITS,
                  "the count fills the bits above the value length");

    // A loaded key/value item; the others have the whole field for the count.
    bool CountsInValue() const noexcept { return (m_commentLen & (RAW | WIDE)) == 0; }

    PackedItem(uint32_t off, uint16_t keyLen, uint16_t valueDelta, uint32_t valueLen,
               uint32_t commentLen) noexcept
        : m_valueLen(valueLen), m_commentLen(commentLen) {
        m_at.file = FileTexts{off, keyLen, valueDelta};
    }

    struct FileTexts {
        uint32_t off;  // the key's first byte (the value's when there is no key), or a raw line's Text
        uint16_t keyLen;
        uint16_t valueDelta;  // bytes between the key's end and the value
    };
    union {
        FileTexts file;
        Item *wide;
    } m_at;
    uint32_t m_valueLen;    // with the blank count (see above)
    uint32_t m_commentLen;  // with the flags RAW and WIDE
};
static_assert(sizeof(PackedItem) == 16, "an item a line: keep it at 16 bytes");

// The items of one section, packed, as Outline::Items gives them: a view
// that reading walks, giving full Items by value. A loaded section's items
// lie in the document's item arena, written there once as the lines were
// read, and the section only says where (no allocation per section, nothing
// to free). The first edit that adds to such a section moves its items into
// a block of their own, which grows by doubling, as a vector does.
class ItemList {
public:
    using value_type = Item;

    // Walks the list giving full Items.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Item;
        explicit const_iterator(const PackedItem *p) noexcept : m_p(p) {}
        Item operator*() const noexcept { return m_p->Full(); }
        const_iterator &operator++() noexcept {
            ++m_p;
            return *this;
        }
        bool operator==(const const_iterator &o) const noexcept { return m_p == o.m_p; }
        bool operator!=(const const_iterator &o) const noexcept { return m_p != o.m_p; }

    private:
        const PackedItem *m_p;
    };
    using iterator = const_iterator;

    ItemList() = default;
    ItemList(const PackedItem *p, std::size_t n) noexcept : m_p(p), m_n(n) {}

    std::size_t size() const noexcept { return m_n; }
    bool empty() const noexcept { return m_n == 0; }
    const PackedItem *data() const noexcept { return m_p; }
    const_iterator begin() const noexcept { return const_iterator(m_p); }
    const_iterator end() const noexcept { return const_iterator(m_p + m_n); }
    Item operator[](std::size_t i) const noexcept { return m_p[i].Full(); }
    // The blank lines behind item i (see PackedItem).
    uint32_t BlanksAfter(std::size_t i) const noexcept { return m_p[i].BlanksAfter(); }

private:
    const PackedItem *m_p = nullptr;
    std::size_t m_n = 0;
};

}  // namespace velt
