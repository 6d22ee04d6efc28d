// Long lists are searched through hash tables (PositionTable) that hold
// every candidate in position order, each compared exactly as the scan
// compares it, so the index decides only which records are looked at; long
// lists of positions by index are kept in a list built on first use, so that
// going through every index costs one pass, not one pass per index.
#include "document/NameIndex.h"

#include "document/Grow.h"
#include "platform/LoadPath.h"

namespace velt {

namespace {

// The first position that matches: through table from hash when the table
// is there, else through the positions 0..count-1.
template <class Matches>
std::optional<uint32_t> FirstMatch(const PositionTable *table, uint32_t hash, std::size_t count,
                                   Matches &&matches) {
    if (table != nullptr) return table->FirstMatch(hash, matches);
    for (std::size_t pos = 0; pos < count; ++pos)
        if (matches(static_cast<uint32_t>(pos))) return static_cast<uint32_t>(pos);
    return std::nullopt;
}

// The position of the n-th record of list whose field is not empty.
template <class List, class Field>
std::optional<uint32_t> NthNonEmpty(const List &list, int32_t n, Field field) {
    int32_t counter = 0;
    for (std::size_t pos = 0; pos < list.size(); ++pos) {
        if (field(list[pos]).len == 0) continue;
        if (counter == n) return static_cast<uint32_t>(pos);
        ++counter;
    }
    return std::nullopt;
}

}  // namespace

VELT_LOAD_PATH void NameIndex::Drop() noexcept {
    // A new document has nothing to drop: its first load costs no more.
    if (!m_pairs && m_secNames.Empty() && !m_named.built && m_named.list.capacity() == 0 &&
        !m_secTrimmed.Built() && m_vecSectionKeys.capacity() == 0 && m_nameTags.Empty())
        return;
    m_pairs.reset();
    m_nameTags.Clear();
    m_secNames.Clear();
    m_named = NamedPositions{};
    m_secTrimmed.Clear();
    m_vecSectionKeys.clear();
    m_vecSectionKeys.shrink_to_fit();
}

// --- By name ---

bool NameIndex::SectionNameHash(uint32_t pos, uint32_t *hash) const {
    const std::string_view name = View(m_outline.NameOf(Sections()[pos]));
    // A name in the file's bytes with 16 of them from its start is read as
    // two words at once.
    const std::string_view file = m_texts.FileBytes();
    const auto at = reinterpret_cast<std::uintptr_t>(name.data()),
               start = reinterpret_cast<std::uintptr_t>(file.data());
    const bool inFile = at >= start && at - start < file.size() && file.size() - (at - start) >= 16;
    *hash = inFile ? m_rules.HashNoCaseShort(name.data(), name.size()) : m_rules.HashNoCase(name);
    return true;
}

const PositionTable *NameIndex::SectionTable(std::string_view name) const {
    if (Sections().size() < SCAN_BELOW) return nullptr;
    // A piece's sections lie far apart: each one's record, then its name,
    // is fetched a few sections before its hash is taken.
    auto fetch = [&](uint32_t pos, bool record) {
        if (record)
            __builtin_prefetch(&Sections()[pos]);
        else {
            const char *name = View(m_outline.NameOf(Sections()[pos])).data();
            // Both lines of a name across two.
            __builtin_prefetch(name);
            __builtin_prefetch(name + 15);
            asm volatile("" : : "r"(name));  // else dropped as code without effects
        }
    };
    const PositionTable *table = m_secNames.For(
        m_rules.NameTag(name), static_cast<uint32_t>(Sections().size()),
        [&](uint32_t pos, uint32_t *h) { return SectionNameHash(pos, h); },
        [&](uint32_t pos) { return SectionNameTag(pos); }, fetch, m_nameTags);
    // Once every piece is built the tags go (a piece that grows takes a
    // section's tag from its name then).
    if (table != nullptr && !m_nameTags.Empty() && m_secNames.Whole()) m_nameTags.Clear();
    return table;
}

NameIndex::SectionKeys NameIndex::BuildKeys(const ItemList &items) const {
    SectionKeys keys;
    const auto count = static_cast<uint32_t>(items.size());
    if (count < TABLE_FROM) {
        keys.hashes.reserve(count);
        for (const Item &item : items) keys.hashes.push_back(HashOf(item));
        return keys;
    }
    keys.table = std::make_unique<KeyTable>();
    KeyTable &c = *keys.table;
    // The key index first, at its exact size: it also sizes the table.
    while (c.leading < count && items[c.leading].szKey.len != 0) ++c.leading;
    std::size_t rest = 0;
    for (uint32_t pos = c.leading; pos < count; ++pos) rest += items[pos].szKey.len != 0;
    c.keyed.reserve(rest);
    for (uint32_t pos = c.leading; pos < count; ++pos)
        if (items[pos].szKey.len != 0) c.keyed.push_back(pos);
    c.noCase.Build(
        count, [&](uint32_t pos, uint32_t *hash) { return KeyValueHash(items, pos, hash); }, c.KeyCount());
    return keys;
}

// Without the memory for them, or a key from the file, a table has no
// hints and is looked up alone.
void NameIndex::FillHints(KeyTable &table, const ItemList &items) const noexcept {
    table.hintGroups = table.noCase.Groups();
    // Without it, a section that edits grew to millions of keys would be
    // walked whole each time its table grows, to find no key of the file.
    if (table.editsOnly) return;
    const auto count = static_cast<uint32_t>(items.size());
    auto fromFile = [&](uint32_t pos) {
        const Item item = items[pos];
        return item.nType == ItemType::ITEM_KEYVALUE && TextStore::FromFile(item.szKey);
    };
    uint32_t first = 0, last = count;
    while (first < count && !fromFile(first)) ++first;
    while (last > first && !fromFile(last - 1)) --last;
    if (first == count) {
        std::vector<int16_t>().swap(table.hints);
        table.editsOnly = true;
        return;
    }
    const uint32_t firstLine = items[first].szKey.off >> LINE_BITS,
                   lastLine = items[last - 1].szKey.off >> LINE_BITS;
    table.firstLine = firstLine;
    table.firstPos = first;
    table.slope = last - 1 > first ? (int64_t{lastLine} - firstLine) * 65536 / (last - 1 - first) : 0;
    // Lines far apart for few positions tell nothing (and Line would overflow).
    if (table.slope > INT32_MAX || table.slope < -INT32_MAX) {
        std::vector<int16_t>().swap(table.hints);
        return;
    }
    try {
        table.hints.assign(table.noCase.Groups() * PositionTable::SlotsPerGroup(), NO_HINT);
    } catch (...) {
        std::vector<int16_t>().swap(table.hints);
        return;
    }
    // The slots' items lie at random: each is fetched AHEAD slots before
    // its hint is taken, so that the reads do not wait on memory one by one.
    constexpr unsigned AHEAD = 16;
    std::pair<std::size_t, uint32_t> ahead[AHEAD];
    std::size_t seen = 0;
    auto take = [&](const std::pair<std::size_t, uint32_t> &at) {
        table.hints[at.first] = HintOf(table, at.second, items[at.second]);
    };
    table.noCase.ForEachSlot([&](std::size_t slot, uint32_t pos) {
        __builtin_prefetch(items.data() + pos);
        std::pair<std::size_t, uint32_t> &held = ahead[seen++ % AHEAD];
        if (seen > AHEAD) take(held);
        held = {slot, pos};
    });
    for (std::size_t i = seen > AHEAD ? seen - AHEAD : 0; i < seen; ++i) take(ahead[i % AHEAD]);
}

const NameIndex::SectionKeys *NameIndex::KeysOf(uint32_t secPos) const {
    const ItemList items = m_outline.Items(Sections()[secPos]);
    if (items.size() < SCAN_BELOW) return nullptr;
    if (secPos < m_vecSectionKeys.size() && m_vecSectionKeys[secPos].Built())
        return &m_vecSectionKeys[secPos];
    try {
        if (secPos >= m_vecSectionKeys.size()) m_vecSectionKeys.resize(Sections().size());
        m_vecSectionKeys[secPos] = BuildKeys(items);
        return &m_vecSectionKeys[secPos];
    } catch (...) {
        return nullptr;
    }
}

std::optional<uint32_t> NameIndex::FindKeyIn(uint32_t secPos, std::string_view key) const {
    const ItemList items = m_outline.Items(Sections()[secPos]);
    // Raw lines never match; the stored key is trimmed, the given one is not.
    auto matches = [&](uint32_t i) {
        const Item &item = items[i];
        return item.nType == ItemType::ITEM_KEYVALUE &&
               m_rules.EqualsNoCase(m_rules.Trim(View(item.szKey)), key);
    };
    const SectionKeys *keys = KeysOf(secPos);
    if (keys == nullptr) return FirstMatch(nullptr, 0, items.size(), matches);
    const uint32_t hash = m_rules.HashNoCase(key);
    if (keys->table) {
        // The hints are filled on the first lookup by name, so that the
        // exact lookups and the listing never pay for them.
        KeyTable &c = *keys->table;
        if (c.hintGroups != c.noCase.Groups()) FillHints(c, items);
        constexpr unsigned SLOTS = PositionTable::SlotsPerGroup();
        if (c.hints.empty() || c.hints.size() != c.noCase.Groups() * SLOTS)
            return c.noCase.FirstMatch(hash, matches);
        // A group's hints are read with the group, and a candidate's key
        // bytes fetched with its item: two waits on memory, not three.
        const int16_t *hints = c.hints.data();
        const std::string_view file = m_texts.FileBytes();
        return c.noCase.FirstMatchAt(
            hash,
            [&](std::size_t g) {
                __builtin_prefetch(hints + g * SLOTS);
                __builtin_prefetch(hints + g * SLOTS + SLOTS - 1);
            },
            [&](uint32_t pos, std::size_t slot) {
                if (slot != PositionTable::NO_SLOT && hints[slot] != NO_HINT) {
                    const auto at = static_cast<uint64_t>(c.Line(pos) + hints[slot]) << LINE_BITS;
                    if (at < file.size()) __builtin_prefetch(file.data() + at);
                }
                return matches(pos);
            });
    }
    return FirstMatch(nullptr, 0, keys->hashes.size(),
                      [&](uint32_t i) { return keys->hashes[i] == hash && matches(i); });
}

// Starts fetching what a lookup of a key in a section of a few dozen items
// reads: its items, its keys' hashes, and the file's bytes from its name to
// the next section's, which hold its lines as loaded. Each of them would
// otherwise be waited for in turn, after the one before it. Of a section
// whose lines lie elsewhere (edits), only its items and hashes.
void NameIndex::FetchSection(uint32_t secPos) const {
    // FEW items are 1 KiB, their hashes 256 bytes; longer sections are
    // left to the lookup, which reads one item of them.
    constexpr std::size_t LINE = 64, SPAN = 4096, FEW = 64;
    auto fetch = [](const void *from, std::size_t bytes) {
        // One address in each line: every LINE bytes, and the last byte.
        const char *at = static_cast<const char *>(from);
        for (std::size_t i = 0; i < bytes; i += LINE) {
            __builtin_prefetch(at + i);
            // Else the compiler takes the prefetches for code without
            // effects and drops them.
            asm volatile("" : : "r"(at + i));
        }
        __builtin_prefetch(at + bytes - 1);
    };
    if (secPos == m_lastFetched) return;
    m_lastFetched = secPos;
    const std::vector<Section> &sections = Sections();
    const Section &section = sections[secPos];
    const ItemList items = m_outline.Items(section);
    if (items.empty() || items.size() > FEW) return;
    fetch(items.data(), items.size() * sizeof(PackedItem));
    if (secPos < m_vecSectionKeys.size()) {
        const std::vector<uint32_t> &hashes = m_vecSectionKeys[secPos].hashes;
        if (!hashes.empty()) fetch(hashes.data(), hashes.size() * sizeof hashes[0]);
    }
    if (secPos + 1 >= sections.size()) return;
    const Text name = m_outline.NameOf(section), next = m_outline.NameOf(sections[secPos + 1]);
    if (TextStore::FromFile(name) && TextStore::FromFile(next) && next.off > name.off &&
        next.off - name.off <= SPAN)
        fetch(View(name).data(), next.off - name.off);
}

std::optional<uint32_t> NameIndex::FindSecItem(std::string_view lpSec) const {
    const std::string_view given = m_rules.Trim(lpSec);
    // The stored name is compared untrimmed.
    auto matches = [&](uint32_t pos) {
        return m_rules.EqualsNoCase(View(m_outline.NameOf(Sections()[pos])), given);
    };
    const PositionTable *table = SectionTable(given);
    return FirstMatch(table, table ? m_rules.HashNoCase(given) : 0, Sections().size(), matches);
}

NameIndex::Located NameIndex::Locate(std::string_view lpSec, std::string_view lpKey) const {
    const PositionTable *table = SectionTable(lpSec);
    const uint32_t secHash = table ? m_rules.HashNoCase(lpSec) : 0;
    if (m_pairs && table) return LocatePair(*table, secHash, lpSec, lpKey);
    Located located;
    // Neither section name is trimmed. Not in one section: a later section
    // of the same name is searched too, and where many have that name, the
    // index of pairs answers instead.
    std::size_t walked = 0;
    bool crowded = false;
    auto search = [&](uint32_t pos) {
        if (table != nullptr) FetchSection(pos);
        if (!m_rules.EqualsNoCase(View(m_outline.NameOf(Sections()[pos])), lpSec)) return false;
        if (!located.firstSection) located.firstSection = pos;
        if (const std::optional<uint32_t> itemPos = FindKeyIn(pos, lpKey)) {
            located.item = ItemPos{pos, *itemPos};
            return true;
        }
        crowded = table != nullptr && ++walked == CROWD && BuildPairs();
        return crowded;
    };
    FirstMatch(table, secHash, Sections().size(), search);
    if (crowded) return LocatePair(*table, secHash, lpSec, lpKey);
    return located;
}

// --- The index of pairs ---

namespace {

uint32_t PairHash(uint32_t nameHash, uint32_t keyHash) {
    return nameHash ^ (keyHash * 0x9E3779B1u) ^ (keyHash >> 15);
}

}  // namespace

bool NameIndex::SamePair(ItemPos a, ItemPos b) const {
    const Item ia = m_outline.ItemAt(a), ib = m_outline.ItemAt(b);
    return m_rules.EqualsNoCase(m_rules.Trim(View(ia.szKey)), m_rules.Trim(View(ib.szKey))) &&
           m_rules.EqualsNoCase(View(m_outline.NameOf(Sections()[a.nSecPos])),
                                View(m_outline.NameOf(Sections()[b.nSecPos])));
}

uint32_t NameIndex::PairHashOf(ItemPos at) const {
    return PairHash(m_rules.HashNoCase(View(m_outline.NameOf(Sections()[at.nSecPos]))),
                    HashOf(m_outline.ItemAt(at)));
}

void NameIndex::AddPair(Pairs &pairs, ItemPos at, uint32_t hash) const {
    const std::optional<uint32_t> known =
        pairs.table.FirstMatch(hash, [&](uint32_t e) { return SamePair(pairs.first[e], at); });
    if (known) {
        // Only an item of an earlier section comes before it.
        if (at.nSecPos < pairs.first[*known].nSecPos) pairs.first[*known] = at;
        return;
    }
    Grow(pairs.first, 1);
    pairs.first.push_back(at);
    pairs.table.Append(hash, static_cast<uint32_t>(pairs.first.size() - 1), [&](uint32_t e, uint32_t *h) {
        *h = PairHashOf(pairs.first[e]);
        return true;
    });
}

bool NameIndex::BuildPairs() const {
    try {
        auto pairs = std::make_unique<Pairs>();
        pairs->table.Build(
            0, [](uint32_t, uint32_t *) { return false; }, 64);
        for (uint32_t sec = 0; sec < Sections().size(); ++sec) {
            const ItemList items = m_outline.Items(Sections()[sec]);
            if (items.empty()) continue;
            const uint32_t nameHash = m_rules.HashNoCase(View(m_outline.NameOf(Sections()[sec])));
            for (uint32_t i = 0; i < items.size(); ++i) {
                const Item item = items[i];
                if (item.nType == ItemType::ITEM_KEYVALUE)
                    AddPair(*pairs, {sec, i}, PairHash(nameHash, HashOf(item)));
            }
        }
        m_pairs = std::move(pairs);
        return true;
    } catch (...) {
        return false;
    }
}

// Locate through the pairs: the pair's first item is the first match of
// the sections of that name in order, and the first section of the name
// comes from the section table.
NameIndex::Located NameIndex::LocatePair(const PositionTable &sections, uint32_t secHash,
                                         std::string_view lpSec, std::string_view lpKey) const {
    Located located;
    located.firstSection = sections.FirstMatch(secHash, [&](uint32_t pos) {
        return m_rules.EqualsNoCase(View(m_outline.NameOf(Sections()[pos])), lpSec);
    });
    if (!located.firstSection) return located;
    const Pairs &pairs = *m_pairs;
    const std::optional<uint32_t> e =
        pairs.table.FirstMatch(PairHash(secHash, m_rules.HashNoCase(lpKey)), [&](uint32_t entry) {
            const ItemPos at = pairs.first[entry];
            const Item item = m_outline.ItemAt(at);
            return m_rules.EqualsNoCase(m_rules.Trim(View(item.szKey)), lpKey) &&
                   m_rules.EqualsNoCase(View(m_outline.NameOf(Sections()[at.nSecPos])), lpSec);
        });
    if (e) located.item = pairs.first[*e];
    return located;
}

// --- Exactly ---

std::optional<uint32_t> NameIndex::FindExactKey(uint32_t secPos, std::string_view key) const {
    const ItemList items = m_outline.Items(Sections()[secPos]);
    auto matches = [&](uint32_t i) {
        return items[i].szKey.len != 0 && TextRules::EqualsExact(View(items[i].szKey), key);
    };
    const SectionKeys *keys = KeysOf(secPos);
    if (keys == nullptr) return FirstMatch(nullptr, 0, items.size(), matches);
    // A key equal to this one has its trimmed form: the same hash.
    const uint32_t hash = m_rules.HashNoCase(m_rules.Trim(key));
    if (keys->table) return FirstMatch(&keys->table->noCase, hash, items.size(), matches);
    return FirstMatch(nullptr, 0, keys->hashes.size(),
                      [&](uint32_t i) { return keys->hashes[i] == hash && matches(i); });
}

bool NameIndex::ListedNameHash(uint32_t index, uint32_t *hash) const {
    *hash = TextRules::HashExact(Listed(m_outline.NameOf(Sections()[m_named.At(index)])));
    return true;
}

bool NameIndex::ListedTableReady() const {
    if (!NamedListReady()) return false;
    if (m_secTrimmed.Built()) return true;
    const std::size_t named = m_named.Count(Sections().size());
    return m_secTrimmed.TryBuild(
        static_cast<uint32_t>(named),
        [&](uint32_t index, uint32_t *hash) { return ListedNameHash(index, hash); }, named);
}

std::optional<int32_t> NameIndex::FindListed(std::string_view lpSec) const {
    const std::string_view given = lpSec;
    auto matches = [&](uint32_t secPos) {
        return TextRules::EqualsExact(Listed(m_outline.NameOf(Sections()[secPos])), given);
    };
    if (ListedTableReady()) {
        const std::optional<uint32_t> i = m_secTrimmed.FirstMatch(
            TextRules::HashExact(given), [&](uint32_t index) { return matches(m_named.At(index)); });
        if (!i) return std::nullopt;
        return static_cast<int32_t>(*i);
    }
    int32_t index = 0;
    for (std::size_t pos = 0; pos < Sections().size(); ++pos) {
        if (m_outline.NameOf(Sections()[pos]).len == 0) continue;
        if (matches(static_cast<uint32_t>(pos))) return index;
        ++index;
    }
    return std::nullopt;
}

// --- By index ---

VELT_LOAD_PATH bool NameIndex::NamedListReady() const {
    if (Sections().size() < SCAN_BELOW) return false;
    if (m_named.built) return true;
    const auto count = static_cast<uint32_t>(Sections().size());
    uint32_t first = 0;
    while (first < count && m_outline.NameOf(Sections()[first]).len == 0) ++first;
    m_named.first = first;
    // Every named section lies from first on: all of those have a name when
    // they are as many as the named ones (the outline counts them).
    m_named.listed = count - first != m_outline.CountNamed();
    if (m_named.listed) {
        try {
            for (uint32_t pos = first; pos < count; ++pos)
                if (m_outline.NameOf(Sections()[pos]).len != 0) m_named.list.push_back(pos);
        } catch (...) {
            m_named = NamedPositions{};
            return false;
        }
    }
    m_named.built = true;
    return true;
}

// A section added at secPos, the last position; may throw.
void NameIndex::NoteNamedAdded(uint32_t secPos, bool named) {
    if (!m_named.built) return;
    if (m_named.listed) {
        if (named) m_named.list.push_back(secPos);
        return;
    }
    if (named) return;  // counted from first on
    if (m_named.first == secPos) {
        ++m_named.first;  // still no named section: the first one is further on
        return;
    }
    std::vector<uint32_t> list(secPos - m_named.first);
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = m_named.first + static_cast<uint32_t>(i);
    m_named.list.swap(list);
    m_named.listed = true;
}

std::optional<uint32_t> NameIndex::NamedSectionAt(int32_t nSecIndex) const {
    if (nSecIndex < 0) return std::nullopt;
    if (NamedListReady()) {
        if (static_cast<std::size_t>(nSecIndex) >= m_named.Count(Sections().size())) return std::nullopt;
        return m_named.At(static_cast<std::size_t>(nSecIndex));
    }
    return NthNonEmpty(Sections(), nSecIndex, [this](const Section &s) { return m_outline.NameOf(s); });
}

std::optional<uint32_t> NameIndex::KeyedItemAt(const Section &section, int32_t nKeyIndex) const {
    if (nKeyIndex < 0) return std::nullopt;
    // A section of this document has a position, and maybe a list of keys.
    const std::vector<Section> &sections = Sections();
    if (!sections.empty() && &section >= sections.data() && &section < sections.data() + sections.size()) {
        const SectionKeys *keys = KeysOf(static_cast<uint32_t>(&section - sections.data()));
        if (keys != nullptr && keys->table) return keys->table->KeyedAt(static_cast<std::size_t>(nKeyIndex));
    }
    return NthNonEmpty(m_outline.Items(section), nKeyIndex, [](const Item &item) { return item.szKey; });
}

std::optional<ItemPos> NameIndex::KeyedItemOf(int32_t nSecIndex, int32_t nKeyIndex) const {
    const std::optional<uint32_t> secPos = NamedSectionAt(nSecIndex);
    if (!secPos) return std::nullopt;
    const std::optional<uint32_t> itemPos = KeyedItemAt(Sections()[*secPos], nKeyIndex);
    if (!itemPos) return std::nullopt;
    return ItemPos{*secPos, *itemPos};
}

VELT_LOAD_PATH std::size_t NameIndex::NamedCount() const {
    if (NamedListReady()) return m_named.Count(Sections().size());
    std::size_t count = 0;
    for (const Section &section : Sections())
        if (m_outline.NameOf(section).len != 0) ++count;
    return count;
}

std::size_t NameIndex::KeyCount(uint32_t secPos) const {
    const SectionKeys *keys = KeysOf(secPos);
    if (keys != nullptr && keys->table) return keys->table->KeyCount();
    std::size_t count = 0;
    for (const Item &item : m_outline.Items(Sections()[secPos]))
        if (item.szKey.len != 0) ++count;
    return count;
}

// --- Told about edits ---

void NameIndex::SectionAdded(uint32_t secPos) noexcept {
    try {
        std::string_view name = View(m_outline.NameOf(Sections()[secPos]));
        const uint8_t tag = m_rules.NameTag(name);
        // Kept while they are every section's.
        if (m_nameTags.Size() == secPos && !m_nameTags.Empty()) m_nameTags.Push(tag);
        m_secNames.Append(
            tag, m_rules.HashNoCase(name), secPos,
            [&](uint32_t pos, uint32_t *h) { return SectionNameHash(pos, h); },
            [&](uint32_t pos) { return SectionNameTag(pos); });
        NoteNamedAdded(secPos, !name.empty());
        if (!name.empty() && m_named.built && m_secTrimmed.Built())
            m_secTrimmed.Append(TextRules::HashExact(m_rules.Trim(name)),
                                static_cast<uint32_t>(m_named.Count(Sections().size()) - 1),
                                [&](uint32_t index, uint32_t *hash) { return ListedNameHash(index, hash); });
    } catch (...) {
        Drop();
    }
}

void NameIndex::ItemAdded(uint32_t secPos, uint32_t itemPos) noexcept {
    try {
        if (m_pairs && m_outline.ItemAt({secPos, itemPos}).nType == ItemType::ITEM_KEYVALUE)
            AddPair(*m_pairs, {secPos, itemPos}, PairHashOf({secPos, itemPos}));
    } catch (...) {
        Drop();
        return;
    }
    if (secPos >= m_vecSectionKeys.size() || !m_vecSectionKeys[secPos].Built()) return;
    try {
        SectionKeys &keys = m_vecSectionKeys[secPos];
        const ItemList items = m_outline.Items(Sections()[secPos]);
        const Item &item = items[itemPos];
        if (!keys.table) {
            // Grown to the size for a table: it is built on the next lookup.
            if (items.size() >= TABLE_FROM) {
                keys = SectionKeys{};
                return;
            }
            keys.hashes.insert(keys.hashes.begin() + itemPos, HashOf(item));
            return;
        }
        // Added behind every key/value item of the section: last in its
        // table. Only raw lines, which no table holds, stood behind it.
        KeyTable &c = *keys.table;
        // Every key before it is among the leading ones: so is this one.
        const bool leads = c.keyed.empty() && itemPos == c.leading;
        if (item.szKey.len != 0 && !leads) Grow(c.keyed, 1);
        if (item.nType == ItemType::ITEM_KEYVALUE) {
            const uint32_t hash = HashOf(item);
            c.noCase.Append(hash, itemPos,
                            [&](uint32_t pos, uint32_t *h) { return KeyValueHash(items, pos, h); });
            // A table built anew (another count of groups) is given its hints
            // again by the next lookup by name.
            if (c.hintGroups == c.noCase.Groups() && !c.hints.empty()) {
                // A slot of its own is new, without a hint; one it shares
                // keeps the hint of its first position.
                c.noCase.FirstMatchAt(
                    hash, [](std::size_t) {},
                    [&](uint32_t pos, std::size_t slot) {
                        if (pos == itemPos) {
                            if (slot != PositionTable::NO_SLOT) c.hints[slot] = HintOf(c, itemPos, item);
                            return true;
                        }
                        // The first position of a slot of this hash: shared.
                        uint32_t h = 0;
                        return KeyValueHash(items, pos, &h) && h == hash;
                    });
            }
        }
        if (item.szKey.len != 0) {
            if (leads)
                ++c.leading;
            else
                c.keyed.push_back(itemPos);
        }
    } catch (...) {
        Drop();
    }
}

}  // namespace velt
