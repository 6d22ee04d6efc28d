// Veltor: one INI file held in memory, from Create to Release.
//
// Texts are not copied into fixed fields: every szName, szKey, szValue and
// szComment is a Text, a byte range in one of two stores that the document
// owns: the bytes of the file as loaded (most texts point straight into
// them) and the edit store, for texts that edits make. Texts are therefore
// kept whole, whatever their length.
//
// The edit store gives every text a numbered room. A text that replaces
// another takes over its room, in place when it fits, so a document that is
// edited for months stays as large as the texts it holds; the store is
// compacted when the rooms given up outweigh the live texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/PositionChains.h"
#include "document/TextRules.h"

namespace velt {

constexpr uint32_t ITEM_KEYVALUE = 0;  // a key/value line
constexpr uint32_t ITEM_RAWLINE = 1;   // a comment or blank line, text in szComment

// The longest text a host buffer without a length receives (slots 11, 12).
constexpr std::size_t kMaxNameBytes = 259;

struct Text {
    uint32_t off = 0;  // top bit set: the number of a room in the edit store
    uint32_t len = 0;
};

struct Item {
    uint32_t nType = ITEM_KEYVALUE;
    Text szKey;
    Text szValue;
    Text szComment;
};

struct Section {
    Text szName;
    // The header line as the file holds it, written back unchanged; empty
    // for the leading section and for sections that edits add.
    Text szLine;
    std::vector<Item> vecItems;
};

class Veltor {
public:
    // Loads lpPath at once; a file that cannot be read gives an empty
    // document that still holds the path.
    explicit Veltor(const char *lpPath);
    virtual ~Veltor();
    Veltor(const Veltor &) = delete;
    Veltor &operator=(const Veltor &) = delete;

    // Loading (Loader.cpp).
    int32_t Load(const char *path);
    int32_t Parse(const char *data, int32_t length);

    // Index views and name lists (IndexViews.cpp).
    int32_t NamedSectionAt(int32_t n) const;
    int32_t KeyedItemAt(const Section &section, int32_t n) const;
    int32_t CollectSectionNames(std::vector<std::string> &list) const;
    int32_t CollectKeyNames(int32_t n, std::vector<std::string> &list) const;

    // Lookups by name (Lookups.cpp).
    int32_t FindSecItem(const char *lpSec, int32_t *pnSecPos) const;
    int32_t FindItem(const char *lpSec, const char *lpKey, int32_t *pnSecPos,
                     int32_t *pnItemPos) const;

    // Reads (Reads.cpp).
    int32_t GetString(const char *lpSec, const char *lpKey, char *lpBuf, uint32_t nBufLen) const;
    int32_t GetKeyValueByIndex(const char *lpSec, int32_t nKeyIndex, char *lpBuf,
                               uint32_t nBufLen) const;
    int32_t GetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex, char *lpBuf,
                            uint32_t nBufLen) const;
    int32_t FindSectionIndex(const char *lpSec) const;
    int32_t GetSectionCount() const;
    int32_t GetKeyCount(int32_t nSecIndex) const;
    int64_t GetSectionName(int32_t nSecIndex, char *lpBuf) const;
    int64_t GetKeyName(int32_t nSecIndex, int32_t nKeyIndex, char *lpBuf) const;
    int32_t GetValue(int32_t nSecIndex, const char *lpKey, char *lpBuf, uint32_t nBufLen) const;

    // Edits (Edits.cpp).
    int32_t WriteString(const char *lpSec, const char *lpKey, const char *lpValue);
    void AddSection(const char *lpSec);
    void AddKeyValue(const char *lpSec, const char *lpKey, const char *lpValue);
    int32_t SetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex, const char *lpValue);
    int32_t SetValue(int32_t nSecIndex, const char *lpKey, const char *lpValue);

    // Writing (Writer.cpp). Save returns whether the file was written;
    // Release ignores it.
    bool Save(const char *lpPath) const;
    char *SaveToBuffer(uint32_t *pnLength) const;

    // Read access for the writer, tests and tools.
    std::string_view View(Text t) const {
        if (t.len == 0) return {};
        const char *base = (t.off & kEditBit) ? m_csEdits.data() + m_vecRooms[t.off & ~kEditBit].off
                                              : m_pFileText.get() + t.off;
        return {base, t.len};
    }
    // The text is bytes of the file as loaded, not one an edit made.
    static bool FromFile(Text t) { return t.len != 0 && (t.off & kEditBit) == 0; }
    // Bytes the edit store holds, and how many of them live texts use.
    std::size_t EditStoreBytes() const { return m_csEdits.size(); }
    std::size_t EditStoreLiveBytes() const { return m_nLiveBytes; }
    const std::vector<Section> &Sections() const { return m_vecSections; }
    const std::vector<Text> &SectionNames() const { return m_vecSectionNames; }
    const std::string &Path() const { return m_csPath; }
    const TextRules &Rules() const { return m_rules; }
    // The load did not read the whole file (a NUL, a short read, a size it
    // could not take, a file it could not open): Save leaves that file alone.
    bool LoadIncomplete() const { return m_bLoadIncomplete; }

