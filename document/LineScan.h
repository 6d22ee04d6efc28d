// The loader's block classifier: 64 bytes at a time become one bit a byte
// for each byte the line rules look for (LF, "[", "=", ";", the blank, the
// tab, and the bytes from 0x80 up), so that a line's end and its first
// delimiters are found with a shift and a count of trailing zeros instead of
// a branch a byte. With SSE2 (every x86-64; AVX2 where the processor has
// it) or NEON (every little-endian arm64); other targets keep the byte
// scans. The 16-byte helpers below also read the bits of one line
// (ReadLineBits) for the byte way. The rules that use the bits are in
// LineRules.h; the split that walks the chunks is in LineSplit.h.
#pragma once

#if !defined(VELTPLG_PORTABLE_SCAN) && defined(__SSE2__)
#define VELTPLG_SCAN_SSE2 1
#elif !defined(VELTPLG_PORTABLE_SCAN) && defined(__aarch64__) && defined(__ARM_NEON) && \
    defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Window() reads the masks as little-endian words: a big-endian arm64
// build keeps the byte scans.
#define VELTPLG_SCAN_NEON 1
#endif

#if defined(VELTPLG_SCAN_SSE2) || defined(VELTPLG_SCAN_NEON)
#define VELTPLG_BLOCK_SCAN 1

#ifdef VELTPLG_SCAN_SSE2
#include <emmintrin.h>
#include <immintrin.h>
#else
#include <arm_neon.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "document/LineRules.h"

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

// A block's masks, from its 64 bytes.
struct BlockBits {
    uint64_t lf, open, eq, semi, blank, tab, high;
};

// Sixteen bytes at a time, for the 64-byte blocks (Block16) and the loader's
// line-at-a-time scans: a compare gives all ones in each lane that matches,
// Mask16 one bit a lane (bit i for byte i), Mask64 the same of four
// compares (a's lanes at bits 0 to 15, b's at 16 to 31, ...), Top16 all ones
// in the lanes from 0x80 up.
#ifdef VELTPLG_SCAN_SSE2
using Vec16 = __m128i;
inline Vec16 Read16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline Vec16 Zero16() { return _mm_setzero_si128(); }
inline Vec16 Equal16(Vec16 x, char ch) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(ch)); }
inline Vec16 Or16(Vec16 a, Vec16 b) { return _mm_or_si128(a, b); }
inline Vec16 And16(Vec16 a, Vec16 b) { return _mm_and_si128(a, b); }
// For counters a byte: subtracting a match (all ones, -1) adds one.
inline Vec16 Sub16(Vec16 a, Vec16 b) { return _mm_sub_epi8(a, b); }
inline unsigned Mask16(Vec16 m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
inline uint64_t Mask64(Vec16 a, Vec16 b, Vec16 c, Vec16 d) {
    return uint64_t{Mask16(a)} | uint64_t{Mask16(b)} << 16 | uint64_t{Mask16(c)} << 32 | uint64_t{Mask16(d)} << 48;
}
// movemask takes each lane's top bit: the bytes themselves serve.
inline Vec16 Top16(Vec16 x) { return x; }
inline bool Any16(Vec16 m) { return _mm_movemask_epi8(m) != 0; }
// The sum of the sixteen bytes, as unsigned (up to 16 * 255).
inline std::size_t Sum16(Vec16 c) {
    const __m128i s = _mm_sad_epu8(c, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(s)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s)));
}

#else  // NEON

using Vec16 = uint8x16_t;
inline Vec16 Read16(const void *p) { return vld1q_u8(static_cast<const uint8_t *>(p)); }
inline Vec16 Zero16() { return vdupq_n_u8(0); }
inline Vec16 Equal16(Vec16 x, char ch) { return vceqq_u8(x, vdupq_n_u8(static_cast<uint8_t>(ch))); }
inline Vec16 Or16(Vec16 a, Vec16 b) { return vorrq_u8(a, b); }
inline Vec16 And16(Vec16 a, Vec16 b) { return vandq_u8(a, b); }
inline Vec16 Sub16(Vec16 a, Vec16 b) { return vsubq_u8(a, b); }
// NEON has no movemask: each lane keeps the bit of its place in its half
// (the weights 1 to 0x80), and adds gather the bits.
inline Vec16 LaneWeights() { return vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201ull)); }
// Lane i and lane 8 + i, interleaved, make a 16-bit lane (the second one's
// bit 8 up), and one sum takes all eight.
inline unsigned Mask16(Vec16 m) {
    const uint8x16_t w = vandq_u8(m, LaneWeights());
    return vaddvq_u16(vreinterpretq_u16_u8(vzip1q_u8(w, vextq_u8(w, w, 8))));
}
// Three rounds of pairwise adds sum each run of eight weighted lanes into
// one byte, in the order of the lanes.
inline uint64_t Mask64(Vec16 a, Vec16 b, Vec16 c, Vec16 d) {
    const uint8x16_t weights = LaneWeights();
    const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights)),
                     cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights)), abcd = vpaddq_u8(ab, cd);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}
