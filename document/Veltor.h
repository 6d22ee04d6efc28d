// Veltor: one INI file held in memory, from Create to Release.
//
// Texts are not copied into fixed fields: every section name, szKey, szValue,
// szComment and header line is a Text, a byte range (offset and length) in one of
// two stores that the document owns, not a NUL-terminated string. The
// stores are the bytes of the file as loaded (most texts point straight into
// them) and the edit store, for texts that edits make. Texts are therefore
// kept whole, whatever their length; View turns one into a string_view.
//
// The edit store gives every text a numbered room. A text that replaces
// another takes over its room, in place when it fits, so a document that is
// edited for months stays as large as the texts it holds; the store is
// compacted when the rooms given up outweigh the live texts.
//
// The operations speak C++: names come in as string_views, and what is
// found goes out as a std::optional of a position or of a view into the
// stores. Copying into host buffers and the slots' result codes belong to
// the plug-in (plugin/).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "document/PositionChains.h"
#include "document/TextRules.h"
#include "platform/FileIdentity.h"
#include "platform/HeldFolder.h"
#include "platform/LargeBlocks.h"

namespace velt {

enum class ItemType : uint32_t {
    ITEM_KEYVALUE = 0,  // a key/value line
    ITEM_RAWLINE = 1,   // a comment or blank line, its text in szComment
};

// A byte range in one of the document's stores (see above): the type of
// every sz field. It is not NUL-terminated; View gives its bytes.
struct Text {
    uint32_t off = 0;  // top bit (EDIT_BIT) set: the number of a room in the edit store
    uint32_t len = 0;
};

struct Item {
    ItemType nType = ItemType::ITEM_KEYVALUE;
    Text szKey;
    Text szValue;
    Text szComment;
};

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
// ItemList returns; an edit widens the packed item first (Veltor::Widen) and
// then changes the fields of the full Item.
//
// Blank lines take no item of their own where they can be counted: each
// item also says how many blank lines follow it (BlanksAfter). Every blank
// line is the same record (the one blank of room 0), so a count gives them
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
        if (keyLen > UINT16_MAX || delta > UINT16_MAX || valueLen > VALUE_MASK || commentLen > LEN_MASK) return false;
        *out = PackedItem(keyAt, static_cast<uint16_t>(keyLen), static_cast<uint16_t>(delta), valueLen, commentLen);
        return true;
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
    static_assert(MAX_KV_BLANKS == UINT32_MAX >> VALUE_BITS, "the count fills the bits above the value length");

    // A loaded key/value item; the others have the whole field for the count.
    bool CountsInValue() const noexcept { return (m_commentLen & (RAW | WIDE)) == 0; }

    PackedItem(uint32_t off, uint16_t keyLen, uint16_t valueDelta, uint32_t valueLen, uint32_t commentLen) noexcept
        : m_valueLen(valueLen), m_commentLen(commentLen) {
        m_at.file = FileTexts{off, keyLen, valueDelta};
    }

    struct FileTexts {
        uint32_t off;         // the key's first byte (the value's when there is no key), or a raw line's Text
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

// The items of one section, packed, as Veltor::Items gives them: a view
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
    const_iterator begin() const noexcept { return const_iterator(m_p); }
    const_iterator end() const noexcept { return const_iterator(m_p + m_n); }
    Item operator[](std::size_t i) const noexcept { return m_p[i].Full(); }
    // The blank lines behind item i (see PackedItem).
    uint32_t BlanksAfter(std::size_t i) const noexcept { return m_p[i].BlanksAfter(); }

private:
    const PackedItem *m_p = nullptr;
    std::size_t m_n = 0;
};

// A section: its items, name and header line, as Veltor::Items, NameOf and
// HeaderLine give them. The name is a Text of 16-bit length, and the
// header line, which holds it, is the bytes in front of the name (at least
// its "[") and behind it (at least "]"); where those do not fit, the
// document keeps the name and the line in a list of its own.
struct Section {
    uint32_t nItemsAt = 0;   // where its items start (see Veltor::Items)
    uint32_t nItems = 0;     // how many there are, with a flag (see Veltor::Items)
    uint32_t nNameOff = 0;   // the name's Text::off
    uint32_t nNameForm = 0;  // the name's length, then the bytes in front and behind (see Veltor)
};
static_assert(sizeof(Section) == 16, "many short sections: keep it small");

// Where the delimiters of one line stand (Loader.cpp).
struct LineMarks;

// A section position (in m_vecSections) and an item position (in its
// items): raw list places, as FindItem gives them.
struct ItemPos {
    uint32_t nSecPos;
    uint32_t nItemPos;
};

// A key and its value as stored, for GetKeyValueByIndex.
struct KeyValueView {
    std::string_view svKey;
    std::string_view svValue;
};

// Where SaveToBuffer put the text: nLength bytes from pBuf, no NUL.
struct SavedText {
    char *pBuf;
    uint32_t nLength;
};

class Veltor {
    static constexpr uint32_t EDIT_BIT = 0x80000000u;

public:
    // Loads lpPath at once; a file that cannot be read gives an empty
    // document that still holds the path.
    explicit Veltor(std::string_view lpPath);
    // Virtual, so that a document can be destroyed through its handle.
    virtual ~Veltor();
    Veltor(const Veltor &) = delete;
    Veltor &operator=(const Veltor &) = delete;