private:
    static constexpr uint32_t kEditBit = 0x80000000u;

    struct Loading;
    static std::size_t SectionBound(const char *data, int32_t length);
    void SplitLines(const char *data, int32_t length, Loading &loading);
    void AddLine(Loading &loading, uint32_t off, uint32_t len);
    void EndSection(Loading &loading);
    struct LineMarks;
    void MarkLine(std::string_view text, const char *limit, LineMarks &marks) const;
    Item ParseKeyValue(const char *data, std::string_view text, const LineMarks &marks,
                       int *pnNoEqualsLine);
    // The edit store. An edit first makes room for everything it will add
    // (ReserveEdit and Grow may throw and change nothing a reader sees), then
    // stores its texts with NewText and ReplaceText, which cannot fail, so
    // that an edit happens whole or not at all.
    struct Room {
        uint32_t off;  // where the text starts in m_csEdits
        uint32_t cap;  // bytes it may take there; 0: the room is free
        uint32_t len;  // bytes it takes
    };
    void ResetEditStore();
    void ReserveEdit(std::size_t texts, std::size_t bytes);
    template <class T>
    static void Grow(std::vector<T> &list, std::size_t extra) {
        // Doubling, so that growing one by one stays linear.
        if (list.capacity() - list.size() >= extra) return;
        list.reserve(std::max(list.size() + extra, 2 * list.capacity()));
    }
    Text NewText(std::string_view s) noexcept;
    void ReplaceText(Text &field, std::string_view s) noexcept;
    void FreeRoom(uint32_t room) noexcept;
    void CompactIfWasteful() noexcept;
    void SetItemValue(int32_t secPos, int32_t itemPos, std::string_view value);
    void AppendKeyValue(int32_t secPos, const char *lpSec, std::string_view key, std::string_view value);

    // The lookups' indexes (Lookups.cpp, IndexViews.cpp). Built on first
    // use, so that a load and a save pay nothing for them; kept up to date
    // by the edits, and dropped (to be built again) when that fails. Lists
    // shorter than kScanBelow are scanned. Sections of kScanBelow items or
    // more keep the two hashes of each item's key, which a lookup scans
    // instead of the keys themselves; from kChainFrom items on, chains
    // replace that scan.
    static constexpr std::size_t kScanBelow = 16;
    static constexpr std::size_t kChainFrom = 1024;
    struct KeyChains {
        PositionChains noCase;         // key/value items by trimmed key, ignoring case
        PositionChains exact;          // items with a key, by the key as stored
        std::vector<uint32_t> keyed;   // key index -> item position
    };
    struct ItemHashes {
        uint32_t noCase;  // of the trimmed key, ignoring case
        uint32_t exact;   // of the key as stored
    };
    struct SectionKeys {
        std::vector<ItemHashes> hashes;   // by item position, below kChainFrom items
        std::unique_ptr<KeyChains> chains;  // from kChainFrom items on
    };
    ItemHashes HashesOf(const Item &item) const {
        return {m_rules.HashNoCase(m_rules.Trim(View(item.szKey))), TextRules::HashExact(View(item.szKey))};
    }
    int32_t Locate(const char *lpSec, const char *lpKey, int32_t *pnSecPos, int32_t *pnItemPos,
                   int32_t *pnFirstSection) const;
    int32_t FindKeyIn(uint32_t secPos, std::string_view key) const;
    int32_t FindExactKey(uint32_t secPos, std::string_view key) const;
    bool SectionChainsReady() const;
    bool NamedListReady() const;
    const SectionKeys *KeysOf(uint32_t secPos) const;
    void IndexSectionAdded(uint32_t secPos) noexcept;
    void IndexItemAdded(uint32_t secPos, uint32_t itemPos) noexcept;
    void DropIndexes() const noexcept;
    Text Within(const char *data, std::string_view part) const {
        return Text{static_cast<uint32_t>(part.data() - data), static_cast<uint32_t>(part.size())};
    }
    static int32_t CopyToBuffer(std::string_view a, std::string_view b, bool join, char *lpBuf,
                                uint32_t nBufLen, const TextRules &rules);
    int64_t CopyName(std::string_view name, char *lpBuf) const;

    std::vector<Section> m_vecSections;
    std::vector<Text> m_vecSectionNames;  // trimmed names at the end of loading
    std::string m_csPath;

    std::unique_ptr<char[]> m_pFileText;  // the loaded bytes
    std::string m_csEdits;                // the bytes of the edit store
    std::vector<Room> m_vecRooms;         // its rooms, by number; 0 is the blank of blank lines
    std::vector<uint32_t> m_vecFreeRooms; // numbers of free rooms
    std::size_t m_nLiveBytes = 0;         // bytes of m_csEdits that texts use
    TextRules m_rules;
    std::string m_csSavePath;              // m_csPath made absolute at load
    platform::FileIdentity m_fileIdentity;  // the file the load found there
    bool m_bLoadIncomplete = false;

    mutable PositionChains m_secNames;            // section positions by name, ignoring case
    mutable std::vector<uint32_t> m_vecNamedPos;  // section index -> section position
    mutable bool m_bNamedBuilt = false;
    mutable PositionChains m_secTrimmed;          // section indices by trimmed name, exactly
    mutable std::unordered_map<uint32_t, std::unique_ptr<SectionKeys>> m_mapSectionKeys;
};

}  // namespace velt
