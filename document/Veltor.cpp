// Construction, destruction and the edit store of a document.
#include "document/Veltor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velt {

namespace {
constexpr std::string_view BLANK = " ";
// Offsets and lengths of rooms are 32-bit.
constexpr std::size_t MAX_STORE_BYTES = UINT32_MAX;
// Compaction waits for at least this much waste: below it, moving the live
// texts costs more than the bytes it gives back.
constexpr std::size_t MIN_WASTE = 4096;
}  // namespace

Veltor::Veltor(std::string_view lpPath) : m_rules(platform::CodePage::Current()) {
    ResetEditStore();
    Load(lpPath);
}

Veltor::~Veltor() = default;

void Veltor::ResetEditStore() {
    // Room 0 is the single blank that every blank line shares; no edit ever
    // replaces or frees it.
    m_csEdits.assign(BLANK);
    m_vecRooms.assign(1, Room{0, 1, 1});
    m_vecFreeRooms.clear();
    m_nLiveBytes = 1;
}

void Veltor::ReserveEdit(std::size_t texts, std::size_t bytes) {
    if (bytes > MAX_STORE_BYTES - m_csEdits.size()) throw std::length_error("edit store full");
    if (m_vecFreeRooms.size() < texts && m_vecRooms.size() + texts > EDIT_BIT)
        throw std::length_error("edit store full");
    // Doubling, as the lists grow; reserve is asked only to grow, since an
    // older library may take a smaller request as one to shrink.
    if (m_csEdits.capacity() - m_csEdits.size() < bytes)
        m_csEdits.reserve(std::max(m_csEdits.size() + bytes, 2 * m_csEdits.capacity()));
    Grow(m_vecRooms, texts);
    // A room freed later must find its place in the free list without
    // allocating: the list can hold every room there is.
    Grow(m_vecFreeRooms, m_vecRooms.capacity() - m_vecFreeRooms.size());
}

Text Veltor::NewText(std::string_view s) noexcept {
    if (s.empty()) return Text{};
    uint32_t room;
    if (!m_vecFreeRooms.empty()) {
        room = m_vecFreeRooms.back();
        m_vecFreeRooms.pop_back();
    } else {
        room = static_cast<uint32_t>(m_vecRooms.size());
        m_vecRooms.push_back(Room{});  // within the capacity ReserveEdit made
    }
    const auto len = static_cast<uint32_t>(s.size());
    m_vecRooms[room] = Room{static_cast<uint32_t>(m_csEdits.size()), len, len};
    m_csEdits.append(s.data(), s.size());  // within the capacity ReserveEdit made
    m_nLiveBytes += s.size();
    return Text{room | EDIT_BIT, len};
}

void Veltor::FreeRoom(uint32_t room) noexcept {
    m_nLiveBytes -= m_vecRooms[room].len;
    m_vecRooms[room] = Room{0, 0, 0};
    m_vecFreeRooms.push_back(room);  // within the capacity ReserveEdit made
}

void Veltor::ReplaceText(Text &field, std::string_view s) noexcept {
    const bool ownRoom = (field.off & EDIT_BIT) != 0 && field.len != 0 && (field.off & ~EDIT_BIT) != 0;
    if (!ownRoom) {
        // A text of the file, or none: the old bytes stay where they are.
        field = NewText(s);
        return;
    }
    const uint32_t room = field.off & ~EDIT_BIT;
    Room &r = m_vecRooms[room];
    if (s.empty()) {
        FreeRoom(room);
        field = Text{};
        return;
    }
    const auto len = static_cast<uint32_t>(s.size());
    if (len > r.cap) {
        // Too big for its room: a new place at the end, under the same number.
        r.off = static_cast<uint32_t>(m_csEdits.size());
        r.cap = len;
        m_csEdits.append(s.data(), s.size());  // within the capacity ReserveEdit made
    } else {
        std::memmove(&m_csEdits[r.off], s.data(), s.size());
    }
    m_nLiveBytes = m_nLiveBytes - r.len + len;
    r.len = len;
    field.len = len;
}

