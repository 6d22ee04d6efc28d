// Positions of records grouped by a 32-bit hash of a name: the index behind
// the lookups. The table is open addressing over groups of twelve slots,
// each group one cache line: a byte of each slot's hash (its tag), the
// group's count, and the twelve positions. A lookup reads the group its
// hash falls in, follows only the slots whose tag is the hash's, and goes
// on to the next group only while the groups it read are full; so a
// candidate of another name is followed once in about 255 slots, and a
// missing name costs one line as a rule.
//
// A hash has one slot: the positions that share it (one name many times, a
// key a section holds again and again) are a list of their own, which the
// slot points to, so that they never crowd the groups around it. Positions
// are put in in ascending order and nothing is ever taken out, so each
// hash's positions lie in ascending order: a lookup that compares each
// candidate as the plain scan would finds the same first match. About 6.7
// bytes a position as built (four fifths of the slots taken), and 12 for
// each repeat of a hash. A table that an edit fills to nine tenths grows to
// twice the size a few positions at a time (see Append), so that no one edit
// pays for every record at once. Positions are below 2^31 (a document's
// lists are shorter).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include "document/Grow.h"
#include "platform/GrowingBlocks.h"
#include "platform/LargeBlocks.h"

namespace velt {

class PositionTable {
public:
    bool Built() const { return m_count != 0; }
    void Clear() noexcept {
        m_groups.reset();
        m_count = 0;
        m_linked = 0;
        m_old.reset();
        m_oldCount = m_oldLeft = 0;
        m_next = m_end = 0;
        m_aheadCount = 0;
        m_ready.reset();
        m_readyCount = m_readyFrom = m_readyTouched = 0;
        m_repeats.clear();
        m_repeats.shrink_to_fit();
    }

    // Positions 0..count-1; hashOf(pos, &hash) is false for a position that
    // belongs to no table. About `hashed` of them have a hash.
    template <class HashOf>
    void Build(uint32_t count, HashOf &&hashOf, std::size_t hashed) {
        for (std::size_t room = hashed;; room = 2 * room + 16) {
            Filler<AHEAD> fill(*this, room);
            bool ok = true;
            uint32_t hash = 0;
            for (uint32_t pos = 0; pos < count && ok; ++pos)
                if (hashOf(pos, &hash)) ok = fill.Add(hash, pos, hashOf);
            if (ok && fill.Finish(hashOf)) return;
        }
    }

    // Build, or no table at all when its memory cannot be had (the plain
    // scan answers then). True when built.
    template <class HashOf>
    bool TryBuild(uint32_t count, HashOf &&hashOf, std::size_t hashed) noexcept {
        try {
            Build(count, hashOf, hashed);
            return true;
        } catch (...) {
            Clear();
            return false;
        }
    }

    // The first of the positions that may have this hash, in the order they
    // were put in, for which matches(pos) is true.
    template <class Matches>
    std::optional<uint32_t> FirstMatch(uint32_t hash, Matches &&matches) const {
        return FirstMatchAt(
            hash, [](std::size_t) {}, [&](uint32_t pos, std::size_t) { return matches(pos); });
    }

    // Given for a candidate found in the table a growth is leaving, whose
    // slots have no number beside the table.
    static constexpr std::size_t NO_SLOT = SIZE_MAX;

    // The same for an owner that keeps a word for each slot beside the
    // table (slot number group * SlotsPerGroup() + slot, as ForEachSlot gives them):
    // ahead(group) before a group is read, matches(pos, slot) for each
    // candidate, with the number of the slot it was found through (NO_SLOT
    // while the table grows, for the slots not yet moved).
    template <class Ahead, class Matches>
    std::optional<uint32_t> FirstMatchAt(uint32_t hash, Ahead &&ahead, Matches &&matches) const {
        // While the table grows, a hash's positions are in one of the two.
        if (m_old)
            if (std::optional<uint32_t> found =
                    OldMatch(Mix(hash), [&](uint32_t pos) { return matches(pos, NO_SLOT); }))
                return found;
        const uint32_t mixed = Mix(hash);
        const uint8_t tag = TagOf(mixed);
        for (std::size_t g = Home(mixed);;) {
            ahead(g);
            const Group &group = m_groups.get()[g];
            for (uint32_t hits = Hits(group, tag); hits != 0; hits &= hits - 1) {
                const auto at = static_cast<unsigned>(__builtin_ctz(hits));
                const uint32_t pos = group.pos[at];
                const std::size_t slot = g * SLOTS + at;
                if ((pos & REPEATED) == 0) {
                    if (matches(pos, slot)) return pos;
                    continue;
                }
                for (uint32_t r = pos & ~REPEATED; r != NONE; r = m_repeats[r].next)
                    if (matches(m_repeats[r].pos, slot)) return m_repeats[r].pos;
            }
            if (group.tags[COUNT_AT] < SLOTS) return std::nullopt;
            if (++g == m_count) g = 0;
        }
    }