inline Vec16 Top16(Vec16 x) { return vcltzq_s8(vreinterpretq_s8_u8(x)); }
inline bool Any16(Vec16 m) { return vmaxvq_u8(m) != 0; }
// A widening sum: up to 16 * 255 does not fit a byte.
inline std::size_t Sum16(Vec16 c) { return vaddlvq_u8(c); }
#endif

__attribute__((always_inline)) inline BlockBits Block16(const unsigned char *p, bool withHigh) {
    const Vec16 a = Read16(p), b = Read16(p + 16), c = Read16(p + 32), d = Read16(p + 48);
    const auto same = [&](char ch) { return Mask64(Equal16(a, ch), Equal16(b, ch), Equal16(c, ch), Equal16(d, ch)); };
    BlockBits r;
    r.lf = same('\n');
    r.open = same('[');
    r.eq = same('=');
    r.semi = same(';');
    r.blank = same(' ');
    r.tab = same('\t');
    r.high = withHigh ? Mask64(Top16(a), Top16(b), Top16(c), Top16(d)) : 0;
    return r;
}

#ifdef VELTPLG_SCAN_SSE2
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
#else
constexpr bool HasAvx2() { return false; }
#endif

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

#ifdef VELTPLG_SCAN_SSE2
__attribute__((target("avx2"))) inline void ClassifyAvx2(const unsigned char *data, std::size_t size, bool withHigh,
                                                         Chunk &c) {
    for (int w = 0; w < c.blocks; ++w) {
        alignas(32) unsigned char tail[64];
        Store(c, w, Block32(BlockAt(data, size, c, w, tail), withHigh));
    }
}
#endif

inline void Classify(const unsigned char *data, std::size_t size, std::size_t base, bool withHigh, bool avx2, Chunk &c) {
    c.base = base;
    const std::size_t bytes = size - base < std::size_t{64} * Chunk::BLOCKS ? size - base : std::size_t{64} * Chunk::BLOCKS;
    c.blocks = static_cast<int>((bytes + 63) / 64);
#ifdef VELTPLG_SCAN_SSE2
    if (avx2) {
        ClassifyAvx2(data, size, withHigh, c);
    } else
#else
    (void)avx2;  // never set: no AVX2 on arm64
#endif
    {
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
// that is the same for every mask of a line (little-endian only).
constexpr unsigned WINDOW = 56;
constexpr uint64_t IN_WINDOW = (uint64_t{1} << WINDOW) - 1;
inline uint64_t Window(const uint64_t *m, std::size_t r) {
    uint64_t x;
    std::memcpy(&x, reinterpret_cast<const unsigned char *>(m) + (r >> 3), sizeof x);
    return x >> (r & 7);
}

// The bits of a line's text from the chunk: the len bytes from chunk offset
// r on (r below 64 * blocks, len below WINDOW).
inline LineBits LineBitsAt(const Chunk &c, std::size_t r, std::size_t len) {
    const uint64_t in = (uint64_t{1} << len) - 1;
    return LineBits{Window(c.open, r) & in, Window(c.eq, r) & in, Window(c.semi, r) & in,
                    Window(c.blank, r) & in, Window(c.tab, r) & in};
}

// A line's bits from its own n bytes at p, for a line that no chunk has
// classified: false, with nothing set, for 64 bytes or more, and with
// withHigh (a double-byte code page) for a line with a byte from 0x80 up,
// which may lead a character whose trail byte is a delimiter. Reads 16
// bytes at a time, none at or past limit.
inline bool ReadLineBits(const char *p, std::size_t n, const char *limit, bool withHigh, LineBits &out) {
    if (n >= 64) return false;
    LineBits b{0, 0, 0, 0, 0};
    uint64_t high = 0;
    for (std::size_t i = 0; i < n; i += 16) {
        Vec16 x;
        if (limit - (p + i) >= 16) {
            x = Read16(p + i);
        } else {
            char tail[16] = {};
            std::memcpy(tail, p + i, n - i < 16 ? n - i : 16);
            x = Read16(tail);
        }
        b.open |= uint64_t{Mask16(Equal16(x, '['))} << i;
        b.eq |= uint64_t{Mask16(Equal16(x, '='))} << i;
        b.semi |= uint64_t{Mask16(Equal16(x, ';'))} << i;
        b.blank |= uint64_t{Mask16(Equal16(x, ' '))} << i;
        b.tab |= uint64_t{Mask16(Equal16(x, '\t'))} << i;
        if (withHigh) high |= uint64_t{Mask16(Top16(x))} << i;
    }
    const uint64_t in = (uint64_t{1} << n) - 1;
    if ((high & in) != 0) return false;
    out = LineBits{b.open & in, b.eq & in, b.semi & in, b.blank & in, b.tab & in};
    return true;
}

}  // namespace velt::linescan

#endif
