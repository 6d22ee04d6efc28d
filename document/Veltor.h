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
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/PositionChains.h"
#include "document/TextRules.h"
#include "platform/FileIdentity.h"
#include "platform/LargeBlocks.h"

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

// The items of one section. A loaded section's items lie in the document's
// item arena, written there once as the lines were read; the list only
// refers to them (no allocation per section, nothing to free). The first
// edit that adds to such a list moves it into a block of its own, which the
// list then owns and grows by doubling, as a vector does.
class ItemList {
public:
    using value_type = Item;
    using iterator = Item *;
    using const_iterator = const Item *;

    ItemList() = default;
    ItemList(const ItemList &o) { CopyFrom(o); }
    ItemList(ItemList &&o) noexcept : m_p(o.m_p), m_n(o.m_n), m_cap(o.m_cap) { o.Forget(); }
    ItemList &operator=(const ItemList &o) {
        if (this != &o) {
            ItemList copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    ItemList &operator=(ItemList &&o) noexcept {
        if (this != &o) {
            Free();
            m_p = o.m_p, m_n = o.m_n, m_cap = o.m_cap;
            o.Forget();
        }
        return *this;
    }
    ~ItemList() { Free(); }

    // Refers to n items that someone else keeps alive (the arena).
    static ItemList Borrowed(Item *p, std::size_t n) noexcept {
        ItemList list;
        list.m_p = p;
        list.m_n = static_cast<uint32_t>(n);
        return list;
    }

    std::size_t size() const noexcept { return m_n; }
    bool empty() const noexcept { return m_n == 0; }
    // A borrowed list has no room beyond its items.
    std::size_t capacity() const noexcept { return m_cap != 0 ? m_cap : m_n; }
    Item *begin() noexcept { return m_p; }
    Item *end() noexcept { return m_p + m_n; }
    const Item *begin() const noexcept { return m_p; }
    const Item *end() const noexcept { return m_p + m_n; }
    Item &operator[](std::size_t i) noexcept { return m_p[i]; }
    const Item &operator[](std::size_t i) const noexcept { return m_p[i]; }
    Item &back() noexcept { return m_p[m_n - 1]; }
    const Item &back() const noexcept { return m_p[m_n - 1]; }

    void reserve(std::size_t n) {
        if (n <= capacity()) return;
        if (n > UINT32_MAX) throw std::length_error("item list too long");
        Item *p = static_cast<Item *>(::operator new(n * sizeof(Item)));
        if (m_n != 0) std::memcpy(static_cast<void *>(p), m_p, m_n * sizeof(Item));
        Free();
        m_p = p;
        m_cap = static_cast<uint32_t>(n);
    }
    void push_back(const Item &item) {
        if (m_n == capacity()) reserve(std::max<std::size_t>(2 * std::size_t{m_n}, 4));
        m_p[m_n++] = item;
    }
    Item *insert(Item *at, const Item &item) {
        const std::size_t pos = static_cast<std::size_t>(at - m_p);
        if (m_n == capacity()) reserve(std::max<std::size_t>(2 * std::size_t{m_n}, 4));
        std::memmove(static_cast<void *>(m_p + pos + 1), m_p + pos, (m_n - pos) * sizeof(Item));
        m_p[pos] = item;
        ++m_n;
        return m_p + pos;
    }

private:
    void CopyFrom(const ItemList &o) {
        if (o.m_n == 0) return;
        m_p = static_cast<Item *>(::operator new(o.m_n * sizeof(Item)));
        std::memcpy(static_cast<void *>(m_p), o.m_p, o.m_n * sizeof(Item));
        m_n = m_cap = o.m_n;
    }
    void Free() noexcept {
        if (m_cap != 0) ::operator delete(m_p);
    }
    void Forget() noexcept {
        m_p = nullptr;
        m_n = m_cap = 0;
    }

    Item *m_p = nullptr;
    uint32_t m_n = 0;
    uint32_t m_cap = 0;  // items of the block the list owns; 0: it owns none
};

struct Section {
    Text szName;
    // The header line as the file holds it, written back unchanged; empty
    // for the leading section and for sections that edits add.
    Text szLine;
    ItemList vecItems;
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
    struct Bounds {
        std::size_t lines;     // at least the lines of the data
        std::size_t sections;  // at least its sections, the leading one included
    };
    static Bounds CountBounds(const char *data, int32_t length);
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
    static void Grow(ItemList &list, std::size_t extra) {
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

    platform::FileBytes m_pFileText;  // the loaded bytes
    // The items of every loaded section, in file order: one block, sized
    // by the line count's bound, whose pages past the last item are never
    // touched.
    std::unique_ptr<Item, platform::FreeBlock> m_pItemArena;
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
