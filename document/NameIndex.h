// The lookups of a document: by name, ignoring case (FindSecItem, Locate,
// FindKeyIn), by exact comparison (FindExactKey, FindListed), and by section
// and key index (NamedSectionAt, KeyedItemAt), with the indexes that keep
// them fast on long lists.
//
// The answer is always the plain scan's: the first match in position order.
// The indexes are built on first use, so that a load and a save pay nothing
// for them but, in a file of tens of thousands of sections, the piece of a
// tag of each section's name (four bits), by which the section table is
// built a piece at a time (PiecedTable.h); the edits tell the index what
// they added (SectionAdded, ItemAdded), and an index that cannot follow is
// dropped, to be built again. Being a cache of the outline, the
// index is filled by lookups that are const: its members are mutable, and
// no answer depends on whether they are built.
//
// Lists shorter than SCAN_BELOW are scanned. Sections of SCAN_BELOW items or
// more keep the hash of each item's trimmed key, ignoring case, which a
// lookup scans instead of the keys themselves; from TABLE_FROM items on,
// a table replaces that scan. The exact lookup of a key as stored uses the
// same hash: a key equal to the given one has the same trimmed key, so it is
// among that hash's candidates, which are compared exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "document/Outline.h"
#include "document/PiecedTable.h"
#include "document/PositionTable.h"
#include "document/TextRules.h"
#include "document/TextStore.h"

namespace velt {

class NameIndex {
public:
    NameIndex(const Outline &outline, const TextStore &texts, const TextRules &rules)
        : m_outline(outline), m_texts(texts), m_rules(rules) {}
    NameIndex(const NameIndex &) = delete;
    NameIndex &operator=(const NameIndex &) = delete;

    // --- By name, ignoring case. Each trims one side of the comparison and
    // not the other. ---
    // The first section whose untrimmed name matches lpSec trimmed. (The
    // design's name: it finds a section, not an item.)
    std::optional<uint32_t> FindSecItem(std::string_view lpSec) const;
    // FindItem's search: the first key/value item whose trimmed key matches
    // lpKey, in the sections whose untrimmed name matches lpSec untrimmed;
    // and the first section whose name matched on the way, which is what
    // FindSecItem finds for a name that trimming leaves as it is.
    struct Located {
        std::optional<ItemPos> item;
        std::optional<uint32_t> firstSection;
    };
    Located Locate(std::string_view lpSec, std::string_view lpKey) const;

    // --- Exactly ---
    // The first item of the section whose key equals key as stored.
    std::optional<uint32_t> FindExactKey(uint32_t secPos, std::string_view key) const;
    // The section index of the first named section whose trimmed name
    // equals lpSec, untrimmed.
    std::optional<int32_t> FindListed(std::string_view lpSec) const;

    // --- By index: positions counted only over sections with a name and
    // items with a key ---
    std::optional<uint32_t> NamedSectionAt(int32_t nSecIndex) const;
    // section: one of the outline's sections, or any other (then scanned).
    std::optional<uint32_t> KeyedItemAt(const Section &section, int32_t nKeyIndex) const;
    std::optional<ItemPos> KeyedItemOf(int32_t nSecIndex, int32_t nKeyIndex) const;
    std::size_t NamedCount() const;
    std::size_t KeyCount(uint32_t secPos) const;

    // --- Told about edits ---
    // A section appended at secPos, an item put at itemPos of its section
    // behind every key/value item there (only raw lines behind it).
    void SectionAdded(uint32_t secPos) noexcept;
    void ItemAdded(uint32_t secPos, uint32_t itemPos) noexcept;
    // Forgets every index (the outline is loaded anew).
    void Drop() noexcept;
    // For the load: the tag of each section's name, by position (see
    // ParseInto), which tells the piece of the section table it is in.
    PiecedTable::Tags *NameTagsToFill() noexcept { return &m_nameTags; }

private:
    static constexpr std::size_t SCAN_BELOW = 16;
    static constexpr std::size_t TABLE_FROM = 1024;
    // A lookup that has gone through this many sections of the name it was
    // given without finding the key builds the index of pairs.
    static constexpr std::size_t CROWD = 16;
    struct KeyTable {
        PositionTable noCase;  // key/value items by trimmed key, ignoring case
        // Where the file holds the key of each slot's (first) position, so
        // that a lookup fetches the key's bytes together with the item
        // rather than after it: the 64-byte line of the file the key starts
        // in, as its distance from Line(pos), the line a straight run from
        // the section's first key to its last gives the position (as loaded,
        // the lines follow the positions). NO_HINT for an empty slot, a key
        // an edit made and one too far from that line. Only a guide, filled
        // for the table's groups by the first lookup by name after it is
        // built; empty when no key comes from the file.
        std::vector<int16_t> hints;
        std::size_t hintGroups = 0;  // the table's groups when they were filled
        // No key of the section was the file's when the hints were first
        // filled, and edits add none: every later fill is a no-op.
        bool editsOnly = false;
        uint32_t firstLine = 0, firstPos = 0;
        int64_t slope = 0;  // lines a position, times 65536
        int64_t Line(uint32_t pos) const {
            return firstLine + (static_cast<int64_t>(pos) - firstPos) * slope / 65536;
        }
        // Key index -> item position: the first `leading` items all have a
        // key (the index is the position), the rest of them are in `keyed`.
        uint32_t leading = 0;
        std::vector<uint32_t> keyed;
        std::size_t KeyCount() const { return leading + keyed.size(); }
        std::optional<uint32_t> KeyedAt(std::size_t n) const {
            if (n < leading) return static_cast<uint32_t>(n);
            if (n - leading >= keyed.size()) return std::nullopt;
            return keyed[n - leading];
        }
    };
    static constexpr int16_t NO_HINT = INT16_MIN;
    static constexpr unsigned LINE_BITS = 6;
    void FillHints(KeyTable &table, const ItemList &items) const noexcept;
    static int16_t HintOf(const KeyTable &table, uint32_t pos, const Item &item) {
        if (!TextStore::FromFile(item.szKey)) return NO_HINT;
        const int64_t d = int64_t{item.szKey.off >> LINE_BITS} - table.Line(pos);
        return d > NO_HINT && d <= INT16_MAX ? static_cast<int16_t>(d) : NO_HINT;
    }
    struct SectionKeys {
        std::vector<uint32_t> hashes;     // by item position (HashOf), below TABLE_FROM items
        std::unique_ptr<KeyTable> table;  // from TABLE_FROM items on
        // A section indexed has SCAN_BELOW items or more: hashes or a table.
        bool Built() const { return !hashes.empty() || table; }
    };
    // Section index -> section position. Every section but those in front
    // of the first named one has a name, as a rule: then the index is the
    // position less that first one's, and no list is kept.
    struct NamedPositions {
        bool built = false;
        bool listed = false;  // positions in `list`; else from `first` on
        uint32_t first = 0;   // the first named position (the count when none)
        std::vector<uint32_t> list;
        std::size_t Count(std::size_t sections) const { return listed ? list.size() : sections - first; }
        uint32_t At(std::size_t index) const {
            return listed ? list[index] : first + static_cast<uint32_t>(index);
        }
    };

