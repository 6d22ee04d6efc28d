// The loader's block classifier: 64 bytes at a time become one bit a byte
// for each byte the line rules look for (LF, "[", "=", ";", the blank, and
// the bytes from 0x80 up), so that a line's end and its first delimiters
// are found with a shift and a count of trailing zeros instead of a branch
// a byte. SSE2 only (every x86-64); other targets keep the byte scans.
#pragma once

#if defined(__SSE2__) && !defined(VELTPLG_PORTABLE_SCAN)
#define VELTPLG_BLOCK_SCAN 1

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velt::linescan {

// The masks of a run of consecutive 64-byte blocks (a chunk). Bit i of
// word w stands for the byte at base + 64 w + i. One word more than the
// blocks, so that a line's window may always read the word after its own
// (bits past the chunk are never taken: every use masks them off).
struct Chunk {
    static constexpr int BLOCKS = 64;  // 4 KiB of data, 2.6 KiB of masks
    std::size_t base = 0;              // offset of the first block in the data
    int blocks = 0;
    uint64_t lf[BLOCKS + 1] = {}, open[BLOCKS + 1] = {}, eq[BLOCKS + 1] = {}, semi[BLOCKS + 1] = {},
             blank[BLOCKS + 1] = {}, high[BLOCKS + 1] = {};
};

inline uint64_t Bits(__m128i a, __m128i b, __m128i c, __m128i d, __m128i v) {
    const auto m = [v](__m128i x) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v)))); };
    return m(a) | m(b) << 16 | m(c) << 32 | m(d) << 48;
}

// Classifies the blocks of data[base, base + 64 * BLOCKS), as far as size
// goes; a last partial block reads as if zero-filled (a zero byte is none of
// the classified bytes), and nothing at or past size is read. withHigh: the
// bytes from 0x80 up too (double-byte code pages).
inline void Classify(const unsigned char *data, std::size_t size, std::size_t base, bool withHigh, Chunk &c) {
    const __m128i vLf = _mm_set1_epi8('\n'), vOpen = _mm_set1_epi8('['), vEq = _mm_set1_epi8('='),
                  vSemi = _mm_set1_epi8(';'), vBlank = _mm_set1_epi8(' ');
    c.base = base;
    const std::size_t bytes = size - base < std::size_t{64} * Chunk::BLOCKS ? size - base : std::size_t{64} * Chunk::BLOCKS;
    c.blocks = static_cast<int>((bytes + 63) / 64);
    for (int w = 0; w < c.blocks; ++w) {
        const unsigned char *p = data + base + std::size_t{64} * static_cast<std::size_t>(w);
        alignas(16) unsigned char tail[64];
        if (static_cast<std::size_t>(data + size - p) < 64) {
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, p, static_cast<std::size_t>(data + size - p));
            p = tail;
        }
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                      b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)),
                      d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32)),
                      e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48));
        c.lf[w] = Bits(a, b, d, e, vLf);
        c.open[w] = Bits(a, b, d, e, vOpen);
        c.eq[w] = Bits(a, b, d, e, vEq);
        c.semi[w] = Bits(a, b, d, e, vSemi);
        c.blank[w] = Bits(a, b, d, e, vBlank);
        if (withHigh) {
            const auto m = [](__m128i x) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(x))); };
            c.high[w] = m(a) | m(b) << 16 | m(d) << 32 | m(e) << 48;
        }
    }
    // The word after the last block reads as empty.
    const int w = c.blocks;
    c.lf[w] = c.open[w] = c.eq[w] = c.semi[w] = c.blank[w] = c.high[w] = 0;
}

// The bits of a mask from the byte at chunk offset r on (r below 64 *
// blocks): bit 0 is the byte at r, and the first WINDOW bits are valid. One
// unaligned load at the byte that holds bit r, and a shift by less than 8
// that is the same for every mask of a line (little-endian: x86 only).
constexpr unsigned WINDOW = 56;
constexpr uint64_t IN_WINDOW = (uint64_t{1} << WINDOW) - 1;
inline uint64_t Window(const uint64_t *m, std::size_t r) {
    uint64_t x;
    std::memcpy(&x, reinterpret_cast<const unsigned char *>(m) + (r >> 3), sizeof x);
    return x >> (r & 7);
}

}  // namespace velt::linescan

#endif
