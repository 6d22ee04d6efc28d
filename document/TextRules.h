// The text rules every operation shares: the whitespace set, trimming,
// the delimiter search, blank removal and the two comparisons. All work on
// views without allocating, and walk text character by character so that
// the trail byte of a double-byte character is never taken on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/CodePage.h"

namespace velt {

class TextRules {
public:
    explicit TextRules(const platform::CodePage &cp) : m_cp(cp) {}

    // Every byte is a character of its own (single-byte and UTF-8 code pages).
    bool SingleByte() const { return m_cp.bSingleByteWalk; }

    std::string_view TrimLeft(std::string_view s) const {
        // A lead byte is never whitespace, so the leading run is a byte run.
        std::size_t i = 0;
        while (i < s.size() && IsSpace(static_cast<unsigned char>(s[i]))) ++i;
        return s.substr(i);
    }
    std::string_view TrimRight(std::string_view s) const;
    std::string_view Trim(std::string_view s) const { return TrimRight(TrimLeft(s)); }

    // Removes the leading or trailing run of one character (blank or tab).
    // The single-byte cases are inline: the loader calls them for every line.
    std::string_view TrimLeftChar(std::string_view s, char ch) const {
        // A lead byte is never a blank or a tab, so the run is a byte run.
        std::size_t i = 0;
        while (i < s.size() && s[i] == ch) ++i;
        return s.substr(i);
    }
    std::string_view TrimRightChar(std::string_view s, char ch) const {
        if (!m_cp.bSingleByteWalk) return TrimRightCharWalk(s, ch);
        std::size_t n = s.size();
        while (n > 0 && s[n - 1] == ch) --n;
        return s.substr(0, n);
    }

    // Byte position of the first character equal to the single-byte
    // delimiter ch, or npos. Trail bytes never match.
    std::size_t Find(std::string_view s, char ch) const {
        if (!m_cp.bSingleByteWalk) return FindWalk(s, ch);
        const void *hit = s.empty() ? nullptr : std::memchr(s.data(), ch, s.size());
        return hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - s.data())
                   : std::string_view::npos;
    }

    // Deletes every blank of p[0..len) in place; returns the new length.
    std::size_t RemoveBlanks(char *p, std::size_t len) const;

    // Equal after lower-casing both texts under the code page.
    bool EqualsNoCase(std::string_view a, std::string_view b) const;
    static bool EqualsExact(std::string_view a, std::string_view b) { return a == b; }
    // Hashes that texts equal under EqualsNoCase, or EqualsExact, share:
    // for the lookups' indexes, which still compare every candidate.
    uint32_t HashNoCase(std::string_view s) const;
    // HashNoCase of the n bytes at p, where the 16 bytes from p may be read:
    // a text of 16 bytes or less below 0x80 as two words at once, for the
    // builds of the section table, which hash every section name.
    uint32_t HashNoCaseShort(const char *p, std::size_t n) const {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (n <= 16 && m_cp.bSingleByteWalk && m_cp.bAsciiLower) {
            uint64_t lo, hi;
            std::memcpy(&lo, p, sizeof lo);
            std::memcpy(&hi, p + 8, sizeof hi);
            if (n < 8) {
                lo = n != 0 ? lo & (~uint64_t{0} >> (64 - 8 * n)) : 0;
                hi = 0;
            } else if (n < 16) {
                hi = n > 8 ? hi & (~uint64_t{0} >> (128 - 8 * n)) : 0;
            }
            if (((lo | hi) & HIGHS) == 0) {
                // HashNoCase's words: the first, and the rest of the text.
                uint64_t h = HashStart(n);
                if (n != 0) h = Mix(h, LowerAscii(lo));
                if (n > 8) h = Mix(h, LowerAscii(hi));
                return HashEnd(h);
            }
        }
#endif
        return HashNoCase(std::string_view(p, n));
    }
    // A byte that texts equal under EqualsNoCase share, from their length
    // and their last two bytes lowered (in a double-byte code page, where a
    // last byte may be a trail byte, compared as it stands, from the length
    // only): cheap enough for the load to take for every section's name.
    uint8_t NameTag(std::string_view s) const {
        const std::size_t n = s.size();
        if (!m_cp.bSingleByteWalk || n == 0) return static_cast<uint8_t>(n * 0x9Du);
        const auto *p = reinterpret_cast<const unsigned char *>(s.data());
        const uint32_t last = m_cp.lower[p[n - 1]], before = n >= 2 ? m_cp.lower[p[n - 2]] : 0;
        return static_cast<uint8_t>(((last | before << 8 | static_cast<uint32_t>(n) << 16) * 0x9E3779B1u) >>
                                    24);
    }
    static uint32_t HashExact(std::string_view s) {
        uint32_t h = 2166136261u;
        for (unsigned char c : s) h = (h ^ c) * 16777619u;
        return h;
    }

    // The longest prefix of s of at most max bytes that ends on a character
    // boundary.
    std::size_t CutAt(std::string_view s, std::size_t max) const;

private:
    static constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    // A word of bytes below 0x80 with A-Z lowered: 0x20 added to each byte
    // from 'A' to 'Z' (a byte below 0x80 plus 0x3F cannot carry into the next).
    static uint64_t LowerAscii(uint64_t w) {
        const uint64_t fromA = w + (0x80 - 'A') * ONES, pastZ = w + (0x80 - 'Z' - 1) * ONES;
        return w | (((fromA ^ pastZ) & HIGHS) >> 2);
    }
    // HashNoCase of words of lowered bytes: HashStart, Mix for each word,
    // HashEnd.
    static uint64_t HashStart(std::size_t n) { return 0x9E3779B97F4A7C15ull ^ n; }
    static uint64_t Mix(uint64_t h, uint64_t w) {
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 31);
    }
    static uint32_t HashEnd(uint64_t h) {
        h *= 0x94D049BB133111EBull;
        return static_cast<uint32_t>(h ^ (h >> 32));
    }
    static bool IsSpace(unsigned char b) { return b == 0x20 || (b >= 0x09 && b <= 0x0D); }
    bool IsLead(unsigned char b) const { return !m_cp.bSingleByteWalk && m_cp.lead[b]; }
    // Bytes of the character at p: 2 for a lead byte with a byte after it.
    std::size_t CharLen(const char *p, const char *end) const {
        return (IsLead(static_cast<unsigned char>(*p)) && p + 1 < end) ? 2 : 1;
    }

    uint64_t LowerWord(uint64_t w) const;

    // The double-byte walks of TrimRightChar and Find.
    std::string_view TrimRightCharWalk(std::string_view s, char ch) const;
    std::size_t FindWalk(std::string_view s, char ch) const;

    platform::CodePage m_cp;
};

}  // namespace velt
