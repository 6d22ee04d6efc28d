// Positions of records grouped by a 32-bit hash of a name, each group a
// chain in ascending position order: the index behind the lookups. A chain
// holds every record whose name has that hash, so a lookup that walks it and
// compares each candidate as the plain scan would finds the same first match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velt {

class PositionChains {
public:
    static constexpr uint32_t CHAIN_END = UINT32_MAX;

    bool Built() const { return !m_slots.empty(); }
    void Clear() noexcept {
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_next.clear();
        m_next.shrink_to_fit();
        m_groups = 0;
    }

    // Positions 0..count-1 in order; hashOf(pos, &hash) is false for a
    // position that belongs to no chain.
    template <class HashOf>
    void Build(uint32_t count, HashOf &&hashOf) {
        Clear();
        // At most three quarters used, as Append keeps it.
        std::size_t cap = 16;
        while (cap * 3 < 4 * static_cast<std::size_t>(count)) cap *= 2;
        m_slots.assign(cap, Slot{0, CHAIN_END, CHAIN_END});
        m_next.assign(count, CHAIN_END);
        uint32_t hash = 0;
        for (uint32_t pos = 0; pos < count; ++pos)
            if (hashOf(pos, &hash)) Link(hash, pos);
    }

    // Build, or no chains at all when their memory cannot be had (the
    // plain scan answers then). True when built.
    template <class HashOf>
    bool TryBuild(uint32_t count, HashOf &&hashOf) noexcept {
        try {
            Build(count, hashOf);
            return true;
        } catch (...) {
            Clear();
            return false;
        }
    }

    // The first position whose hash is this one, then the next of it.
    uint32_t First(uint32_t hash) const {
        const Slot &s = m_slots[Probe(hash)];
        return s.head;
    }
    uint32_t Next(uint32_t pos) const { return pos < m_next.size() ? m_next[pos] : CHAIN_END; }

    // Adds pos, greater than every position the chains hold. Allocates
    // first, so that a failure leaves the chains as they were.
    void Append(uint32_t hash, uint32_t pos) {
        if ((m_groups + 1) * 4 > m_slots.size() * 3) Rehash(m_slots.size() * 2);
        if (m_next.size() <= pos) m_next.resize(static_cast<std::size_t>(pos) + 1, CHAIN_END);
        Link(hash, pos);
    }

private:
    struct Slot {
        uint32_t hash, head, tail;  // head CHAIN_END: a free slot
    };

    static uint32_t Mix(uint32_t h) {
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        return h;
    }
    // The slot of hash's group, or the free slot where it would go.
    std::size_t Probe(uint32_t hash) const {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = Mix(hash) & mask;
        while (m_slots[i].head != CHAIN_END && m_slots[i].hash != hash) i = (i + 1) & mask;
        return i;
    }
    void Link(uint32_t hash, uint32_t pos) {
        Slot &s = m_slots[Probe(hash)];
        if (s.head == CHAIN_END) {
            s = Slot{hash, pos, pos};
            ++m_groups;
        } else {
            m_next[s.tail] = pos;
            s.tail = pos;
        }
        m_next[pos] = CHAIN_END;
    }
    void Rehash(std::size_t cap) {
        std::vector<Slot> old(cap, Slot{0, CHAIN_END, CHAIN_END});
        old.swap(m_slots);
        for (const Slot &s : old)
            if (s.head != CHAIN_END) m_slots[Probe(s.hash)] = s;
    }

    std::vector<Slot> m_slots;      // a power of two, at most three quarters used
    std::vector<uint32_t> m_next;   // by position: the next in its chain, or CHAIN_END
    std::size_t m_groups = 0;
};

}  // namespace velt
