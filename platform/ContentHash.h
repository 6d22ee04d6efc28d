// A 64-bit summary of a file's bytes, so that a save can tell whether a
// file still holds what was read without keeping a copy of it (the loader
// reuses the bytes it read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velt::platform {

// Four independent lanes of 8 bytes, so that the multiplications overlap:
// a few GB/s. Not made to resist someone who crafts a collision: it tells
// an accidental change from none.
class ContentHash {
public:
    // Pieces in file order; each but the last a multiple of 32 bytes long.
    void Add(const char *p, std::size_t n) {
        m_total += n;
        for (; n >= 32; p += 32, n -= 32) Round(p);
        if (n != 0) {
            char tail[32] = {};
            std::memcpy(tail, p, n);
            Round(tail);
        }
    }
    uint64_t Value() const {
        uint64_t h = m_total * P3;
        for (uint64_t lane : m_lane) h = (h ^ Mix(lane)) * P1 + P4;
        h ^= h >> 29;
        h *= P2;
        return h ^ (h >> 32);
    }

private:
    static constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full,
                              P3 = 0x165667B19E3779F9ull, P4 = 0x85EBCA77C2B2AE63ull;
    static uint64_t Rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
    static uint64_t Mix(uint64_t v) { return Rotl(v * P2, 31) * P1; }
    void Round(const char *p) {
        for (std::size_t i = 0; i < 4; ++i) {
            uint64_t w;
            std::memcpy(&w, p + 8 * i, 8);
            m_lane[i] = Rotl(m_lane[i] + w * P2, 31) * P1;
        }
    }

    uint64_t m_lane[4] = {P1 + P2, P2, 0, 0 - P1};
    uint64_t m_total = 0;
};

}  // namespace velt::platform
