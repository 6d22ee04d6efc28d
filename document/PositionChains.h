// Positions of records grouped by a 32-bit hash of a name: the index behind
// the lookups. The hashes fall into buckets, each a chain of positions in
// ascending order. A bucket holds every record whose hash falls in it
// (other names' too), so a lookup that walks it and compares each candidate
// as the plain scan would finds the same first match. It costs four bytes a
// bucket (one bucket a position when built, not rounded up to a power of
// two: a hash's bucket is its mixed value scaled to the count) and four a
// position; the buckets' tails, which only appending needs, are made on the
// first append.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velt {

class PositionChains {
public:
    static constexpr uint32_t CHAIN_END = UINT32_MAX;

    bool Built() const { return !m_heads.empty(); }
    void Clear() noexcept {
        m_heads.clear();
        m_heads.shrink_to_fit();
        m_next.clear();
        m_next.shrink_to_fit();
        m_tails.clear();
        m_tails.shrink_to_fit();
        m_linked = 0;
    }

    // Positions 0..count-1; hashOf(pos, &hash) is false for a position that
    // belongs to no chain. About `hashed` of them have a hash: one bucket
    // each.
    template <class HashOf>
    void Build(uint32_t count, HashOf &&hashOf, std::size_t hashed) {
        Clear();
        m_heads.assign(std::max<std::size_t>(hashed, 16), CHAIN_END);
        m_next.assign(count, CHAIN_END);
        uint32_t hash = 0;
        // Put in front, from the last position on: every chain ascends.
        for (uint32_t pos = count; pos-- > 0;) {
            if (!hashOf(pos, &hash)) continue;
            uint32_t &head = m_heads[Bucket(hash)];
            m_next[pos] = head;
            head = pos;
            ++m_linked;
        }
    }

    // Build, or no chains at all when their memory cannot be had (the
    // plain scan answers then), with a bucket for each position or (`sparse`)
    // for two of every three. True when built.
    template <class HashOf>
    bool TryBuild(uint32_t count, HashOf &&hashOf, bool sparse = false) noexcept {
        try {
            Build(count, hashOf, sparse ? count - count / 3 : count);
            return true;
        } catch (...) {
            Clear();
            return false;
        }
    }

    // The first position of the bucket of this hash, then the next of it.
    uint32_t First(uint32_t hash) const { return m_heads[Bucket(hash)]; }
    uint32_t Next(uint32_t pos) const { return pos < m_next.size() ? m_next[pos] : CHAIN_END; }

    // Adds pos, greater than every position the chains hold, and says
    // whether they still stand. Allocates first, so that a failure (it
    // throws) leaves them as they were. Chains that have grown to twice
    // their buckets are cleared instead, for their owner to build them anew
    // at their size: the walks stay short, and the rebuilding costs each
    // append a constant share.
    bool Append(uint32_t hash, uint32_t pos) {
        if (m_linked + 1 > 2 * m_heads.size()) {
            Clear();
            return false;
        }
        if (m_tails.empty()) MakeTails();
        if (m_next.size() <= pos) m_next.resize(static_cast<std::size_t>(pos) + 1, CHAIN_END);
        const std::size_t b = Bucket(hash);
        if (m_heads[b] == CHAIN_END)
            m_heads[b] = pos;
        else
            m_next[m_tails[b]] = pos;
        m_tails[b] = pos;
        m_next[pos] = CHAIN_END;
        ++m_linked;
        return true;
    }

private:
    static uint32_t Mix(uint32_t h) {
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        return h;
    }
    std::size_t Bucket(uint32_t hash) const {
        return static_cast<std::size_t>((uint64_t{Mix(hash)} * m_heads.size()) >> 32);
    }
    void MakeTails() {
        std::vector<uint32_t> tails(m_heads.size(), CHAIN_END);
        for (std::size_t b = 0; b < m_heads.size(); ++b)
            for (uint32_t pos = m_heads[b]; pos != CHAIN_END; pos = m_next[pos]) tails[b] = pos;
        m_tails.swap(tails);
    }

    std::vector<uint32_t> m_heads;  // by bucket: the first position, or CHAIN_END
    std::vector<uint32_t> m_next;   // by position: the next in its chain, or CHAIN_END
    std::vector<uint32_t> m_tails;  // by bucket: the last position; empty until the first append
    std::size_t m_linked = 0;       // positions in the chains
};

}  // namespace velt
