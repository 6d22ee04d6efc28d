#include "document/TextRules.h"

#include <cstring>

namespace velt {

std::string_view TextRules::TrimRight(std::string_view s) const {
    if (m_cp.bSingleByteWalk) {
        std::size_t n = s.size();
        while (n > 0 && IsSpace(static_cast<unsigned char>(s[n - 1]))) --n;
        return s.substr(0, n);
    }
    // Walk forward: only a character start can be whitespace.
    const char *p = s.data(), *end = p + s.size();
    std::size_t keep = 0;
    while (p < end) {
        std::size_t n = CharLen(p, end);
        p += n;
        if (n == 2 || !IsSpace(static_cast<unsigned char>(p[-1])))
            keep = static_cast<std::size_t>(p - s.data());
    }
    return s.substr(0, keep);
}

std::string_view TextRules::TrimRightCharWalk(std::string_view s, char ch) const {
    const char *p = s.data(), *end = p + s.size();
    std::size_t keep = 0;
    while (p < end) {
        std::size_t n = CharLen(p, end);
        p += n;
        if (n == 2 || p[-1] != ch) keep = static_cast<std::size_t>(p - s.data());
    }
    return s.substr(0, keep);
}

std::size_t TextRules::FindWalk(std::string_view s, char ch) const {
    const char *p = s.data(), *end = p + s.size();
    while (p < end) {
        std::size_t n = CharLen(p, end);
        if (n == 1 && *p == ch) return static_cast<std::size_t>(p - s.data());
        p += n;
    }
    return std::string_view::npos;
}

std::size_t TextRules::RemoveBlanks(char *p, std::size_t len) const {
    const char *end = p + len;
    char *out = p;
    for (const char *in = p; in < end;) {
        std::size_t n = CharLen(in, end);
        if (n == 1 && *in == ' ') {
            ++in;
            continue;
        }
        std::memmove(out, in, n);
        out += n;
        in += n;
    }
    return static_cast<std::size_t>(out - p);
}

namespace {

template <class T>
uint64_t ReadAs(const unsigned char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Up to eight bytes of p as one word in memory order, the missing ones
// zero, read without a byte-wise store that a word load would wait for. On
// little-endian processors a short word is put together from two loads
// that overlap, or read as the last eight bytes of a longer text, shifted.
uint64_t Word(const unsigned char *p, std::size_t n, bool longText) {
    if (n >= 8) return ReadAs<uint64_t>(p);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (longText) return ReadAs<uint64_t>(p + n - 8) >> (64 - 8 * n);
    if (n >= 4) return ReadAs<uint32_t>(p) | ReadAs<uint32_t>(p + n - 4) << (8 * (n - 4));
    if (n >= 2) return ReadAs<uint16_t>(p) | ReadAs<uint16_t>(p + n - 2) << (8 * (n - 2));
    return n == 1 ? p[0] : 0;
#else
    static_cast<void>(longText);
    uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= uint64_t{p[i]} << (8 * (7 - i));
    return w;
#endif
}

}  // namespace

// A word of single-byte characters lowered: eight at once when all are
// below 0x80, else through the table.
uint64_t TextRules::LowerWord(uint64_t w) const {
    if ((w & HIGHS) == 0) return LowerAscii(w);
    uint64_t out = 0;
    for (std::size_t i = 0; i < 8; ++i) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        const unsigned shift = static_cast<unsigned>(8 * i);
#else
        const unsigned shift = static_cast<unsigned>(8 * (7 - i));
#endif
        out |= uint64_t{m_cp.lower[(w >> shift) & 0xFF]} << shift;
    }
    return out;
}

bool TextRules::EqualsNoCase(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    const auto *pa = reinterpret_cast<const unsigned char *>(a.data());
    const auto *pb = reinterpret_cast<const unsigned char *>(b.data());
    std::size_t n = a.size();
    if (m_cp.bSingleByteWalk && m_cp.bAsciiLower) {
        // Eight bytes at a time; equal words need no lowering.
        const bool longText = n >= 8;
        for (; n >= 8; pa += 8, pb += 8, n -= 8) {
            const uint64_t wa = ReadAs<uint64_t>(pa), wb = ReadAs<uint64_t>(pb);
            if (wa != wb && LowerWord(wa) != LowerWord(wb)) return false;
        }
        if (n == 0) return true;
        const uint64_t wa = Word(pa, n, longText), wb = Word(pb, n, longText);
        return wa == wb || LowerWord(wa) == LowerWord(wb);
    }
    if (m_cp.bSingleByteWalk) {
        for (std::size_t i = 0; i < n; ++i)
            if (pa[i] != pb[i] && m_cp.lower[pa[i]] != m_cp.lower[pb[i]]) return false;
        return true;
    }
    // Each text keeps its own character boundaries: a double-byte character
    // is compared as it stands, a single byte after lower-casing.
    bool trailA = false, trailB = false;
    for (std::size_t i = 0; i < n; ++i) {
        bool lastByte = (i + 1 == n);
        unsigned char ca = pa[i], cb = pb[i];
        unsigned char la = trailA ? ca : m_cp.lower[ca];
        unsigned char lb = trailB ? cb : m_cp.lower[cb];
        if (la != lb) return false;
        trailA = !trailA && !lastByte && m_cp.lead[ca];
        trailB = !trailB && !lastByte && m_cp.lead[cb];
    }
    return true;
}

uint32_t TextRules::HashNoCase(std::string_view s) const {
    // Over the bytes EqualsNoCase compares: every byte lowered, except the
    // trail byte of a double-byte character, which stays as it is. Where
    // the bytes below 0x80 lower as in ASCII, eight bytes at a time.
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    std::size_t n = s.size();
    if (m_cp.bSingleByteWalk && m_cp.bAsciiLower) {
        uint64_t h = HashStart(n);
        const bool longText = n >= 8;
        for (; n >= 8; p += 8, n -= 8) h = Mix(h, LowerWord(ReadAs<uint64_t>(p)));
        if (n != 0) h = Mix(h, LowerWord(Word(p, n, longText)));
        return HashEnd(h);
    }
    uint32_t h = 2166136261u;
    if (m_cp.bSingleByteWalk) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ m_cp.lower[p[i]]) * 16777619u;
        return h;
    }
    bool trail = false;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        h = (h ^ (trail ? c : m_cp.lower[c])) * 16777619u;
        trail = !trail && i + 1 != n && m_cp.lead[c];
    }
    return h;
}

std::size_t TextRules::CutAt(std::string_view s, std::size_t max) const {
    if (s.size() <= max) return s.size();
    if (m_cp.bSingleByteWalk) {
        if (!m_cp.bUtf8) return max;
        // Step back over UTF-8 continuation bytes to a sequence start.
        std::size_t cut = max;
        std::size_t back = 0;
        while (cut > 0 && back < 3 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) {
            --cut;
            ++back;
        }
        return (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80 ? max : cut;
    }
    const char *p = s.data(), *end = p + s.size();
    std::size_t keep = 0;
    while (p < end) {
        std::size_t n = CharLen(p, end);
        if (keep + n > max) break;
        keep += n;
        p += n;
    }
    return keep;
}

}  // namespace velt
