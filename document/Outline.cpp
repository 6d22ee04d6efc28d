#include "document/Outline.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "document/Grow.h"
#include "platform/LoadPath.h"

namespace velt {

VELT_LOAD_PATH void Outline::Reset() {
    m_vecSections.clear();
    m_nNamed = 0;
    m_vecLongHeads.clear();
    m_vecItemBlocks.clear();
    m_pItemArena.reset();
    m_vecWide.clear();
    m_nWideInLast = 0;
}

// Its pages are touched only as far as items are written. It takes huge
// pages from half the usual size on: at 16 bytes an item, that is about the
// line count from which it took them when items were 28 bytes, and a fresh
// process below it pays a page fault every 256 lines. Only as far as the
// items reach as a rule, though (itemsAtLeast: the lines but the headers and
// the empty ones): a huge page that the items end early in is resident
// whole, up to 2 MiB for nothing. So the whole huge pages of that least, and
// the next one when the least fills three quarters of it; past them, 4 KiB
// pages at a fault each. The items fill that least at once, so its pages
// are touched here in one go (platform/LargeBlocks.h).
VELT_LOAD_PATH PackedItem *Outline::MakeItemArena(std::size_t lines, std::size_t itemsAtLeast) {
    const std::size_t bytes = lines * sizeof(PackedItem);
    const std::size_t align =
        bytes >= platform::HUGE_BLOCK_FROM / 2 ? platform::HUGE_PAGE : platform::BlockAlign(bytes);
    const std::size_t least = itemsAtLeast * sizeof(PackedItem);
    std::size_t huge = least / platform::HUGE_PAGE * platform::HUGE_PAGE;
    if (least - huge >= platform::HUGE_PAGE / 4 * 3) huge += platform::HUGE_PAGE;
    m_pItemArena = std::unique_ptr<PackedItem, platform::FreeBlock>(
        static_cast<PackedItem *>(platform::AllocBlock(bytes, align, huge, least)),
        platform::FreeBlock{align});
    return m_pItemArena.get();
}

VELT_LOAD_PATH void Outline::ReserveSections(std::size_t sections) {
    m_vecSections.reserve(sections);
    // Hundreds of thousands of sections fill megabytes too: huge pages there
    // as well (their first touch follows at once, section by section), from
    // the size on where the item arena takes them.
    if (const std::size_t bytes = m_vecSections.capacity() * sizeof(Section);
        bytes >= platform::HUGE_BLOCK_FROM / 2)
        platform::AdviseHugePages(m_vecSections.data(), bytes);
}

void Outline::ReserveSection(std::size_t nameLen) {
    Grow(m_vecSections, 1);
    ReserveHead(Text{0, static_cast<uint32_t>(nameLen)}, Text{});
}

void Outline::AppendSection(Section section, Text name) noexcept {
    SetHead(section, name, Text{});
    m_vecSections.push_back(section);  // within the room ReserveSection made
    m_nNamed += name.len != 0;
}

void Outline::ReserveWide(std::size_t count) {
    const std::size_t room = m_vecWide.empty() ? 0 : m_vecWide.back().cap - m_nWideInLast;
    if (room >= count) return;
    // Blocks double, from a few items for a document with a few edits.
    const std::size_t cap = std::max(
        count, m_vecWide.empty() ? std::size_t{8} : std::min<std::size_t>(2 * m_vecWide.back().cap, 4096));
    WideBlock block{std::make_unique<Item[]>(cap), cap};
    Grow(m_vecWide, 1);
    m_vecWide.push_back(std::move(block));
    m_nWideInLast = 0;
}

Item *Outline::NewWide(const Item &item) noexcept {
    Item *at = &m_vecWide.back().items[m_nWideInLast++];  // within the room ReserveWide made
    *at = item;
    return at;
}

Item &Outline::Widen(PackedItem &packed) noexcept {
    if (!packed.IsWide()) packed = PackedItem::Wide(NewWide(packed.Full()), packed.BlanksAfter());
    return *packed.WideItem();
}

void Outline::ReserveItems(Section &section, std::size_t extra) {
    const bool owned = (section.nItems & OWNED_ITEMS) != 0;
    const std::size_t n = CountOf(section);
    const std::size_t cap = owned ? m_vecItemBlocks[section.nItemsAt].cap : 0;
    if (owned && cap - n >= extra) return;
    // Doubling, so that adding one by one stays linear.
    const std::size_t want = std::max({n + extra, 2 * cap, std::size_t{4}});
    if (want >= OWNED_ITEMS) throw std::length_error("item list too long");
    if (!owned) Grow(m_vecItemBlocks, 1);
    if (owned) {
        // Its own block grows, items and all (moved, not copied, when large).
        ItemBlock &block = m_vecItemBlocks[section.nItemsAt];
        void *grown = platform::Regrow(block.items.get(), cap * sizeof(PackedItem), n * sizeof(PackedItem),
                                       want * sizeof(PackedItem));
        (void)block.items.release();  // Regrow took the old block
        block.items = std::unique_ptr<PackedItem, FreeItems>(static_cast<PackedItem *>(grown),
                                                             FreeItems{want * sizeof(PackedItem)});
        block.cap = static_cast<uint32_t>(want);
        return;
    }
    std::unique_ptr<PackedItem, FreeItems> items(
        static_cast<PackedItem *>(platform::Regrow(nullptr, 0, 0, want * sizeof(PackedItem))),
        FreeItems{want * sizeof(PackedItem)});
    // Nothing below can fail: the section takes the new block with the same items.
    if (n != 0) std::memcpy(static_cast<void *>(items.get()), ItemsOf(section), n * sizeof(PackedItem));
    section.nItemsAt = static_cast<uint32_t>(m_vecItemBlocks.size());
    m_vecItemBlocks.push_back(ItemBlock{std::move(items), static_cast<uint32_t>(want)});  // within capacity
    section.nItems = static_cast<uint32_t>(n) | OWNED_ITEMS;
}

void Outline::PushItem(Section &section, const PackedItem &item) noexcept {
    ItemsOf(section)[CountOf(section)] = item;  // within the room ReserveItems made
    ++section.nItems;
}

void Outline::InsertItem(Section &section, std::size_t pos, const PackedItem &item) noexcept {
    PackedItem *items = ItemsOf(section);
    std::memmove(static_cast<void *>(items + pos + 1), items + pos,
                 (CountOf(section) - pos) * sizeof(PackedItem));
    items[pos] = item;  // within the room ReserveItems made
    ++section.nItems;
}

}  // namespace velt