    // Groups of SlotsPerGroup() slots: a table built anew has a different count.
    static constexpr unsigned SlotsPerGroup() { return SLOTS; }
    std::size_t Groups() const { return m_count; }
    // f(slot, pos) for every slot taken, with its position (the first of its
    // hash's list).
    template <class F>
    void ForEachSlot(F &&f) const {
        for (std::size_t g = 0; g < m_count; ++g) {
            const Group &group = m_groups.get()[g];
            for (unsigned at = 0; at < group.tags[COUNT_AT]; ++at) {
                const uint32_t pos = group.pos[at];
                f(g * SLOTS + at, pos & REPEATED ? m_repeats[pos & ~REPEATED].pos : pos);
            }
        }
    }

    // Adds pos, greater than every position the table holds (the records
    // 0..pos are those hashOf gives, as for Build). A table filled to its
    // limit grows to twice the room. May throw (no room for a repeat or for
    // the new table) before it changes anything; its owner drops it then.
    //
    // Growing: the full table is kept as it is, and a new one of twice the
    // room takes its slots over, MIN_PACE positions an append, in position
    // order (each position's hash is taken again, as a build takes it; the
    // slot whose first position it is moves whole, list and all). Until a
    // slot has moved, its hash gets no slot in the new table: an append finds
    // it in either, and only a hash in neither gets a new slot. A moved slot
    // stays behind as it was: its positions are the first ones of the moved
    // slot's, in the same order, so the first match is the same through
    // either. The pace keeps the new table below its limit until every slot
    // has moved; should appends outrun it, the rest moves at once.
    template <class HashOf>
    void Append(uint32_t hash, uint32_t pos, HashOf &&hashOf) {
        const uint32_t mixed = Mix(hash);
        uint32_t *held = SlotIn(m_groups.get(), m_count, hash, mixed, hashOf);
        if (held == nullptr && m_old) held = SlotIn(m_old.get(), m_oldCount, hash, mixed, hashOf);
        if (held != nullptr) {
            Repeat(*held, pos);
        } else {
            if (m_linked + m_oldLeft + 1 > Limit()) {
                if (m_old) Migrate(SIZE_MAX, hashOf);
                StartGrowth(pos);
            } else {
                MakeReady();
            }
            Place(TagOf(mixed), mixed, pos);
        }
        if (m_old) Migrate(m_pace, hashOf);
    }

private:
    static constexpr unsigned SLOTS = 12;
    static constexpr unsigned AHEAD = 8;
    struct Pending {
        uint32_t hash, mixed, pos;
        std::size_t home;  // Home(mixed)
    };
    static constexpr unsigned COUNT_AT = 12;  // the byte of the tags that counts the slots taken
    static constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    static constexpr uint32_t SLOT_BITS = (1u << SLOTS) - 1;
    struct alignas(64) Group {
        uint8_t tags[16];  // tags of slots 0..11 (0: empty), the count, three bytes unused
        uint32_t pos[SLOTS];
    };
    static_assert(sizeof(Group) == 64, "a group is one cache line");

