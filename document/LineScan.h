// The loader's block classifier: 64 bytes at a time become one bit a byte
// for each byte the line rules look for (LF, "[", "=", ";", the blank, the
// tab, and the bytes from 0x80 up), so that a line's end and its first delimiters
// are found with a shift and a count of trailing zeros instead of a branch
// a byte. SSE2 only (every x86-64); other targets keep the byte scans.
#pragma once

#if defined(__SSE2__) && !defined(VELTPLG_PORTABLE_SCAN)
#define VELTPLG_BLOCK_SCAN 1

#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velt::linescan {

// The masks of a run of consecutive 64-byte blocks (a chunk). Bit i of
// word w stands for the byte at base + 64 w + i. One word more than the
// blocks, so that a line's window may always read the word after its own
// (bits past the chunk are never taken: every use masks them off). The
// masks are left uninitialised: Classify writes every word that is read,
// and zeroing 3.6 KiB was a tenth of loading a small file.
struct Chunk {
    static constexpr int BLOCKS = 64;  // 4 KiB of data, 3.6 KiB of masks
    std::size_t base = 0;              // offset of the first block in the data
    int blocks = 0;
    uint64_t lf[BLOCKS + 1], open[BLOCKS + 1], eq[BLOCKS + 1], semi[BLOCKS + 1], blank[BLOCKS + 1],
        tab[BLOCKS + 1], high[BLOCKS + 1];
};

inline uint64_t Bits(__m128i a, __m128i b, __m128i c, __m128i d, __m128i v) {
    const auto m = [v](__m128i x) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v)))); };
    return m(a) | m(b) << 16 | m(c) << 32 | m(d) << 48;
}

// A block's masks, from its 64 bytes.
struct BlockBits {
    uint64_t lf, open, eq, semi, blank, tab, high;
};

__attribute__((always_inline)) inline BlockBits Block16(const unsigned char *p, bool withHigh) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                  b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)),
                  c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32)),
                  d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48));
    BlockBits r;
    r.lf = Bits(a, b, c, d, _mm_set1_epi8('\n'));
    r.open = Bits(a, b, c, d, _mm_set1_epi8('['));
    r.eq = Bits(a, b, c, d, _mm_set1_epi8('='));
    r.semi = Bits(a, b, c, d, _mm_set1_epi8(';'));
    r.blank = Bits(a, b, c, d, _mm_set1_epi8(' '));
    r.tab = Bits(a, b, c, d, _mm_set1_epi8('\t'));
    r.high = 0;
    if (withHigh) {
        const auto m = [](__m128i x) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(x))); };
        r.high = m(a) | m(b) << 16 | m(c) << 32 | m(d) << 48;
    }
    return r;
}

// The same 32 bytes at a time, where the processor has AVX2 (asked once).
// The loads repeat in each call; once inlined they are one pair.
__attribute__((target("avx2"), always_inline)) inline uint64_t Bits32(const unsigned char *p, char ch) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)),
                  b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)), v = _mm256_set1_epi8(ch);
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, v)))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, v)))) << 32;
}

__attribute__((target("avx2"), always_inline)) inline BlockBits Block32(const unsigned char *p, bool withHigh) {
    BlockBits r;
    r.lf = Bits32(p, '\n');
    r.open = Bits32(p, '[');
    r.eq = Bits32(p, '=');
    r.semi = Bits32(p, ';');
    r.blank = Bits32(p, ' ');
    r.tab = Bits32(p, '\t');
    r.high = 0;
    if (withHigh) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)),
                      b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        r.high = static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(a))) |
                 static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32;
    }
    return r;
}

inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Classifies the blocks of data[base, base + 64 * BLOCKS), as far as size
// goes; a last partial block reads as if zero-filled (a zero byte is none of
// the classified bytes), and nothing at or past size is read. withHigh: the
// bytes from 0x80 up too (double-byte code pages).
// The start of the chunk's block w: in the data, or for a last partial
// block in tail, zero-filled behind the data's bytes.
inline const unsigned char *BlockAt(const unsigned char *data, std::size_t size, const Chunk &c, int w,
                                    unsigned char (&tail)[64]) {
    const unsigned char *p = data + c.base + std::size_t{64} * static_cast<std::size_t>(w);
    if (static_cast<std::size_t>(data + size - p) >= 64) return p;
    std::memset(tail, 0, sizeof tail);
    std::memcpy(tail, p, static_cast<std::size_t>(data + size - p));
    return tail;
}

inline void Store(Chunk &c, int w, const BlockBits &b) {
    c.lf[w] = b.lf, c.open[w] = b.open, c.eq[w] = b.eq, c.semi[w] = b.semi, c.blank[w] = b.blank, c.tab[w] = b.tab,
    c.high[w] = b.high;
}

__attribute__((target("avx2"))) inline void ClassifyAvx2(const unsigned char *data, std::size_t size, bool withHigh,
                                                         Chunk &c) {
    for (int w = 0; w < c.blocks; ++w) {
        alignas(32) unsigned char tail[64];
        Store(c, w, Block32(BlockAt(data, size, c, w, tail), withHigh));
    }
}

inline void Classify(const unsigned char *data, std::size_t size, std::size_t base, bool withHigh, bool avx2, Chunk &c) {
    c.base = base;
    const std::size_t bytes = size - base < std::size_t{64} * Chunk::BLOCKS ? size - base : std::size_t{64} * Chunk::BLOCKS;
    c.blocks = static_cast<int>((bytes + 63) / 64);
    if (avx2) {
        ClassifyAvx2(data, size, withHigh, c);
    } else {
        for (int w = 0; w < c.blocks; ++w) {
            alignas(16) unsigned char tail[64];
            Store(c, w, Block16(BlockAt(data, size, c, w, tail), withHigh));
        }
    }
    // The word after the last block reads as empty.
    Store(c, c.blocks, BlockBits{});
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
