#include "document/TextStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "document/Grow.h"
#include "platform/LoadPath.h"

namespace velt {

namespace {
constexpr std::string_view BLANK = " ";
// Offsets and lengths of slots are 32-bit.
constexpr std::size_t MAX_STORE_BYTES = UINT32_MAX;
// Compaction waits for at least this much waste: below it, moving the live
// texts costs more than the bytes it gives back.
constexpr std::size_t MIN_WASTE = 4096;
}  // namespace

const TextStore::EditSlot TextStore::BLANK_SLOT{0, 1, 1};

VELT_LOAD_PATH const char *TextStore::KeepFile(const char *data, int32_t length) {
    if (length > 0 && data != m_pFileText.get()) {
        // Texts point into the data, so the document keeps its own copy.
        m_pFileText = platform::AllocFileBytes(static_cast<std::size_t>(length));
        std::memcpy(m_pFileText.get(), data, static_cast<std::size_t>(length));
    }
    m_nFileBytes = length > 0 ? static_cast<std::size_t>(length) : 0;
    return length > 0 ? m_pFileText.get() : data;
}

VELT_LOAD_PATH void TextStore::ResetEdits() {
    // Slot 0 is the single blank that every blank line shares; no edit ever
    // replaces or frees it.
    m_csEdits.Borrow(BLANK.data(), BLANK.size());
    m_vecSlots.Borrow(&BLANK_SLOT, 1);
    m_vecFreeSlots.clear();
    m_nLiveBytes = 1;
}

void TextStore::Reserve(std::size_t texts, std::size_t bytes) {
    if (bytes > MAX_STORE_BYTES - m_csEdits.size()) throw std::length_error("edit store full");
    if (m_vecFreeSlots.size() < texts && m_vecSlots.size() + texts > EDIT_BIT)
        throw std::length_error("edit store full");
    // Doubling, as the lists grow; reserve is asked only to grow, since an
    // older library may take a smaller request as one to shrink.
    if (m_csEdits.capacity() - m_csEdits.size() < bytes)
        m_csEdits.reserve(std::max(m_csEdits.size() + bytes, 2 * m_csEdits.capacity()));
    Grow(m_vecSlots, texts);
    // A slot freed later must find its place in the free list without
    // allocating: the list can hold every slot there is.
    Grow(m_vecFreeSlots, m_vecSlots.capacity() - m_vecFreeSlots.size());
}

Text TextStore::New(std::string_view s) noexcept {
    if (s.empty()) return Text{};
    uint32_t slot;
    if (!m_vecFreeSlots.empty()) {
        slot = m_vecFreeSlots.back();
        m_vecFreeSlots.pop_back();
    } else {
        slot = static_cast<uint32_t>(m_vecSlots.size());
        m_vecSlots.push_back(EditSlot{});  // within the capacity Reserve made
    }
    const auto len = static_cast<uint32_t>(s.size());
    m_vecSlots[slot] = EditSlot{static_cast<uint32_t>(m_csEdits.size()), len, len};
    m_csEdits.append(s.data(), s.size());  // within the capacity Reserve made
    m_nLiveBytes += s.size();
    return Text{slot | EDIT_BIT, len};
}

void TextStore::FreeSlot(uint32_t slot) noexcept {
    m_nLiveBytes -= m_vecSlots[slot].len;
    m_vecSlots[slot] = EditSlot{0, 0, 0};
    m_vecFreeSlots.push_back(slot);  // within the capacity Reserve made
}

void TextStore::Replace(Text &field, std::string_view s) noexcept {
    const bool ownSlot = (field.off & EDIT_BIT) != 0 && field.len != 0 && (field.off & ~EDIT_BIT) != 0;
    if (!ownSlot) {
        // A text of the file, or none: the old bytes stay where they are.
        field = New(s);
        return;
    }
    const uint32_t slot = field.off & ~EDIT_BIT;
    EditSlot &r = m_vecSlots[slot];
    if (s.empty()) {
        FreeSlot(slot);
        field = Text{};
        return;
    }
    const auto len = static_cast<uint32_t>(s.size());
    if (len > r.cap) {
        // Too big for its slot: a new place at the end, under the same number.
        r.off = static_cast<uint32_t>(m_csEdits.size());
        r.cap = len;
        m_csEdits.append(s.data(), s.size());  // within the capacity Reserve made
    } else {
        std::memmove(&m_csEdits[r.off], s.data(), s.size());
    }
    m_nLiveBytes = m_nLiveBytes - r.len + len;
    r.len = len;
    field.len = len;
}

void TextStore::CompactIfWasteful() noexcept {
    const std::size_t waste = m_csEdits.size() - m_nLiveBytes;
    if (waste <= m_nLiveBytes || waste < MIN_WASTE) return;
    // Only the slots move; every Text keeps its number. Without the memory
    // for the copy the store simply stays as it is.
    GrowingArray<char> packed;
    try {
        packed.reserve(m_nLiveBytes + m_nLiveBytes / 2);
    } catch (...) {
        return;
    }
    for (EditSlot &r : m_vecSlots) {
        if (r.cap == 0) continue;
        const auto off = static_cast<uint32_t>(packed.size());
        packed.append(m_csEdits.data() + r.off, r.len);
        r.off = off;
        r.cap = r.len;
    }
    m_csEdits.swap(packed);
}

}  // namespace velt