    static uint32_t Mix(uint32_t h) {
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        h *= 0x846CA68Bu;
        h ^= h >> 16;
        return h;
    }
    // The low byte, never 0; the group comes from the high bits.
    static uint8_t TagOf(uint32_t mixed) {
        const auto tag = static_cast<uint8_t>(mixed);
        return tag != 0 ? tag : 1;
    }
    std::size_t Home(uint32_t mixed) const {
        return static_cast<std::size_t>((uint64_t{mixed} * m_count) >> 32);
    }
    // Groups for `room` positions at four fifths full, and one more.
    static std::size_t GroupsFor(std::size_t room) { return room * 5 / (std::size_t{4} * SLOTS) + 1; }
    // More groups, up to an eighth more, where that fills its last huge
    // page: a page fault costs more than the table's writes to the page.
    static std::size_t WholeHugePages(std::size_t groups) {
        const std::size_t bytes = groups * sizeof(Group);
        const std::size_t whole =
            (bytes + platform::HUGE_PAGE - 1) / platform::HUGE_PAGE * platform::HUGE_PAGE;
        return whole - bytes <= bytes / 8 ? whole / sizeof(Group) : groups;
    }
    // At most nine tenths of the slots are taken, so that some group has room
    // and a lookup ends.
    std::size_t Limit() const { return m_count * SLOTS * 9 / 10; }

    // Empty groups. A table of megabytes is looked up at random: huge pages
    // for as many whole ones as it fills, so that a lookup rarely misses in
    // the page tables too, and none partly used. A large one comes zeroed
    // from the system, so that the edit that starts a growth does not write
    // the zeros of the whole new table itself.
    using GroupBlock = std::unique_ptr<Group, platform::FreeGrownBlock>;
    static GroupBlock ZeroGroups(std::size_t count) {
        const std::size_t bytes = count * sizeof(Group);
        const std::size_t align = bytes >= platform::HUGE_PAGE ? platform::HUGE_PAGE : alignof(Group);
        return GroupBlock(static_cast<Group *>(platform::AllocZeroed(bytes, align)),
                          platform::FreeGrownBlock{bytes, align});
    }
    void Allocate(std::size_t count) {
        m_groups = ZeroGroups(count);
        m_count = count;
    }

    // Bit i set for each slot i whose tag is `tag`: one compare of the
    // sixteen bytes with SSE2, else eight bytes at a time in a word.
    static uint32_t Hits(const Group &group, uint8_t tag) {
#ifdef __SSE2__
        const __m128i tags = _mm_load_si128(reinterpret_cast<const __m128i *>(group.tags));
        const auto bits = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(tags, _mm_set1_epi8(static_cast<char>(tag)))));
        return bits & SLOT_BITS;
#else
        const uint64_t wanted = ONES * tag;
        return (Gather(ZeroBytes(TagWord(group, 0) ^ wanted)) | Gather(ZeroBytes(TagWord(group, 1) ^ wanted))
                                                                    << 8) &
               SLOT_BITS;
#endif
    }
