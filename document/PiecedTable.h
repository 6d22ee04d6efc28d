// A PositionTable in pieces: each position has a tag, a byte its owner
// gives it (records equal in what the table's lookups compare share one),
// and each piece holds the positions of one sixteenth of the tags. A piece
// is built on the first lookup that needs it: the first read after a load
// of hundreds of thousands of sections pays for one piece, not the whole
// table, and the rest are built as lookups reach them. A piece answers as
// the whole table would: every position a lookup may match is in the
// piece of its tag, in ascending order.
//
// The load keeps the piece of every section's tag (four bits, Tags), so
// that a piece's build finds its own positions in a pass over them and
// takes the hashes of those only, each fetched ahead. Below PIECES_FROM
// positions (as counted when the first lookup comes), or without the
// pieces kept, the table is one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include "document/PositionTable.h"

namespace velt {

class PiecedTable {
public:
    // From this many positions on, PIECES pieces.
    static constexpr std::size_t PIECES_FROM = 65536;

    // The piece of each of positions 0..Size()-1, from its tag: four bits,
    // two positions to a byte.
    class Tags {
    public:
        std::size_t Size() const { return m_size; }
        bool Empty() const { return m_size == 0; }
        // Room for n positions in all. May throw.
        void Reserve(std::size_t n) { m_bytes.reserve((n + 1) / 2); }
        // No room left that Reserve made.
        bool Full() const { return m_size == 2 * m_bytes.capacity(); }
        // May throw where it has no room.
        void Push(uint8_t tag) {
            if (m_size % 2 == 0)
                m_bytes.push_back(static_cast<uint8_t>(tag >> 4));
            else
                m_bytes.back() = static_cast<uint8_t>(m_bytes.back() | (tag & 0xF0));
            ++m_size;
        }
        unsigned PieceAt(std::size_t pos) const { return (m_bytes[pos / 2] >> (pos % 2 * 4)) & 0x0F; }
        void Clear() noexcept {
            m_bytes.clear();
            m_bytes.shrink_to_fit();
            m_size = 0;
        }

    private:
        friend class PiecedTable;
        std::vector<uint8_t> m_bytes;
        std::size_t m_size = 0;
    };

    bool Empty() const { return m_pieces.empty(); }
    // Every piece built: the tags are no longer needed.
    bool Whole() const { return !m_pieces.empty() && m_built == m_pieces.size(); }
    void Clear() noexcept {
        m_pieces.clear();
        m_pieces.shrink_to_fit();
        m_built = 0;
    }

    // The piece of `tag`, built from the positions 0..count-1 when it is not
    // yet; null when the memory for it cannot be had, and the caller scans.
    // hashOf is as for PositionTable::Build, tagOf(pos) gives a position's
    // tag (for those without a piece kept, at least), and tags the pieces
    // of the first positions. fetch(pos, true) is called well before
    // hashOf(pos) for a position of the piece among those, fetch(pos,
    // false) a few positions before it. The first call sets the count of
    // pieces.
    template <class HashOf, class TagOf, class Fetch>
    const PositionTable *For(uint8_t tag, uint32_t count, HashOf &&hashOf, TagOf &&tagOf, Fetch &&fetch,
                             const Tags &tags) noexcept {
        try {
            if (m_pieces.empty()) m_pieces.resize(!tags.Empty() && count >= PIECES_FROM ? PIECES : 1);
        } catch (...) {
            return nullptr;
        }
        const unsigned piece = PieceOf(tag);
        PositionTable &table = m_pieces[piece];
        if (table.Built()) return &table;
        try {
            if (m_pieces.size() == 1)
                table.Build(count, hashOf, count);
            else
                BuildPiece(piece, count, hashOf, tagOf, fetch, tags);
        } catch (...) {
            table.Clear();
            return nullptr;
        }
        ++m_built;
        return &table;
    }

    // pos, greater than every position held, with its tag and hash, into
    // its piece where that is built (one built later takes it from hashOf).
    // May throw, and the owner clears the table then.
    template <class HashOf, class TagOf>
    void Append(uint8_t tag, uint32_t hash, uint32_t pos, HashOf &&hashOf, TagOf &&tagOf) {
        if (m_pieces.empty()) return;
        const unsigned piece = PieceOf(tag);
        PositionTable &table = m_pieces[piece];
        if (table.Built()) table.Append(hash, pos, Within(piece, hashOf, tagOf));
    }

private:
    static constexpr unsigned PIECES = 16;
    // Positions of a piece between the fetches of a position and its hash.
    static constexpr std::size_t RECORD_AHEAD = 48, NAME_AHEAD = 20;

    unsigned PieceOf(uint8_t tag) const { return m_pieces.size() == 1 ? 0 : tag >> 4; }
    // hashOf for the positions of one piece only (a table of one piece
    // needs no tag).
    template <class HashOf, class TagOf>
    auto Within(unsigned piece, HashOf &hashOf, TagOf &tagOf) const {
        return [this, piece, &hashOf, &tagOf](uint32_t pos, uint32_t *hash) {
            return (m_pieces.size() == 1 || PieceOf(tagOf(pos)) == piece) && hashOf(pos, hash);
        };
    }