    // Loading (Loader.cpp). Parse takes the data as a signed 32-bit count
    // does: data longer than INT32_MAX bytes counts as a negative length and
    // gives no line.
    //
    // Both ways of reading the lines give the same records. BY_SIZE, what
    // Load does, reads data below BLOCK_SCAN_FROM bytes the byte way only
    // and larger data with the block scan, where the build has one; tests
    // and fuzzers ask for either way on data of any size.
    enum class Scan { BY_SIZE, BYTES, BLOCKS };
    static constexpr int32_t BLOCK_SCAN_FROM = 8192;
    void Load(std::string_view lpPath);
    void Parse(std::string_view data, Scan scan = Scan::BY_SIZE);

    // Index views and name lists (IndexViews.cpp): section and key indices
    // to list positions. CollectSectionNames and CollectKeyNames append the
    // trimmed names and give the list's size afterwards (0 for a section
    // index that names no section).
    std::optional<uint32_t> NamedSectionAt(int32_t nSecIndex) const;
    std::optional<uint32_t> KeyedItemAt(const Section &section, int32_t nKeyIndex) const;
    // Both at once: the keyed item nKeyIndex of the named section nSecIndex.
    std::optional<ItemPos> KeyedItemOf(int32_t nSecIndex, int32_t nKeyIndex) const;
    std::size_t CollectSectionNames(std::vector<std::string> &list) const;
    std::size_t CollectKeyNames(int32_t nSecIndex, std::vector<std::string> &list) const;

    // Lookups by name, ignoring case (Lookups.cpp). FindSecItem gives the
    // position of the first section whose name matches the given one
    // trimmed; FindItem the first key/value item whose trimmed key matches,
    // in the sections whose untrimmed name does.
    std::optional<uint32_t> FindSecItem(std::string_view lpSec) const;
    std::optional<ItemPos> FindItem(std::string_view lpSec, std::string_view lpKey) const;

    // Reads (Reads.cpp). Views point into the document's stores and stay
    // valid until the next edit, load or release.
    std::optional<std::string_view> GetString(std::string_view lpSec, std::string_view lpKey) const;
    std::optional<KeyValueView> GetKeyValueByIndex(std::string_view lpSec, int32_t nKeyIndex) const;
    std::optional<std::string_view> GetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex) const;
    std::optional<int32_t> FindSectionIndex(std::string_view lpSec) const;
    std::size_t GetSectionCount() const;
    std::size_t GetKeyCount(int32_t nSecIndex) const;
    // From the snapshot taken at load, trimmed.
    std::optional<std::string_view> GetSectionName(int32_t nSecIndex) const;
    std::optional<std::string_view> GetKeyName(int32_t nSecIndex, int32_t nKeyIndex) const;
    std::optional<std::string_view> GetValue(int32_t nSecIndex, std::string_view lpKey) const;