#ifndef __SSE2__
    // Eight tags as a word whose byte i (from the low end) is tag 8*half+i.
    static uint64_t TagWord(const Group &group, int half) {
        uint64_t w;
        std::memcpy(&w, group.tags + 8 * half, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap64(w);
#endif
        return w;
    }
    // The high bit of each byte of w that is zero, and no other bit.
    static uint64_t ZeroBytes(uint64_t w) {
        const uint64_t low7 = ~HIGHS;
        return ~(((w & low7) + low7) | w | low7);
    }
    // The high bits of the eight bytes as the low eight bits.
    static uint32_t Gather(uint64_t highBits) {
        return static_cast<uint32_t>(((highBits >> 7) * 0x0102040810204080ull) >> 56);
    }
#endif

    // Into the slot of its hash when one has it, else into the first free
    // slot. May throw before it changes anything.
    // mixed is Mix(hash).
    template <class HashOf>
    void Put(uint32_t hash, uint32_t mixed, uint32_t pos, HashOf &&hashOf) {
        if (uint32_t *held = SlotIn(m_groups.get(), m_count, hash, mixed, hashOf))
            Repeat(*held, pos);
        else
            Place(TagOf(mixed), mixed, pos);
    }

    static std::size_t HomeIn(uint32_t mixed, std::size_t count) {
        return static_cast<std::size_t>((uint64_t{mixed} * count) >> 32);
    }
    uint32_t FirstOf(uint32_t held) const { return held & REPEATED ? m_repeats[held & ~REPEATED].pos : held; }

    // The slot of hash among groups (count of them), or null; hashOf tells
    // the hash of the position a slot holds first.
    template <class HashOf>
    uint32_t *SlotIn(Group *groups, std::size_t count, uint32_t hash, uint32_t mixed, HashOf &&hashOf) const {
        const uint8_t tag = TagOf(mixed);
        for (std::size_t g = HomeIn(mixed, count);;) {
            Group &group = groups[g];
            for (uint32_t hits = Hits(group, tag); hits != 0; hits &= hits - 1) {
                uint32_t &held = group.pos[__builtin_ctz(hits)];
                uint32_t other = 0;
                if (hashOf(FirstOf(held), &other) && other == hash) return &held;
            }
            if (group.tags[COUNT_AT] < SLOTS) return nullptr;
            if (++g == count) g = 0;
        }
    }

    // A new slot holding `held` in the first group with room from its home.
    void Place(uint8_t tag, uint32_t mixed, uint32_t held) noexcept {
        std::size_t g = Home(mixed);
        while (m_groups.get()[g].tags[COUNT_AT] == SLOTS)
            if (++g == m_count) g = 0;
        Group &group = m_groups.get()[g];
        const uint8_t slot = group.tags[COUNT_AT]++;
        group.tags[slot] = tag;
        group.pos[slot] = held;
        ++m_linked;
    }

    // FirstMatch through the table being moved from.
    template <class Matches>
    std::optional<uint32_t> OldMatch(uint32_t mixed, Matches &&matches) const {
        const uint8_t tag = TagOf(mixed);
        for (std::size_t g = HomeIn(mixed, m_oldCount);;) {
            const Group &group = m_old.get()[g];
            for (uint32_t hits = Hits(group, tag); hits != 0; hits &= hits - 1) {
                const uint32_t pos = group.pos[__builtin_ctz(hits)];
                if ((pos & REPEATED) == 0) {
                    if (matches(pos)) return pos;
                    continue;
                }
                for (uint32_t r = pos & ~REPEATED; r != NONE; r = m_repeats[r].next)
                    if (matches(m_repeats[r].pos)) return m_repeats[r].pos;
            }
            if (group.tags[COUNT_AT] < SLOTS) return std::nullopt;
            if (++g == m_oldCount) g = 0;
        }
    }

    // The full table becomes the old one, moved into one of twice the room
    // from position 0 up to `end` (the positions it holds). The pace:
    // so many positions an append that the old table is empty before half
    // the new one's room for appends is taken, and no fewer than MIN_PACE.
    void StartGrowth(uint32_t end) {
        GroupBlock full = std::move(m_groups);
        const std::size_t count = m_count, linked = m_linked;
        const std::size_t groups = GroupsFor(2 * (linked + 1));
        if (m_ready && m_readyCount == groups) {
            m_groups = std::move(m_ready);
            m_count = groups;
        } else {
            m_ready.reset();
            try {
                Allocate(groups);
            } catch (...) {
                m_groups = std::move(full);
                m_count = count;
                throw;
            }
        }
        m_readyCount = m_readyFrom = m_readyTouched = 0;
        m_old = std::move(full);
        m_oldCount = count;
        m_oldLeft = linked;
        m_linked = 0;
        m_next = 0;
        m_end = end;
        const std::size_t room = Limit() > linked ? Limit() - linked : 1;
        m_pace = std::max<std::size_t>(MIN_PACE, (2 * std::size_t{end} + room - 1) / room);
    }

    // The table the next growth moves into, made ready over the appends
    // before it, from the last READY_SHARE of them (or from the first append
    // after a build, when it left less room than that): a large one's pages
    // are zero until first touched, and the kernel's first touch of each (of
    // a huge page, 2 MiB zeroed) would otherwise all fall on the first
    // appends of the growth, which place positions all over it. Each append
    // touches its share of the pages, so that all are touched when the
    // growth starts. Without memory for it, nothing is made ready:
    // StartGrowth tries again.
    void MakeReady() noexcept {
        const std::size_t limit = Limit(), taken = m_linked + m_oldLeft;
        if (!m_ready) {
            if (taken + limit / READY_SHARE < limit) return;
            const std::size_t groups = GroupsFor(2 * (limit + 1));
            if (groups * sizeof(Group) < platform::MAPPED_FROM) return;  // written zero when allocated
            try {
                m_ready = ZeroGroups(groups);
            } catch (...) {
                return;
            }
            m_readyCount = groups;
            m_readyFrom = taken;
            m_readyTouched = 0;
        }
        if (taken < m_readyFrom) return;
        const std::size_t bytes = m_readyCount * sizeof(Group);
        const std::size_t span = limit > m_readyFrom ? limit - m_readyFrom : 1;
        const std::size_t due = std::min(bytes, bytes / span * (taken + 1 - m_readyFrom));
        auto *at = reinterpret_cast<volatile char *>(m_ready.get());
        for (; m_readyTouched < due; m_readyTouched += TOUCH) at[m_readyTouched] = 0;
    }

    // Moves the slots of up to `positions` positions on, in batches whose
    // groups, old and new, were asked for while the batch before was moved
    // (the last batch asked for waits in m_ahead for the next append).
    template <class HashOf>
    void Migrate(std::size_t positions, HashOf &&hashOf) noexcept {
        do {
            Pending next[BATCH];
            const unsigned nextCount = Fetch(next, positions, hashOf);
            for (unsigned i = 0; i < m_aheadCount; ++i) MoveSlot(m_ahead[i]);
            std::copy(next, next + nextCount, m_ahead);
            m_aheadCount = nextCount;
        } while (positions != 0 && m_aheadCount != 0);
        if (m_next == m_end && m_aheadCount == 0) {
            m_old.reset();
            m_oldCount = m_oldLeft = 0;
        }
    }

    // The next positions to move, up to BATCH of them with a hash, their
    // groups asked for.
    template <class HashOf>
    unsigned Fetch(Pending *batch, std::size_t &positions, HashOf &&hashOf) noexcept {
        unsigned n = 0;
        uint32_t hash = 0;
        for (; n < BATCH && positions != 0 && m_next < m_end; --positions, ++m_next) {
            if (!hashOf(m_next, &hash)) continue;
            const uint32_t mixed = Mix(hash);
            __builtin_prefetch(&m_old.get()[HomeIn(mixed, m_oldCount)], 0);
            __builtin_prefetch(&m_groups.get()[Home(mixed)], 1);
            batch[n++] = Pending{hash, mixed, m_next, Home(mixed)};
        }
        return n;
    }

    // The slot whose first position is p.pos, from the old table to the new
    // one; none when p.pos is a later position of its hash (its slot moved
    // with the first).
    void MoveSlot(const Pending &p) noexcept {
        const uint8_t tag = TagOf(p.mixed);
        for (std::size_t g = HomeIn(p.mixed, m_oldCount);;) {
            Group &group = m_old.get()[g];
            for (uint32_t hits = Hits(group, tag); hits != 0; hits &= hits - 1) {
                const unsigned slot = __builtin_ctz(hits);
                if (FirstOf(group.pos[slot]) != p.pos) continue;
                Place(tag, p.mixed, group.pos[slot]);
                --m_oldLeft;
                return;
            }
            if (group.tags[COUNT_AT] < SLOTS) return;
            if (++g == m_oldCount) g = 0;
        }
    }

    // pos behind the positions of the slot `held`.
    void Repeat(uint32_t &held, uint32_t pos) {
        Grow(m_repeats, 2);
        if ((held & REPEATED) == 0) {
            m_repeats.push_back(Repeated{held, NONE, 0});
            const auto head = static_cast<uint32_t>(m_repeats.size() - 1);
            m_repeats[head].last = head;
            held = head | REPEATED;
        }
        Repeated &head = m_repeats[held & ~REPEATED];
        m_repeats.push_back(Repeated{pos, NONE, 0});
        const auto added = static_cast<uint32_t>(m_repeats.size() - 1);
        m_repeats[head.last].next = added;
        head.last = added;
    }

    // A slot's position with REPEATED is the number of the first entry of
    // the list of its hash's positions in m_repeats.
    static constexpr uint32_t REPEATED = 1u << 31, NONE = UINT32_MAX;
    struct Repeated {
        uint32_t pos, next;
        uint32_t last;  // in the list's first entry: its last one
    };

    GroupBlock m_groups;
    std::size_t m_count = 0;   // groups
    std::size_t m_linked = 0;  // slots taken
    // While growing: the table moved from, its groups and the slots it has
    // not moved yet; the next position to move and the end of them;
    // positions moved an append (64 of them cost about what one build of
    // the table costs a position, all told, where fewer spread the same work
    // thinner at a higher total).
    static constexpr std::size_t MIN_PACE = 64;
    static constexpr unsigned BATCH = 8;
    GroupBlock m_old;
    std::size_t m_oldCount = 0, m_oldLeft = 0;
    uint32_t m_next = 0, m_end = 0;
    std::size_t m_pace = MIN_PACE;
    Pending m_ahead[BATCH] = {};
    unsigned m_aheadCount = 0;
    // The table MakeReady prepares, its groups, the slots taken when it was
    // made and the bytes of it touched (a write of the zero it holds every
    // TOUCH bytes, a page).
    static constexpr std::size_t READY_SHARE = 8, TOUCH = 4096;
    GroupBlock m_ready;
    std::size_t m_readyCount = 0, m_readyFrom = 0, m_readyTouched = 0;  // m_readyFrom: slots taken then
    std::vector<Repeated> m_repeats;

public:
    // Fills the table one position at a time, in ascending order, for a
    // loop that has the hashes at hand (Build; a load as it meets its
    // sections). Each position goes in `Ahead` positions after its hash is
    // given and its group fetched, so that the writes at random do not wait
    // on memory one by one; they go in in the order they came. hashOf is
    // Build's, for the positions given so far. Add and Finish are false,
    // and the table is left empty, when the table would be fuller than its
    // limit or, by the time a multiple of 1,024 positions is added, holds
    // more than maxRepeats repeats of a hash; call no more then. The table
    // is whole once Finish is true.
    template <unsigned Ahead>
    class Filler {
    public:
        // Empty groups for about `room` positions. May throw.
        Filler(PositionTable &table, std::size_t room, std::size_t maxRepeats = SIZE_MAX)
            : m_table(table), m_maxRepeats(maxRepeats) {
            table.Clear();
            table.Allocate(WholeHugePages(GroupsFor(room)));
            m_limit = table.Limit();
        }
        // May throw; the table is then left as it is, for its owner to drop.
        template <class HashOf>
        [[gnu::always_inline]] bool Add(uint32_t hash, uint32_t pos, HashOf &&hashOf) {
            const uint32_t mixed = Mix(hash);
            const Pending p{hash, mixed, pos, m_table.Home(mixed)};
            __builtin_prefetch(&m_table.m_groups.get()[p.home], 1);
            if (m_held < Ahead) {
                m_ahead[m_held++] = p;
                return true;
            }
            if ((pos & 1023) == 0 && m_table.m_repeats.size() > m_maxRepeats) {
                m_table.Clear();
                return false;
            }
            const unsigned at = Ahead == 1 ? 0 : m_next;
            const bool ok = Put(m_ahead[at], hashOf);
            m_ahead[at] = p;
            if (Ahead != 1) m_next = (m_next + 1) % Ahead;
            return ok;
        }
        template <class HashOf>
        bool Finish(HashOf &&hashOf) {
            for (unsigned i = 0; i < m_held; ++i)
                if (!Put(m_ahead[(m_next + i) % m_held], hashOf)) return false;
            m_held = 0;
            return true;
        }

    private:
        template <class HashOf>
        bool Put(const Pending &p, HashOf &&hashOf) {
            if (m_table.m_linked + 1 > m_limit) {
                m_table.Clear();
                return false;
            }
            // As a rule the hash's group has room and no slot of its tag:
            // then the slot is the next one there, as PositionTable::Put
            // would find.
            Group &group = m_table.m_groups.get()[p.home];
            const uint8_t tag = TagOf(p.mixed), taken = group.tags[COUNT_AT];
            if (taken < SLOTS && Hits(group, tag) == 0) {
                group.tags[taken] = tag;
                group.pos[taken] = p.pos;
                group.tags[COUNT_AT] = static_cast<uint8_t>(taken + 1);
                ++m_table.m_linked;
                return true;
            }
            PutElsewhere(p, hashOf);
            return true;
        }
        template <class HashOf>
        [[gnu::noinline]] void PutElsewhere(const Pending &p, HashOf &&hashOf) {
            m_table.Put(p.hash, p.mixed, p.pos, hashOf);
        }

        PositionTable &m_table;
        std::size_t m_limit = 0, m_maxRepeats;
        Pending m_ahead[Ahead];
        unsigned m_held = 0, m_next = 0;
    };
};

}  // namespace velt
