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

bool TextRules::EqualsNoCase(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    const auto *pa = reinterpret_cast<const unsigned char *>(a.data());
    const auto *pb = reinterpret_cast<const unsigned char *>(b.data());
    std::size_t n = a.size();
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
    // trail byte of a double-byte character, which stays as it is.
    uint32_t h = 2166136261u;
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const std::size_t n = s.size();
    if (m_cp.bSingleByteWalk) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ m_cp.lower[p[i]]) * 16777619u;
        return h;
    }
    bool trail = false;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        h = (h ^ (trail ? c : m_cp.lower[c])) * 16777619u;
        trail = !m_cp.bSingleByteWalk && !trail && i + 1 != n && m_cp.lead[c];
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