    const std::vector<Section> &Sections() const { return m_outline.Sections(); }
    std::string_view View(Text t) const { return m_texts.View(t); }
    // The trimmed name of a section or key, as the exact lookups by listed
    // name see it.
    std::string_view Listed(Text t) const { return m_rules.Trim(View(t)); }
    uint32_t HashOf(const Item &item) const { return m_rules.HashNoCase(m_rules.Trim(View(item.szKey))); }

    // The hashes the tables are built from: by section position, by section
    // index, by item position (false for an item no table holds).
    bool SectionNameHash(uint32_t pos, uint32_t *hash) const;
    uint8_t SectionNameTag(uint32_t pos) const {
        return pos < m_nameTags.Size() ? static_cast<uint8_t>(m_nameTags.PieceAt(pos) << 4)
                                       : m_rules.NameTag(View(m_outline.NameOf(Sections()[pos])));
    }
    bool ListedNameHash(uint32_t index, uint32_t *hash) const;
    bool KeyValueHash(const ItemList &items, uint32_t pos, uint32_t *hash) const {
        const Item item = items[pos];
        if (item.nType != ItemType::ITEM_KEYVALUE) return false;
        *hash = HashOf(item);
        return true;
    }

    std::optional<uint32_t> FindKeyIn(uint32_t secPos, std::string_view key) const;
    void FetchSection(uint32_t secPos) const;
    // The piece of the section table that holds the sections a name may
    // match, null below SCAN_BELOW sections or without memory for it.
    const PositionTable *SectionTable(std::string_view name) const;
    bool NamedListReady() const;
    bool ListedTableReady() const;
    const SectionKeys *KeysOf(uint32_t secPos) const;
    // The index of pairs: for each section name and trimmed key, ignoring
    // case, the first key/value item of a section of that name with that
    // key; for documents where many sections have one name, which a lookup
    // would otherwise go through one by one.
    struct Pairs {
        std::vector<ItemPos> first;  // by entry: the pair's first item
        PositionTable table;         // entries by the hash of their pair
    };
    bool SamePair(ItemPos a, ItemPos b) const;
    uint32_t PairHashOf(ItemPos at) const;
    void AddPair(Pairs &pairs, ItemPos at, uint32_t hash) const;
    bool BuildPairs() const;
    Located LocatePair(const PositionTable &sections, uint32_t secHash, std::string_view lpSec,
                       std::string_view lpKey) const;
    SectionKeys BuildKeys(const ItemList &items) const;
    void NoteNamedAdded(uint32_t secPos, bool named);

    const Outline &m_outline;
    const TextStore &m_texts;
    const TextRules &m_rules;

    // The pieces of the names' tags by section position, as the load took
    // them and edits add sections; none when the memory for them could not
    // be had, and none once every piece of the section table is built (a
    // lookup lets them go).
    mutable PiecedTable::Tags m_nameTags;
    mutable PiecedTable m_secNames;          // section positions by name, ignoring case
    mutable NamedPositions m_named;          // section index -> position
    mutable PositionTable m_secTrimmed;      // section indices by trimmed name, exactly
    mutable std::unique_ptr<Pairs> m_pairs;  // none until a lookup meets a crowd
    // By section position; empty until a section's keys are first indexed.
    // Kept in place rather than behind a pointer: one cache miss less a
    // lookup in a section of a few dozen keys.
    mutable std::vector<SectionKeys> m_vecSectionKeys;
    // The section FetchSection fetched last: reads that stay in one section
    // (a file read in order) find its lines in the caches already.
    mutable uint32_t m_lastFetched = UINT32_MAX;
};

}  // namespace velt