void Veltor::ReserveWide(std::size_t count) {
    const std::size_t room = m_vecWide.empty() ? 0 : m_vecWide.back().cap - m_nWideInLast;
    if (room >= count) return;
    // Blocks double, from a few items for a document with a few edits.
    const std::size_t cap = std::max(count, m_vecWide.empty() ? std::size_t{8} : std::min<std::size_t>(2 * m_vecWide.back().cap, 4096));
    WideBlock block{std::make_unique<Item[]>(cap), cap};
    Grow(m_vecWide, 1);
    m_vecWide.push_back(std::move(block));
    m_nWideInLast = 0;
}

Item *Veltor::NewWide(const Item &item) noexcept {
    Item *at = &m_vecWide.back().items[m_nWideInLast++];  // within the room ReserveWide made
    *at = item;
    return at;
}

Item &Veltor::Widen(PackedItem &packed) noexcept {
    if (!packed.IsWide()) packed = PackedItem::Wide(NewWide(packed.Full()), packed.BlanksAfter());
    return *packed.WideItem();
}

void Veltor::ReserveItems(Section &section, std::size_t extra) {
    const bool owned = (section.nItems & OWNED_ITEMS) != 0;
    const std::size_t n = CountOf(section);
    const std::size_t cap = owned ? m_vecItemBlocks[section.nItemsAt].cap : 0;
    if (owned && cap - n >= extra) return;
    // Doubling, so that adding one by one stays linear.
    const std::size_t want = std::max({n + extra, 2 * cap, std::size_t{4}});
    if (want >= OWNED_ITEMS) throw std::length_error("item list too long");
    if (!owned) Grow(m_vecItemBlocks, 1);
    std::unique_ptr<PackedItem, FreeItems> items(static_cast<PackedItem *>(::operator new(want * sizeof(PackedItem))));
    // Nothing below can fail: the section takes the new block with the same items.
    if (n != 0) std::memcpy(static_cast<void *>(items.get()), ItemsOf(section), n * sizeof(PackedItem));
    if (owned) {
        m_vecItemBlocks[section.nItemsAt] = ItemBlock{std::move(items), static_cast<uint32_t>(want)};
        return;
    }
    section.nItemsAt = static_cast<uint32_t>(m_vecItemBlocks.size());
    m_vecItemBlocks.push_back(ItemBlock{std::move(items), static_cast<uint32_t>(want)});  // within capacity
    section.nItems = static_cast<uint32_t>(n) | OWNED_ITEMS;
}

void Veltor::PushItem(Section &section, const PackedItem &item) noexcept {
    ItemsOf(section)[CountOf(section)] = item;  // within the room ReserveItems made
    ++section.nItems;
}

void Veltor::InsertItem(Section &section, std::size_t pos, const PackedItem &item) noexcept {
    PackedItem *items = ItemsOf(section);
    std::memmove(static_cast<void *>(items + pos + 1), items + pos, (CountOf(section) - pos) * sizeof(PackedItem));
    items[pos] = item;  // within the room ReserveItems made
    ++section.nItems;
}

void Veltor::CompactIfWasteful() noexcept {
    const std::size_t waste = m_csEdits.size() - m_nLiveBytes;
    if (waste <= m_nLiveBytes || waste < MIN_WASTE) return;
    // Only the rooms move; every Text keeps its number. Without the memory
    // for the copy the store simply stays as it is.
    std::string packed;
    try {
        packed.reserve(m_nLiveBytes + m_nLiveBytes / 2);
    } catch (...) {
        return;
    }
    for (Room &r : m_vecRooms) {
        if (r.cap == 0) continue;
        const auto off = static_cast<uint32_t>(packed.size());
        packed.append(m_csEdits, r.off, r.len);
        r.off = off;
        r.cap = r.len;
    }
    m_csEdits.swap(packed);
}

}  // namespace velt
