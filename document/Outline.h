// The outline of a document: its sections in file order, each with its
// items, name and header line, in the packed forms that keep a loaded file
// small (PackedItem, Section), and the stores those forms point into when a
// record does not fit them: the item arena and the sections' own blocks,
// the wide items, the long heads. Texts are Texts (TextStore gives their
// bytes); the outline only says where they are.
//
// Reading goes through Items, NameOf and HeaderLine. The load writes the
// arena once (MakeItemArena, AddLoadedSection, EndItems); an edit makes
// room first (ReserveItems, ReserveWide, ReserveSection, which may throw and
// change nothing a reader sees) and then changes the outline with the
// functions that take that room and cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/Grow.h"
#include "document/PackedItem.h"
#include "document/Records.h"
#include "platform/GrowingBlocks.h"
#include "platform/LargeBlocks.h"

namespace velt {

class Outline {
public:
    // --- Reading ---
    const std::vector<Section> &Sections() const { return m_vecSections; }
    // The items of a section, in list order.
    ItemList Items(const Section &section) const {
        const std::size_t n = CountOf(section);
        if (n == 0) return {};
        return ItemList(ItemsOf(section), n);
    }
    Item ItemAt(ItemPos at) const { return ItemsOf(m_vecSections[at.nSecPos])[at.nItemPos].Full(); }
    // The name of a section, untrimmed: empty for the leading section.
    Text NameOf(const Section &section) const {
        const uint32_t form = section.nNameForm;
        if (form & LONG_HEAD) return m_vecLongHeads[form & ~LONG_HEAD].name;
        return Text{section.nNameOff, form & NAME_LEN};
    }
    // The header line of a section as the file holds it, written back
    // unchanged; empty for the leading section and for sections that edits add.
    Text HeaderLine(const Section &section) const {
        const uint32_t form = section.nNameForm;
        if (form & LONG_HEAD) return m_vecLongHeads[form & ~LONG_HEAD].line;
        const uint32_t before = (form >> BEFORE_SHIFT) & 0xFF, after = form >> AFTER_SHIFT;
        if (before == 0) return Text{};
        return Text{section.nNameOff - before, before + (form & NAME_LEN) + after};
    }
    // The sections with a name: counted as they are added.
    std::size_t CountNamed() const { return m_nNamed; }

    // --- Loading ---
    // Drops every record.
    void Reset();
    // The item arena for a load of at most `lines` items, of which about
    // itemsAtLeast will be written: the load writes them one after the other
    // from the start it gives.
    PackedItem *MakeItemArena(std::size_t lines, std::size_t itemsAtLeast);
    void ReserveSections(std::size_t sections);
    // A loaded section, within the room ReserveSections made: the leading
    // one (no name, no line) or one with its header line.
    void AddLoadedSection(Text name = {}, Text line = {}) {
        const bool packed = FitsForm(name, line);
        if (!packed) Grow(m_vecLongHeads, 1);
        Section &section = m_vecSections.emplace_back();
        if (packed)
            SetPackedHead(section, name, line);
        else
            SetLongHead(section, name, line);
        m_nNamed += name.len != 0;
    }
    // The last section's items are the arena's [from, to).
    void EndItems(const PackedItem *from, const PackedItem *to) {
        Section &section = m_vecSections.back();
        section.nItemsAt = static_cast<uint32_t>(from - m_pItemArena.get());
        section.nItems = static_cast<uint32_t>(to - from);
    }

