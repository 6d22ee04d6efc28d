// A PositionTable in pieces: each piece holds the positions whose hash
// falls in it, and is built on the first lookup of a hash of its own. The
// first read after a load of hundreds of thousands of sections pays for
// one piece, a sixteenth of the table; the rest are built as lookups reach
// them. Below PIECES_FROM positions (as counted when the first lookup
// comes), or without the hashes at hand, the table is one piece. A piece answers as the whole table would:
// every position of a hash is in that hash's piece, in ascending order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/PositionTable.h"

namespace velt {

class PiecedTable {
public:
    // From this many positions on, PIECES pieces.
    static constexpr std::size_t PIECES_FROM = 65536;
    bool Empty() const { return m_pieces.empty(); }
    void Clear() noexcept {
        m_pieces.clear();
        m_pieces.shrink_to_fit();
    }

    // The piece that holds hash, built from the positions 0..count-1 when
    // it is not yet (hashOf as for PositionTable::Build); null when the
    // memory for it cannot be had, and the caller scans. The first call
    // sets the pieces: one unless `stored` (hashOf reads each hash rather
    // than taking it from a name: a piece's build goes through them all).
    template <class HashOf>
    const PositionTable *For(uint32_t hash, uint32_t count, HashOf &&hashOf, bool stored) noexcept {
        try {
            if (m_pieces.empty()) m_pieces.resize(stored && count >= PIECES_FROM ? PIECES : 1);
        } catch (...) {
            return nullptr;
        }
        const unsigned piece = PieceOf(hash);
        PositionTable &table = m_pieces[piece];
        if (table.Built()) return &table;
        const std::size_t expected = count / m_pieces.size();
        if (!table.TryBuild(count, Within(piece, hashOf), expected + expected / 8 + 16)) return nullptr;
        return &table;
    }

    // pos, greater than every position held, into its hash's piece where
    // that is built (one built later takes it from hashOf). May throw, and
    // the owner clears the table then.
    template <class HashOf>
    void Append(uint32_t hash, uint32_t pos, HashOf &&hashOf) {
        if (m_pieces.empty()) return;
        const unsigned piece = PieceOf(hash);
        PositionTable &table = m_pieces[piece];
        if (table.Built()) table.Append(hash, pos, Within(piece, hashOf));
    }

private:
    static constexpr unsigned PIECES = 16;

    // From other bits than the table's own groups and tags (PositionTable
    // mixes the hash for those), so that a piece fills its groups evenly.
    unsigned PieceOf(uint32_t hash) const {
        return m_pieces.size() == 1 ? 0 : static_cast<unsigned>((hash * 0x9E3779B1u) >> 28);
    }
    // hashOf for the positions of one piece only.
    template <class HashOf>
    auto Within(unsigned piece, HashOf &hashOf) const {
        return [this, piece, &hashOf](uint32_t pos, uint32_t *hash) {
            return hashOf(pos, hash) && PieceOf(*hash) == piece;
        };
    }

    std::vector<PositionTable> m_pieces;  // none until the first lookup
};

}  // namespace velt
