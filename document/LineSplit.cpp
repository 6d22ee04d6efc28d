// The counting pass of the load, ahead of the split: bounds for the lists
// the lines go into, so that each is made once.
#include "document/LineSplit.h"
#include "platform/LoadPath.h"

#include <cstring>

#ifdef VELTPLG_SCAN_SSE2
#include <immintrin.h>
#endif

namespace velt {

namespace {

// What CountBounds' loops add up.
struct Counts {
    std::size_t brackets = 0, lineEnds = 0, empty = 0;
    const unsigned char *nulFrom = nullptr;  // the first 8 KiB or 16 bytes that hold a NUL
};

#ifdef VELTPLG_SCAN_SSE2
// CountBounds' loop 32 bytes at a time with AVX2: adds the "[" and LF bytes
// of [p, end) up to the last whole 32 bytes before the last byte, and the
// LFs followed by an LF or a CR; sets nulFrom to the start of the first 8
// KiB that holds a NUL, and returns where it stopped.
__attribute__((target("avx2"))) const unsigned char *CountWide(const unsigned char *p,
                                                               const unsigned char *end, Counts &c) {
    const __m256i open = _mm256_set1_epi8('['), lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'),
                  zero = _mm256_setzero_si256();
    while (end - p > 32) {
        __m256i cOpen = zero, cLf = zero, cEmpty = zero, nuls = zero;
        const unsigned char *from = p;
        for (int round = 0; round < 255 && end - p > 32; ++round, p += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
            const __m256i isLf = _mm256_cmpeq_epi8(x, lf);
            cOpen = _mm256_sub_epi8(cOpen, _mm256_cmpeq_epi8(x, open));
            cLf = _mm256_sub_epi8(cLf, isLf);
            cEmpty =
                _mm256_sub_epi8(cEmpty, _mm256_and_si256(isLf, _mm256_or_si256(_mm256_cmpeq_epi8(next, lf),
                                                                               _mm256_cmpeq_epi8(next, cr))));
            nuls = _mm256_or_si256(nuls, _mm256_cmpeq_epi8(x, zero));
        }
        // The sums at once: the four 64-bit sums of each, added.
        alignas(32) uint64_t parts[12];
        _mm256_store_si256(reinterpret_cast<__m256i *>(parts), _mm256_sad_epu8(cOpen, zero));
        _mm256_store_si256(reinterpret_cast<__m256i *>(parts + 4), _mm256_sad_epu8(cLf, zero));
        _mm256_store_si256(reinterpret_cast<__m256i *>(parts + 8), _mm256_sad_epu8(cEmpty, zero));
        c.brackets += static_cast<std::size_t>(parts[0] + parts[1] + parts[2] + parts[3]);
        c.lineEnds += static_cast<std::size_t>(parts[4] + parts[5] + parts[6] + parts[7]);
        c.empty += static_cast<std::size_t>(parts[8] + parts[9] + parts[10] + parts[11]);
        if (c.nulFrom == nullptr && _mm256_movemask_epi8(nuls) != 0) c.nulFrom = from;
    }
    return p;
}
#endif

// CountBounds' loops from p to the end, 16 bytes, then 8 at a time; the
// empty lines only where they are wanted (EMPTY).
template <bool EMPTY>
void CountRest(const unsigned char *p, const unsigned char *end, Counts &c) {
    constexpr uint64_t ONES = 0x0101010101010101ull, LOWS = 0x7F7F7F7F7F7F7F7Full;
    auto matches = [](uint64_t x, uint64_t v) {
        // The top bit of each byte equal to v.
        uint64_t y = x ^ (v * ONES);
        return ~(((y & LOWS) + LOWS) | y | LOWS);
    };
    auto count = [](uint64_t top) { return static_cast<std::size_t>((((top >> 7) * ONES) >> 56)); };
#ifdef VELTPLG_BLOCK_SCAN
    // Byte-wise counters (a match is -1, subtracted), summed every 255 rounds
    // before they can wrap.
    using linescan::Vec16;
    while (end - p > 16) {
        Vec16 cOpen = linescan::Zero16(), cLf = cOpen, cEmpty = cOpen, nuls = cOpen;
        const unsigned char *from = p;
        for (int round = 0; round < 255 && end - p > 16; ++round, p += 16) {
            const Vec16 x = linescan::Read16(p);
            const Vec16 isLf = linescan::Equal16(x, '\n');
            cOpen = linescan::Sub16(cOpen, linescan::Equal16(x, '['));
            cLf = linescan::Sub16(cLf, isLf);
            if constexpr (EMPTY) {
                const Vec16 next = linescan::Read16(p + 1);
                cEmpty = linescan::Sub16(
                    cEmpty, linescan::And16(isLf, linescan::Or16(linescan::Equal16(next, '\n'),
                                                                 linescan::Equal16(next, '\r'))));
            }
            nuls = linescan::Or16(nuls, linescan::Equal16(x, 0));
        }
        c.brackets += linescan::Sum16(cOpen);
        c.lineEnds += linescan::Sum16(cLf);
        if constexpr (EMPTY) c.empty += linescan::Sum16(cEmpty);
        if (c.nulFrom == nullptr && linescan::Any16(nuls)) c.nulFrom = from;
    }
#endif
    for (; end - p > 8; p += 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        const uint64_t isLf = matches(x, '\n');
        c.brackets += count(matches(x, '['));
        c.lineEnds += count(isLf);
        if constexpr (EMPTY) {
            uint64_t next;
            std::memcpy(&next, p + 1, 8);
            c.empty += count(isLf & (matches(next, '\n') | matches(next, '\r')));
        }
        if (c.nulFrom == nullptr && count(matches(x, 0)) != 0) c.nulFrom = p;
    }
    if (c.nulFrom == nullptr) c.nulFrom = p;  // the last bytes, if any
    for (; p < end; ++p) {
        c.brackets += *p == '[';
        c.lineEnds += *p == '\n';
        if constexpr (EMPTY) c.empty += *p == '\n' && p + 1 < end && (p[1] == '\n' || p[1] == '\r');
    }
}

}  // namespace

VELT_LOAD_PATH Bounds CountBounds(const char *data, int32_t length, bool blocks) {
    // Every header is a line of its own with a "[", and only an LF (or the
    // end) ends a line: the smaller count, and the leading section, bound
    // the section list; the LFs and one more bound the lines. An LF with an
    // LF or a CR behind it ends a line before an empty one, which the item
    // before it may count instead of taking an item: the arena's estimate,
    // which only data large enough for the block scan needs.
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + length;
    Counts c;
#ifdef VELTPLG_SCAN_SSE2
    if (blocks && linescan::HasAvx2()) p = CountWide(p, end, c);
#endif
    if (blocks)
        CountRest<true>(p, end, c);
    else
        CountRest<false>(p, end, c);
    const std::size_t lineEnds = c.lineEnds;
    const void *nul = std::memchr(c.nulFrom, 0, static_cast<std::size_t>(end - c.nulFrom));
    const std::size_t nulAt = nul ? static_cast<std::size_t>(static_cast<const unsigned char *>(nul) -
                                                             reinterpret_cast<const unsigned char *>(data))
                                  : static_cast<std::size_t>(length);
    return Bounds{lineEnds + 1, (c.brackets < lineEnds + 1 ? c.brackets : lineEnds + 1) + 1, nulAt, c.empty};
}

}  // namespace velt