    // Edits (Edits.cpp). Each happens whole or throws and changes nothing.
    void WriteString(std::string_view lpSec, std::string_view lpKey, std::string_view lpValue);
    void AddSection(std::string_view lpSec);
    void AddKeyValue(std::string_view lpSec, std::string_view lpKey, std::string_view lpValue);
    // False when the section index or key index names nothing.
    bool SetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex, std::string_view lpValue);
    // True when an item with that exact key had its value replaced; a key
    // that is missing is inserted behind the section's last key/value item
    // (if it has one), and the answer is false all the same.
    bool SetValue(int32_t nSecIndex, std::string_view lpKey, std::string_view lpValue);

    // Writing (Writer.cpp). Save writes to lpPath, the empty path standing
    // for m_csPath, and says whether the file was written; Release ignores
    // that. SaveToBuffer renders the text once to measure it, takes memory of
    // exactly that size from allocate, and renders into it; nullopt when the
    // size does not fit a 32-bit count or allocate gives null.
    bool Save(std::string_view lpPath) const;
    using Allocate = char *(*)(std::size_t nBytes);
    std::optional<SavedText> SaveToBuffer(Allocate allocate) const;

    // Read access for the writer, tests and tools.
    std::string_view View(Text t) const {
        if (t.len == 0) return {};
        const char *base = (t.off & EDIT_BIT) ? m_csEdits.data() + m_vecRooms[t.off & ~EDIT_BIT].off
                                              : m_pFileText.get() + t.off;
        return {base, t.len};
    }
    // The text of every blank line: the one blank of room 0.
    static constexpr Text BLANK_LINE{EDIT_BIT, 1};
    // The text is bytes of the file as loaded, not one an edit made.
    static bool FromFile(Text t) { return t.len != 0 && (t.off & EDIT_BIT) == 0; }
    // The bytes the texts of the file lie in (Text::off counts from their
    // start), as the load left them.
    std::string_view FileBytes() const { return {m_pFileText.get(), m_nFileBytes}; }
    // Bytes the edit store holds, and how many of them live texts use.
    std::size_t EditStoreBytes() const { return m_csEdits.size(); }
    std::size_t EditStoreLiveBytes() const { return m_nLiveBytes; }
    const std::vector<Section> &Sections() const { return m_vecSections; }
    // The items of a section, in list order.
    ItemList Items(const Section &section) const {
        const std::size_t n = CountOf(section);
        if (n == 0) return {};
        return ItemList(ItemsOf(section), n);
    }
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
    // The snapshot's names (GetSectionName), as Texts.
    std::vector<Text> SectionNames() const;
    const std::string &Path() const { return m_csPath; }
    const TextRules &Rules() const { return m_rules; }
    // The load did not read the whole file (a NUL, a short read, a size it
    // could not take, a file it could not open): Save leaves that file alone.
    bool LoadIncomplete() const { return m_bLoadIncomplete; }

