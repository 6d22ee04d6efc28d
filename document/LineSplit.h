// Cutting the data into lines, as LineRules.h says lines end, and handing
// each to the loader. Two ways: the byte way walks from line end to line end;
// the block scan (where the build has one) classifies the data 4 KiB at a
// time (LineScan.h) and hands each line over with its bits. The block scan
// takes the lines before the last two bytes and before any NUL, where every
// LF ends a line and no trace line is due; the byte way takes the rest, and
// all of data that the byte way alone reads.
//
// The loader is `Lines`: Line(off, len) takes a line of len bytes from
// offset off, Line(off, len, chunk, r) one that the chunk holds from its
// offset r on, and EmptyLine() a line of no bytes that the block scan found.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "document/LineRules.h"
#include "document/LineScan.h"
#include "platform/DebugChannel.h"
#include "platform/LoadPath.h"

namespace velt {

// Bounds of what the data holds, from one counting pass (LineSplit.cpp).
struct Bounds {
    std::size_t lines;     // at least the lines of the data
    std::size_t sections;  // at least its sections, the leading one included
    std::size_t nul;       // the offset of the first NUL byte, or the length
    std::size_t empty;     // LFs with an LF or a CR behind: about the empty lines
};
// blocks: the empty lines are wanted too (the block scan's arena estimate).
Bounds CountBounds(const char *data, int32_t length, bool blocks);

namespace split {

// A trace line to whoever listened when the load began; nothing is
// formatted when nobody did.
inline void Trace(const platform::DebugListener &to, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
VELT_LOAD_PATH_INLINE inline void Trace(const platform::DebugListener &to, const char *format, ...) {
    if (!to.Listening()) return;
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    to.Output(line);
}

// First byte in [p, end) that is NUL or LF: sixteen bytes at a time where
// SSE2 or NEON is there (every x86-64 and arm64), else eight.
inline const unsigned char *FindLineEnd(const unsigned char *p, const unsigned char *end) {
#ifdef VELTPLG_BLOCK_SCAN
    while (end - p >= 16) {
        const linescan::Vec16 x = linescan::Read16(p);
        const unsigned mask =
            linescan::Mask16(linescan::Or16(linescan::Equal16(x, 0x00), linescan::Equal16(x, 0x0A)));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
#else
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    auto hasByte = [](uint64_t x, uint64_t v) {
        uint64_t y = x ^ (v * ONES);
        return (y - ONES) & ~y & HIGHS;
    };
    while (end - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        if (hasByte(x, 0x00) | hasByte(x, 0x0A)) break;
        p += 8;
    }
#endif
    while (p < end && *p != 0x00 && *p != 0x0A) ++p;
    return p;
}

#ifdef VELTPLG_BLOCK_SCAN
// The block scan: lines from the start of the data on, for as long as their
// LF lies before the last byte but one and before the first NUL (at nul);
// returns where the next line starts. A line of WINDOW bytes or more (past
// one window of bits), or one with a byte from 0x80 up in a double-byte code
// page (DOUBLE_BYTE), goes to the loader without its bits. One instance a
// kind of code page: a single-byte one then tests no line for lead bytes.
template <bool DOUBLE_BYTE, class Lines>
int32_t SplitBlocks(const unsigned char *bytes, std::size_t size, std::size_t nul, Lines &lines) {
    // The LFs taken here lie before stop.
    const std::size_t stop = std::min(size - 1, nul);
    const bool avx2 = linescan::HasAvx2();
    linescan::Chunk chunk;
    std::size_t s = 0;  // the start of the next line
    while (s < stop) {
        linescan::Classify(bytes, size, s & ~std::size_t{63}, DOUBLE_BYTE, avx2, chunk);
        const std::size_t chunkEnd = chunk.base + std::size_t{64} * static_cast<std::size_t>(chunk.blocks);
        const std::size_t limit = std::min(chunkEnd, stop);
        while (s < limit) {
            const std::size_t r = s - chunk.base;
            const uint64_t lfs = linescan::Window(chunk.lf, r) & linescan::IN_WINDOW;
            const auto from = static_cast<int32_t>(s);
            if (lfs == 0) {
                // No LF in the window from s: the window ran past the chunk
                // (classify again from this line), or a long line.
                if (r + linescan::WINDOW > chunkEnd - chunk.base && r >= 64 && chunkEnd < size) break;
                const void *lf = std::memchr(bytes + s, '\n', stop - s);
                if (lf == nullptr) return from;
                const auto at = static_cast<int32_t>(static_cast<const unsigned char *>(lf) - bytes);
                lines.Line(static_cast<uint32_t>(s), static_cast<uint32_t>(LineEnd(bytes, from, at) - from));
                s = static_cast<std::size_t>(at) + 1;
                continue;
            }
            const std::size_t lf = s + static_cast<std::size_t>(__builtin_ctzll(lfs));
            if (lf >= limit) {
                if (limit == stop) return from;
                break;  // the line goes on past the chunk: classify again from s
            }
            const auto len = static_cast<unsigned>(LineEnd(bytes, from, static_cast<int32_t>(lf)) - from);
            if (len == 0)
                lines.EmptyLine();
            else if (DOUBLE_BYTE && (linescan::Window(chunk.high, r) & ((uint64_t{1} << len) - 1)) != 0)
                lines.Line(static_cast<uint32_t>(s), len);
            else
                lines.Line(static_cast<uint32_t>(s), len, chunk, r);
            s = lf + 1;
        }
    }
    return static_cast<int32_t>(s);
}
#endif

// Cuts the data (len bytes; a negative len gives no line) into lines and
// gives each to lines. The trace lines say where the split ended. blocks:
// the block scan takes what it can first; nul: the first NUL's offset.
template <class Lines>
void SplitLines(const char *data, int32_t len, std::size_t nul, bool blocks, bool doubleByte, Lines &lines) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    const platform::DebugListener trace;  // asked once a load
    Trace(trace, "BufferLen = %d \n", len);
    int32_t start = 0, pos = 0;
    if (len < 0) {
        Trace(trace, "Lst Pos = %d\n", pos);
        return;
    }
#ifdef VELTPLG_BLOCK_SCAN
    if (blocks && len > 0)
        start = pos = doubleByte ? SplitBlocks<true>(bytes, static_cast<std::size_t>(len), nul, lines)
                                 : SplitBlocks<false>(bytes, static_cast<std::size_t>(len), nul, lines);
#else
    static_cast<void>(blocks);
    static_cast<void>(nul);
    static_cast<void>(doubleByte);
#endif
    // A NUL that a lone CR hid lies in the line: the line is cut there.
    bool nulInLine = false;
    auto emit = [&](int32_t from, int32_t to) {
        if (nulInLine) {
            if (const void *at = std::memchr(bytes + from, 0, static_cast<std::size_t>(to - from)))
                to = static_cast<int32_t>(static_cast<const unsigned char *>(at) - bytes);
            nulInLine = false;
        }
        lines.Line(static_cast<uint32_t>(from), static_cast<uint32_t>(to - from));
    };
    for (;;) {
        pos = static_cast<int32_t>(FindLineEnd(bytes + pos, bytes + len) - bytes);
        if (pos == len) {
            // The data ends the last line.
            const int32_t end = LineEnd(bytes, start, len);
            emit(start, end);
            if (end == len) Trace(trace, "nCurPos == dwLen \n");
            break;
        }
        if (bytes[pos] == 0x00) {
            if (OddCrsBefore(bytes, start, pos)) {
                nulInLine = true;
                ++pos;
                continue;
            }
            emit(start, pos);
            Trace(trace, "pTmp[%d] == 0x00 %d\n ", pos, 0);
            break;
        }
        const int32_t end = LineEnd(bytes, start, pos);
        emit(start, end);
        if (pos == len - 1) {
            // An LF, or a CR LF, as the last bytes ends the last line.
            Trace(trace, end == pos ? "nCurPos == (dwLen -1)22\n" : "nCurPos == (dwLen -1)\n");
            break;
        }
        start = ++pos;
    }
    Trace(trace, "Lst Pos = %d\n", pos);
}

}  // namespace split
}  // namespace velt
