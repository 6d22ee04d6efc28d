// The bytes every Text of a document lies in: the file as loaded (most
// texts point straight into it) and the edit store, for the texts that
// edits make. Texts are therefore kept whole, whatever their length; View
// turns one into a string_view.
//
// The edit store gives every text a numbered slot. A text that replaces
// another takes over its slot, in place when it fits, so a document that is
// edited for months stays as large as the texts it holds; the store is
// compacted when the slots given up outweigh the live texts.
//
// An edit first makes room for everything it will add (Reserve may throw
// and changes nothing a reader sees), then stores its texts with New and
// Replace, which cannot fail, so that an edit happens whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "document/GrowingArray.h"
#include "document/Records.h"
#include "platform/LargeBlocks.h"

namespace velt {

class TextStore {
public:
    static constexpr uint32_t EDIT_BIT = 0x80000000u;
    // The text of every blank line: the one blank of slot 0.
    static constexpr Text BLANK_LINE{EDIT_BIT, 1};

    TextStore() { ResetEdits(); }

    std::string_view View(Text t) const {
        if (t.len == 0) return {};
        const char *base = (t.off & EDIT_BIT) ? m_csEdits.data() + m_vecSlots[t.off & ~EDIT_BIT].off
                                              : m_pFileText.get() + t.off;
        return {base, t.len};
    }
    // The text is bytes of the file as loaded, not one an edit made.
    static bool FromFile(Text t) { return t.len != 0 && (t.off & EDIT_BIT) == 0; }
    // The Text of part, a view into the file bytes.
    Text Within(std::string_view part) const {
        return Text{static_cast<uint32_t>(part.data() - m_pFileText.get()),
                    static_cast<uint32_t>(part.size())};
    }

    // The file's bytes, which the load reads its texts from (Text::off counts
    // from their start). TakeFile keeps the bytes a file read gave; KeepFile
    // copies data unless they are those bytes already, and gives the bytes
    // to read the texts from. A length of 0 or less keeps no bytes.
    std::string_view FileBytes() const { return {m_pFileText.get(), m_nFileBytes}; }
    void TakeFile(platform::FileBytes bytes) { m_pFileText = std::move(bytes); }
    const char *KeepFile(const char *data, int32_t length);
    // The kept bytes, for the load's one change to them: the blanks taken
    // out of a key, where the key stands.
    char *FileBytesToChange() { return m_pFileText.get(); }

    // Forgets every text edits made.
    void ResetEdits();
    // Room for `texts` new texts of `bytes` bytes in all; throws when the
    // store cannot hold them (32-bit offsets and slot numbers).
    void Reserve(std::size_t texts, std::size_t bytes);
    // Within the room Reserve made.
    Text New(std::string_view s) noexcept;
    void Replace(Text &field, std::string_view s) noexcept;
    void CompactIfWasteful() noexcept;

    // Bytes the edit store holds, and how many of them live texts use.
    std::size_t EditBytes() const { return m_csEdits.size(); }
    std::size_t EditLiveBytes() const { return m_nLiveBytes; }

private:
    struct EditSlot {
        uint32_t off;  // where the text starts in m_csEdits
        uint32_t cap;  // bytes it may take there; 0: the slot is free
        uint32_t len;  // bytes it takes
    };
    void FreeSlot(uint32_t slot) noexcept;
    // Slot 0 and its byte until an edit grows the store: a document that no
    // edit touches allocates nothing for it.
    static const EditSlot BLANK_SLOT;

    platform::FileBytes m_pFileText;  // the loaded bytes
    std::size_t m_nFileBytes = 0;
    GrowingArray<char> m_csEdits;           // the bytes of the edit store
    GrowingArray<EditSlot> m_vecSlots;      // its slots, by number; 0 is the blank of blank lines
    GrowingArray<uint32_t> m_vecFreeSlots;  // numbers of free slots
    std::size_t m_nLiveBytes = 0;          // bytes of m_csEdits that texts use
};

}  // namespace velt