    // The positions of one piece among the first `tagged`, in ascending
    // order, found 32 at a time: a block's even positions are the low
    // halves of its sixteen bytes, the odd ones the high halves.
    class Scan {
    public:
        static constexpr uint32_t NONE = UINT32_MAX;
        Scan(const Tags &tags, uint32_t tagged, unsigned piece)
            : m_tags(tags), m_tagged(tagged), m_piece(piece) {}
        // The next position of the piece, or NONE.
        uint32_t Next() {
            while (m_bits == 0) {
                if (m_block >= m_tagged) return NONE;
                m_at = m_block;
                m_bits = Block(m_block);
                m_block += 32;
            }
            const auto bit = static_cast<unsigned>(__builtin_ctz(m_bits));
            m_bits &= m_bits - 1;
            return m_at + bit;
        }
        // How many there are.
        std::size_t Count() const {
            std::size_t n = 0;
            for (uint32_t block = 0; block < m_tagged; block += 32)
                n += static_cast<std::size_t>(__builtin_popcount(Block(block)));
            return n;
        }

    private:
        // Bit i for position block + i of the piece (block a multiple of 32).
        uint32_t Block(uint32_t block) const {
            const uint32_t in = m_tagged - block < 32 ? m_tagged - block : 32;
            uint32_t bits = 0;
#ifdef __SSE2__
            if (in == 32) {
                const __m128i halves = _mm_set1_epi8(0x0F),
                              wanted = _mm_set1_epi8(static_cast<char>(m_piece));
                const __m128i t =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_tags.m_bytes.data() + block / 2));
                const auto even = static_cast<uint32_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(t, halves), wanted)));
                const auto odd = static_cast<uint32_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(_mm_srli_epi16(t, 4), halves), wanted)));
                return Spread(even) | Spread(odd) << 1;
            }
#endif
            for (uint32_t i = 0; i < in; ++i)
                if (m_tags.PieceAt(block + i) == m_piece) bits |= 1u << i;
            return bits;
        }
        // The 16 bits of x at the even places of 32.
        static uint32_t Spread(uint32_t x) {
            x = (x | x << 8) & 0x00FF00FFu;
            x = (x | x << 4) & 0x0F0F0F0Fu;
            x = (x | x << 2) & 0x33333333u;
            return (x | x << 1) & 0x55555555u;
        }

        const Tags &m_tags;
        const uint32_t m_tagged;
        const unsigned m_piece;
        uint32_t m_block = 0, m_at = 0, m_bits = 0;
    };

    template <class HashOf, class TagOf, class Fetch>
    void BuildPiece(unsigned piece, uint32_t count, HashOf &hashOf, TagOf &tagOf, Fetch &fetch,
                    const Tags &tags) {
        const auto tagged = static_cast<uint32_t>(tags.Size() < count ? tags.Size() : count);
        PositionTable &table = m_pieces[piece];
        auto within = Within(piece, hashOf, tagOf);
        // Room for its own positions and its share of the later ones (edits'
        // sections without a tag kept); a piece that needs more is built
        // again in twice the room.
        const std::size_t own = Scan(tags, tagged, piece).Count();
        for (std::size_t room = own + (count - tagged) / PIECES + 16;; room = 2 * room + 16) {
            PositionTable::Filler<8> fill(table, room);
            bool ok = true;
            uint32_t hash = 0;
            // The next RECORD_AHEAD positions: each one's record is fetched
            // as it comes in, its name NAME_AHEAD positions before its hash.
            Scan scan(tags, tagged, piece);
            uint32_t ahead[RECORD_AHEAD];
            std::size_t first = 0, held = 0;
            auto take = [&] {
                const uint32_t pos = scan.Next();
                if (pos == Scan::NONE) return false;
                fetch(pos, true);
                ahead[(first + held++) % RECORD_AHEAD] = pos;
                return true;
            };
            while (held < RECORD_AHEAD && take()) {
            }
            for (std::size_t i = 0; i < held && i < NAME_AHEAD; ++i) fetch(ahead[i], false);
            while (held != 0 && ok) {
                const uint32_t pos = ahead[first];
                first = (first + 1) % RECORD_AHEAD;
                --held;
                if (held >= NAME_AHEAD) fetch(ahead[(first + NAME_AHEAD - 1) % RECORD_AHEAD], false);
                take();
                if (hashOf(pos, &hash)) ok = fill.Add(hash, pos, within);
            }
            for (uint32_t later = tagged; later < count && ok; ++later)
                if (within(later, &hash)) ok = fill.Add(hash, later, within);
            if (ok && fill.Finish(within)) return;
        }
    }

    std::vector<PositionTable> m_pieces;  // none until the first lookup
    std::size_t m_built = 0;              // of them
};

}  // namespace velt
