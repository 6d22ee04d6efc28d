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
// each repeat of a hash; a table that an edit fills to nine tenths is built
// anew at twice the size, through the same hashOf as its first build.
// Positions are below 2^31 (a document's lists are shorter).
#pragma once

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
#include "platform/LargeBlocks.h"

namespace velt {

class PositionTable {
public:
    bool Built() const { return m_count != 0; }
    void Clear() noexcept {
        m_groups.reset();
        m_count = 0;
        m_linked = 0;
        m_repeats.clear();
        m_repeats.shrink_to_fit();
    }

    // Positions 0..count-1; hashOf(pos, &hash) is false for a position that
    // belongs to no table. About `hashed` of them have a hash.
    template <class HashOf>
    void Build(uint32_t count, HashOf &&hashOf, std::size_t hashed) {
        for (std::size_t room = hashed;; room = 2 * room + 16) {
            Clear();
            Allocate(GroupsFor(room));
            const std::size_t limit = Limit();
            // Each position goes in AHEAD positions after its hash is taken
            // and its group fetched, so that the writes at random do not
            // wait on memory one by one; they go in in the same order.
            Pending ahead[AHEAD];
            unsigned held = 0, next = 0;
            uint32_t hash = 0;
            bool full = false;
            auto put = [&](const Pending &p) {
                if (m_linked + 1 > limit)
                    full = true;
                else
                    Put(p.hash, p.mixed, p.pos, hashOf);
            };
            for (uint32_t pos = 0; pos < count && !full; ++pos) {
                if (!hashOf(pos, &hash)) continue;
                const Pending p{hash, Mix(hash), pos};
                __builtin_prefetch(&m_groups.get()[Home(p.mixed)], 1);
                if (held < AHEAD) {
                    ahead[held++] = p;
                    continue;
                }
                put(ahead[next]);
                ahead[next] = p;
                next = (next + 1) % AHEAD;
            }
            for (unsigned i = 0; i < held && !full; ++i) put(ahead[(next + i) % held]);
            if (!full) return;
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

    // The same for an owner that keeps a word for each slot beside the
    // table (slot number group * SlotsPerGroup() + slot, as ForEachSlot gives them):
    // ahead(group) before a group is read, matches(pos, slot) for each
    // candidate, with the number of the slot it was found through.
    template <class Ahead, class Matches>
    std::optional<uint32_t> FirstMatchAt(uint32_t hash, Ahead &&ahead, Matches &&matches) const {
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
    // limit is built anew at twice the size. May throw; then the table is
    // left empty, for its owner to drop.
    template <class HashOf>
    void Append(uint32_t hash, uint32_t pos, HashOf &&hashOf) {
        if (m_linked + 1 > Limit()) {
            Build(pos + 1, hashOf, 2 * (m_linked + 1));
            return;
        }
        Put(hash, Mix(hash), pos, hashOf);
    }

private:
    static constexpr unsigned SLOTS = 12;
    static constexpr unsigned AHEAD = 8;
    struct Pending {
        uint32_t hash, mixed, pos;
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
    // At most nine tenths of the slots are taken, so that some group has room
    // and a lookup ends.
    std::size_t Limit() const { return m_count * SLOTS * 9 / 10; }

    // Empty groups. A table of megabytes is looked up at random: huge pages
    // for as many whole ones as it fills, so that a lookup rarely misses in
    // the page tables too, and none partly used.
    void Allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(Group);
        const std::size_t align = bytes >= platform::HUGE_PAGE ? platform::HUGE_PAGE : alignof(Group);
        auto *groups = static_cast<Group *>(
            platform::AllocBlock(bytes, align, bytes / platform::HUGE_PAGE * platform::HUGE_PAGE));
        std::memset(static_cast<void *>(groups), 0, bytes);
        m_groups = std::unique_ptr<Group, platform::FreeBlock>(groups, platform::FreeBlock{align});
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

    // Into the slot of its hash when one has it (hashOf tells the hash of
    // the position a slot holds first), else into the first free slot. May
    // throw before it changes anything.
    // mixed is Mix(hash).
    template <class HashOf>
    void Put(uint32_t hash, uint32_t mixed, uint32_t pos, HashOf &&hashOf) {
        const uint8_t tag = TagOf(mixed);
        std::size_t g = Home(mixed);
        for (;;) {
            Group &group = m_groups.get()[g];
            for (uint32_t hits = Hits(group, tag); hits != 0; hits &= hits - 1) {
                uint32_t &held = group.pos[__builtin_ctz(hits)];
                uint32_t first = held & REPEATED ? m_repeats[held & ~REPEATED].pos : held, other = 0;
                if (hashOf(first, &other) && other == hash) {
                    Repeat(held, pos);
                    return;
                }
            }
            if (group.tags[COUNT_AT] < SLOTS) break;
            if (++g == m_count) g = 0;
        }
        Group &group = m_groups.get()[g];
        const uint8_t slot = group.tags[COUNT_AT]++;
        group.tags[slot] = tag;
        group.pos[slot] = pos;
        ++m_linked;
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

    std::unique_ptr<Group, platform::FreeBlock> m_groups;
    std::size_t m_count = 0;   // groups
    std::size_t m_linked = 0;  // slots taken
    std::vector<Repeated> m_repeats;
};

}  // namespace velt