    // --- Changing ---
    Section &SectionAt(uint32_t secPos) { return m_vecSections[secPos]; }
    PackedItem &PackedAt(ItemPos at) noexcept { return ItemsOf(m_vecSections[at.nSecPos])[at.nItemPos]; }
    // Room for one more section with a name of nameLen bytes (an edit's,
    // without a line); then AppendSection, which cannot fail, appends
    // `section` (its items already in place) under `name`.
    void ReserveSection(std::size_t nameLen);
    void AppendSection(Section section, Text name) noexcept;
    // Room for `extra` more items in the section; then PushItem and
    // InsertItem take it.
    void ReserveItems(Section &section, std::size_t extra);
    void PushItem(Section &section, const PackedItem &item) noexcept;
    void InsertItem(Section &section, std::size_t pos, const PackedItem &item) noexcept;
    // The store of wide items (see PackedItem): full Items in blocks that
    // never move, so that packed items can point to them. ReserveWide makes
    // room for `count`; NewWide and Widen take it. Widen gives the full Item
    // of a packed one, which the edit then changes.
    void ReserveWide(std::size_t count);
    Item *NewWide(const Item &item) noexcept;
    Item &Widen(PackedItem &packed) noexcept;

private:
    // Section::nItemsAt counts from the start of the item arena, or, with
    // OWNED_ITEMS in Section::nItems, is the number of the section's own
    // block in m_vecItemBlocks, which an edit that adds to the section made.
    static constexpr uint32_t OWNED_ITEMS = 1u << 31;
    static std::size_t CountOf(const Section &section) noexcept { return section.nItems & ~OWNED_ITEMS; }
    PackedItem *ItemsOf(const Section &section) const noexcept {
        if (section.nItems & OWNED_ITEMS) return m_vecItemBlocks[section.nItemsAt].items.get();
        return m_pItemArena.get() + section.nItemsAt;
    }
    // A section's own block grows as a growing block (platform/GrowingBlocks.h).
    struct FreeItems {
        std::size_t bytes = 0;
        void operator()(PackedItem *p) const noexcept { platform::FreeGrown(p, bytes, 0); }
    };
    struct ItemBlock {
        std::unique_ptr<PackedItem, FreeItems> items;
        uint32_t cap;
    };

    // Section::nNameForm: the name's length in the low 16 bits, the bytes of
    // the header line in front of it in the 8 above and behind it in the 7
    // above those; with LONG_HEAD, where any does not fit, the number of the
    // section's entry in m_vecLongHeads.
    static constexpr uint32_t NAME_LEN = 0xFFFF, BEFORE_SHIFT = 16, AFTER_SHIFT = 24, LONG_HEAD = 1u << 31;
    struct LongHead {
        Text name, line;
    };
    static bool FitsForm(Text name, Text line) {
        return name.len <= NAME_LEN &&
               (line.len == 0 ||
                (name.off - line.off <= 0xFF && line.off + line.len - name.off - name.len < (1u << 7)));
    }
    // Gives a section its name and header line; within the room ReserveHead
    // made for a name that needs it, it cannot fail.
    void ReserveHead(Text name, Text line) {
        if (!FitsForm(name, line)) Grow(m_vecLongHeads, 1);
    }
    void SetHead(Section &section, Text name, Text line) noexcept {
        if (FitsForm(name, line))
            SetPackedHead(section, name, line);
        else
            SetLongHead(section, name, line);
    }
    static void SetPackedHead(Section &section, Text name, Text line) noexcept {
        section.nNameOff = name.off;
        section.nNameForm = name.len;
        if (line.len != 0)
            section.nNameForm |= (name.off - line.off) << BEFORE_SHIFT |
                                 (line.off + line.len - name.off - name.len) << AFTER_SHIFT;
    }
    void SetLongHead(Section &section, Text name, Text line) noexcept {
        section.nNameForm = LONG_HEAD | static_cast<uint32_t>(m_vecLongHeads.size());
        m_vecLongHeads.push_back(LongHead{name, line});  // within the room ReserveHead made
    }

    struct WideBlock {
        std::unique_ptr<Item[]> items;
        std::size_t cap;
    };

    std::vector<Section> m_vecSections;
    std::size_t m_nNamed = 0;  // of m_vecSections, those whose name is not empty
    std::vector<ItemBlock> m_vecItemBlocks;
    std::vector<LongHead> m_vecLongHeads;
    // The items of every loaded section, in file order: one block, sized
    // by the line count's bound, whose pages past the last item are never
    // touched.
    std::unique_ptr<PackedItem, platform::FreeBlock> m_pItemArena;
    std::vector<WideBlock> m_vecWide;  // the wide items' blocks, the last one filling
    std::size_t m_nWideInLast = 0;     // items taken in the last block
};

}  // namespace velt
