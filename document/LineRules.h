// The reading rules of a line, each stated once: where a line ends, which
// delimiters mark it, and how a key/value line is cut into its texts. The
// loader reads a line in one of two ways, and both go through these rules:
//
// - walked (WalkedLine): character by character under the text rules, for
//   any line in any code page;
// - masked (MaskedLine): through one bit a byte for each delimiter, which
//   the block scan has for every line (linescan::Chunk) and the byte way
//   makes for a short line (linescan::ReadLineBits). Only where every byte
//   of the line is a character of its own: a single-byte code page, or a
//   line without a byte from 0x80 up.
//
// The rules ask a line four questions, which each way answers for the
// line's text (the line without its leading whitespace), by byte positions
// counted from its start: First(ch, from), the first ch at or after from
// (NO_MARK for none); Has(ch, from, to), whether there is a ch in [from,
// to); RunStartBelow(ch, from, to), where the run of ch that
// ends right before `to` starts, going no lower than from (the end of a
// text whose trailing run of ch is trimmed); RunEndFrom(ch, from, to), where
// the run of ch from `from` on ends, at `to` at most (the start of a text
// whose leading run of ch is trimmed). ch is one of "[", "=", ";", the blank
// and the tab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "document/TextRules.h"

namespace velt {

constexpr std::size_t NO_MARK = std::string_view::npos;

// --- Where a line ends ---
//
// An LF, or a CR LF, ends a line; a NUL ends the data. A CR is seen unless
// a seen CR stands right before it; a seen CR pairs with an LF behind it
// into the line end, and hides any other byte behind it, which is then an
// ordinary byte of the line (a NUL too: the line is cut there, and the data
// goes on). So the byte behind a run of CRs is hidden, or pairs with the
// run's last CR, exactly when the run is odd.
inline bool OddCrsBefore(const unsigned char *bytes, int32_t from, int32_t at) {
    // No CR, or a lone one (a CR LF), as a rule.
    if (at == from || bytes[at - 1] != 0x0D) return false;
    if (at - 1 == from || bytes[at - 2] != 0x0D) return true;
    int32_t k = at - 2;
    while (k > from && bytes[k - 1] == 0x0D) --k;
    return (at - k) % 2 == 1;
}
// Where the line that starts at from ends before the LF at lf (or the end
// of the data there): before the last CR of an odd run of CRs.
inline int32_t LineEnd(const unsigned char *bytes, int32_t from, int32_t lf) {
    return OddCrsBefore(bytes, from, lf) ? lf - 1 : lf;
}

// --- The marks of a line ---
//
// The first "[" and the first "=" of the line's text. A line with a "[" is
// read no further (a header, or a raw line), so then only open is set.
struct LineMarks {
    std::size_t open = NO_MARK, eq = NO_MARK;
};

template <class Line>
[[gnu::always_inline]] inline LineMarks MarksOf(const Line &line) {
    LineMarks m;
    m.open = line.First('[', 0);
    if (m.open == NO_MARK) m.eq = line.First('=', 0);
    return m;
}

// --- How a key/value line is cut ---
//
// The key is the text before the "=", without its trailing blanks and then
// its trailing tabs (and, the loader's part, without the blanks within it);
// the value is the text behind the "=" (all of it when there is none),
// without its leading blanks, then leading tabs, then trailing blanks, then
// trailing tabs; the comment starts right behind the first ";" behind the
// "=" (of the line, when there is none) and takes the rest of the value.
// Trimming takes only blanks and tabs, so that ";" lies within the value.
// blanksInKey: a blank stands within the key (the loader takes it out).
struct KeyValueCut {
    std::size_t keyEnd;     // the key is [0, keyEnd)
    std::size_t valueFrom;  // the value is [valueFrom, valueFrom + valueLen)
    std::size_t valueLen;
    std::size_t commentLen;  // from valueFrom + valueLen + 1 on
    bool blanksInKey;
};

template <class Line>
[[gnu::always_inline]] inline KeyValueCut CutKeyValue(const Line &line, const LineMarks &m) {
    const std::size_t n = line.size();
    KeyValueCut c;
    std::size_t valueStart = 0;
    c.keyEnd = 0;
    if (m.eq != NO_MARK) {
        c.keyEnd = line.RunStartBelow('\t', 0, line.RunStartBelow(' ', 0, m.eq));
        valueStart = m.eq + 1;
    }
    c.valueFrom = line.RunEndFrom('\t', line.RunEndFrom(' ', valueStart, n), n);
    const std::size_t end = line.RunStartBelow('\t', c.valueFrom, line.RunStartBelow(' ', c.valueFrom, n));
    const std::size_t semi = line.First(';', valueStart);
    c.valueLen = (semi == NO_MARK ? end : semi) - c.valueFrom;
    c.commentLen = semi == NO_MARK ? 0 : end - semi - 1;
    c.blanksInKey = c.keyEnd != 0 && line.Has(' ', 0, c.keyEnd);
    return c;
}

// --- The two ways of reading a line ---

// Character by character, as the text rules search and trim: the trail byte
// of a double-byte character is never taken for a delimiter.
class WalkedLine {
public:
    WalkedLine(std::string_view text, const TextRules &rules) : m_text(text), m_rules(rules) {}
    std::size_t size() const { return m_text.size(); }
    std::size_t First(char ch, std::size_t from) const {
        const std::size_t at = m_rules.Find(m_text.substr(from), ch);
        return at == std::string_view::npos ? NO_MARK : from + at;
    }
    bool Has(char ch, std::size_t from, std::size_t to) const { return First(ch, from) < to; }
    std::size_t RunStartBelow(char ch, std::size_t from, std::size_t to) const {
        return from + m_rules.TrimRightChar(m_text.substr(from, to - from), ch).size();
    }
    std::size_t RunEndFrom(char ch, std::size_t from, std::size_t to) const {
        return to - m_rules.TrimLeftChar(m_text.substr(from, to - from), ch).size();
    }

private:
    std::string_view m_text;
    const TextRules &m_rules;
};

// A line's delimiters, one bit a byte: bit i stands for the line's byte i.
// No bit at or past the line's end is set.
struct LineBits {
    uint64_t open, eq, semi, blank, tab;
};

// Through its bits: a shift and a count instead of a loop whose end the
// processor cannot guess. For a text of fewer than 64 bytes.
class MaskedLine {
public:
    // The text of n bytes that bits stand for.
    MaskedLine(const LineBits &bits, std::size_t n)
        : m_open(bits.open), m_eq(bits.eq), m_semi(bits.semi), m_blank(bits.blank), m_tab(bits.tab), m_n(n) {}
    std::size_t size() const { return m_n; }
    std::size_t First(char ch, std::size_t from) const {
        const uint64_t hits = Bits(ch) & ~Below(from);
        return hits != 0 ? static_cast<std::size_t>(__builtin_ctzll(hits)) : NO_MARK;
    }
    bool Has(char ch, std::size_t from, std::size_t to) const {
        return (Bits(ch) & Below(to) & ~Below(from)) != 0;
    }
    std::size_t RunStartBelow(char ch, std::size_t from, std::size_t to) const {
        const uint64_t other = ~Bits(ch) & Below(to) & ~Below(from);
        return other != 0 ? 64 - static_cast<std::size_t>(__builtin_clzll(other)) : from;
    }
    std::size_t RunEndFrom(char ch, std::size_t from, std::size_t to) const {
        return static_cast<std::size_t>(__builtin_ctzll((~Bits(ch) & ~Below(from)) | uint64_t{1} << to));
    }

private:
    static uint64_t Below(std::size_t n) { return (uint64_t{1} << n) - 1; }
    uint64_t Bits(char ch) const {
        switch (ch) {
        case '[': return m_open;
        case '=': return m_eq;
        case ';': return m_semi;
        case ' ': return m_blank;
        default: return m_tab;
        }
    }
    uint64_t m_open, m_eq, m_semi, m_blank, m_tab;
    std::size_t m_n;
};

}  // namespace velt