private:

    // Loading (Loader.cpp).
    struct Loading;
    struct Bounds {
        std::size_t lines;     // at least the lines of the data
        std::size_t sections;  // at least its sections, the leading one included
        std::size_t nul;       // the offset of the first NUL byte, or the length
        std::size_t empty;     // LFs with an LF or a CR behind: about the empty lines
    };
    static Bounds CountBounds(const char *data, int32_t length, bool blocks);
    // Parse, giving the offset of the data's first NUL (its size when none).
    std::size_t ParseToNul(std::string_view data, Scan scan);
    void ResetContents();
    void MakeItemArena(std::size_t lines, std::size_t itemsAtLeast);
    void ReserveSections(std::size_t sections);
    void SplitLines(const char *data, int32_t len, Loading &loading, bool blocks);
    int32_t SplitBlocks(Loading &loading, int32_t len);  // the block scan's part of SplitLines
    // Inline (Loader.cpp): each runs once a line.
    inline void EmitLine(Loading &loading, int32_t from, int32_t to);
    // marks: the line's marks and its leading whitespace, when the block
    // scan has found them already.
    inline void AddLine(Loading &loading, uint32_t off, uint32_t len, const LineMarks *marks = nullptr, uint32_t lead = 0);
    void AddHeaderLine(Loading &loading, Text line, std::string_view text, std::size_t open);
    void EndSection(Loading &loading);
    // A key/value line's texts, as offsets in the data.
    struct LineTexts {
        uint32_t keyAt, keyLen, valueAt, valueLen, commentLen;
    };
    // Store an item of the load: packed where it can be, else wide.
    inline void StoreRawLine(Loading &loading, Text line);
    inline void StoreKeyValue(Loading &loading, const LineTexts &texts);
    void MarkLine(std::string_view text, const char *limit, LineMarks &marks) const;
    void ParseKeyValue(Loading &loading, std::string_view text, const LineMarks &marks, int *pnNoEqualsLine);
    inline std::string_view PackKey(const char *data, std::string_view key, const LineMarks &marks);
    void ReportNoEquals(const Loading &loading) const;
    void TakeSnapshot();

    // The trimmed name of a section or key, as the name lists, the snapshot
    // and the exact lookups by listed name see it.
    std::string_view Listed(Text t) const { return m_rules.Trim(View(t)); }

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
    // A std::vector.
    template <class List>
    static void Grow(List &list, std::size_t extra) {
        // Doubling, so that growing one by one stays linear.
        if (list.capacity() - list.size() >= extra) return;
        list.reserve(std::max(list.size() + extra, 2 * list.capacity()));
    }
    Text NewText(std::string_view s) noexcept;
    void ReplaceText(Text &field, std::string_view s) noexcept;
    void FreeRoom(uint32_t room) noexcept;
    void CompactIfWasteful() noexcept;
    void SetItemValue(ItemPos at, std::string_view value);
    void AppendKeyValue(std::optional<uint32_t> secPos, std::string_view lpSec, std::string_view key,
                        std::string_view value);
    Item NewKeyValue(std::string_view key, std::string_view value) noexcept;

    // The lookups' indexes (Lookups.cpp, IndexViews.cpp). Built on first
    // use, so that a load and a save pay nothing for them; kept up to date
    // by the edits, and dropped (to be built again) when that fails. Lists
    // shorter than SCAN_BELOW are scanned. Sections of SCAN_BELOW items or
    // more keep the hash of each item's trimmed key, ignoring case, which a
    // lookup scans instead of the keys themselves; from CHAIN_FROM items on,
    // chains replace that scan. The exact lookup of a key as stored uses the
    // same hash: a key equal to the given one has the same trimmed key, so
    // it is among that hash's candidates, which are compared exactly.
    static constexpr std::size_t SCAN_BELOW = 16;
    static constexpr std::size_t CHAIN_FROM = 1024;
    struct KeyChains {
        PositionChains noCase;         // key/value items by trimmed key, ignoring case
        std::vector<uint32_t> keyed;   // key index -> item position
    };
    struct SectionKeys {
        std::vector<uint32_t> hashes;       // by item position (HashOf), below CHAIN_FROM items
        std::unique_ptr<KeyChains> chains;  // from CHAIN_FROM items on
    };
    uint32_t HashOf(const Item &item) const { return m_rules.HashNoCase(m_rules.Trim(View(item.szKey))); }
    // FindItem, and the first section whose name matched on the way: what
    // FindSecItem finds for a name that trimming leaves as it is.
    struct Located {
        std::optional<ItemPos> item;
        std::optional<uint32_t> firstSection;
    };
    Located Locate(std::string_view lpSec, std::string_view lpKey) const;
    std::optional<uint32_t> FindKeyIn(uint32_t secPos, std::string_view key) const;
    std::optional<uint32_t> FindExactKey(uint32_t secPos, std::string_view key) const;
    bool SectionChainsReady() const;
    bool NamedListReady() const;
    bool ListedChainsReady() const;
    const SectionKeys *KeysOf(uint32_t secPos) const;
    std::unique_ptr<SectionKeys> BuildKeys(const ItemList &items) const;
    void IndexSectionAdded(uint32_t secPos) noexcept;
    void IndexItemAdded(uint32_t secPos, uint32_t itemPos) noexcept;
    void DropIndexes() const noexcept;
    Text Within(const char *data, std::string_view part) const {
        return Text{static_cast<uint32_t>(part.data() - data), static_cast<uint32_t>(part.size())};
    }
    Item ItemAt(ItemPos at) const { return ItemsOf(m_vecSections[at.nSecPos])[at.nItemPos].Full(); }

    // The store of wide items (see PackedItem): full Items in blocks that
    // never move, so that packed items can point to them. ReserveWide makes
    // room for the wide items an edit will take (it may throw and changes
    // nothing a reader sees); NewWide and Widen, which take that room,
    // cannot fail. Widen gives the full Item of a packed one, which the
    // edit then changes.
    struct WideBlock {
        std::unique_ptr<Item[]> items;
        std::size_t cap;
    };
    void ReserveWide(std::size_t count);
    Item *NewWide(const Item &item) noexcept;
    Item &Widen(PackedItem &packed) noexcept;

    std::vector<Section> m_vecSections;
    // Section::nItemsAt counts from the start of the item arena, or, with
    // OWNED_ITEMS in Section::nItems, is the number of the section's own
    // block in m_vecItemBlocks, which an edit that adds to the section made.
    // ReserveItems makes room for what an edit adds (it may throw, and
    // changes nothing a reader sees); PushItem and InsertItem, which take
    // that room, cannot fail.
    static constexpr uint32_t OWNED_ITEMS = 1u << 31;
    struct FreeItems {
        void operator()(PackedItem *p) const noexcept { ::operator delete(p); }
    };
    struct ItemBlock {
        std::unique_ptr<PackedItem, FreeItems> items;
        uint32_t cap;
    };
    std::vector<ItemBlock> m_vecItemBlocks;
    void ReserveItems(Section &section, std::size_t extra);
    void PushItem(Section &section, const PackedItem &item) noexcept;
    void InsertItem(Section &section, std::size_t pos, const PackedItem &item) noexcept;
    static std::size_t CountOf(const Section &section) noexcept { return section.nItems & ~OWNED_ITEMS; }
    PackedItem *ItemsOf(const Section &section) const noexcept {
        if (section.nItems & OWNED_ITEMS) return m_vecItemBlocks[section.nItemsAt].items.get();
        return m_pItemArena.get() + section.nItemsAt;
    }
    PackedItem &PackedAt(ItemPos at) noexcept { return ItemsOf(m_vecSections[at.nSecPos])[at.nItemPos]; }
    // Section::nNameForm: the name's length in the low 16 bits, the bytes of
    // the header line in front of it in the 8 above and behind it in the 7
    // above those; with LONG_HEAD, where any does not fit, the number of the
    // section's entry in m_vecLongHeads.
    static constexpr uint32_t NAME_LEN = 0xFFFF, BEFORE_SHIFT = 16, AFTER_SHIFT = 24, LONG_HEAD = 1u << 31;
    struct LongHead {
        Text name, line;
    };
    std::vector<LongHead> m_vecLongHeads;
    static bool FitsForm(Text name, Text line) {
        return name.len <= NAME_LEN && (line.len == 0 || (name.off - line.off <= 0xFF &&
                                                          line.off + line.len - name.off - name.len < (1u << 7)));
    }
    // Gives a section its name and header line; within the room ReserveHead
    // made for a name that needs it, it cannot fail.
    void ReserveHead(Text name, Text line) {
        if (!FitsForm(name, line)) Grow(m_vecLongHeads, 1);
    }
    void SetHead(Section &section, Text name, Text line) noexcept {
        if (FitsForm(name, line)) {
            section.nNameOff = name.off;
            section.nNameForm = name.len;
            if (line.len != 0)
                section.nNameForm |= (name.off - line.off) << BEFORE_SHIFT | (line.off + line.len - name.off - name.len) << AFTER_SHIFT;
            return;
        }
        section.nNameForm = LONG_HEAD | static_cast<uint32_t>(m_vecLongHeads.size());
        m_vecLongHeads.push_back(LongHead{name, line});  // within the room ReserveHead made
    }
    // The snapshot: the trimmed names of the named sections at the end of
    // loading. No edit renames, moves or removes a section, so those are the
    // first named sections, and only their count is kept.
    std::size_t m_nSnapshotNames = 0;
    std::string m_csPath;

    platform::FileBytes m_pFileText;  // the loaded bytes
    std::size_t m_nFileBytes = 0;
    // The items of every loaded section, in file order: one block, sized
    // by the line count's bound, whose pages past the last item are never
    // touched.
    std::unique_ptr<PackedItem, platform::FreeBlock> m_pItemArena;
    std::vector<WideBlock> m_vecWide;  // the wide items' blocks, the last one filling
    std::size_t m_nWideInLast = 0;     // items taken in the last block
    std::string m_csEdits;                // the bytes of the edit store
    std::vector<Room> m_vecRooms;         // its rooms, by number; 0 is the blank of blank lines
    std::vector<uint32_t> m_vecFreeRooms; // numbers of free rooms
    std::size_t m_nLiveBytes = 0;         // bytes of m_csEdits that texts use
    TextRules m_rules;
    std::string m_csSavePath;              // m_csPath made absolute at load
    platform::FileIdentity m_fileIdentity;  // the file the load found there
    bool m_bStampsUnsure = false;           // a save compares the bytes too (FileContents)
    uint64_t m_nContentHash = 0;            // of the bytes read, then
    platform::HeldFolder m_heldFolder;      // its folder, where the path alone cannot tell
    bool m_bLoadIncomplete = false;

    mutable PositionChains m_secNames;            // section positions by name, ignoring case
    // Section index -> section position. Every section but those in front
    // of the first named one has a name, as a rule: then the index is the
    // position less that first one's, and no list is kept.
    struct NamedPositions {
        bool built = false;
        bool listed = false;          // positions in `list`; else from `first` on
        uint32_t first = 0;           // the first named position (the count when none)
        std::vector<uint32_t> list;
        std::size_t Count(std::size_t sections) const { return listed ? list.size() : sections - first; }
        uint32_t At(std::size_t index) const {
            return listed ? list[index] : first + static_cast<uint32_t>(index);
        }
    };
    void NoteNamedAdded(uint32_t secPos, bool named) const;
    mutable NamedPositions m_named;
    mutable PositionChains m_secTrimmed;          // section indices by trimmed name, exactly
    // By section position; empty until a section's keys are first indexed.
    mutable std::vector<std::unique_ptr<SectionKeys>> m_vecSectionKeys;
};

}  // namespace velt
