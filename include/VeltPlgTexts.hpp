// VeltPlgTexts.hpp - texts as the library reads them, header-only C++17.
//
// The process's code page as the library takes it (CodePage: lead bytes,
// names compared ignoring case) and the rule for which section, key or value
// of an edit comes back as given from a save and a new load (CheckText,
// ReadBack and their names). VeltPlg.hpp includes it, and its edits apply
// the rule; a host that only checks texts can include this header alone.
#ifndef VELTPLG_TEXTS_HPP
#define VELTPLG_TEXTS_HPP

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <mbctype.h>
#include <mbstring.h>
#include <windows.h>
#else
#include <cctype>
#include <clocale>
#include <cwchar>
#include <langinfo.h>
#endif

#include "VeltPlg.h"

namespace veltplg {

// The code page of the process as the library takes it when it opens a
// document (the LC_CTYPE locale; the ANSI code page on Windows): which
// bytes lead a double-byte character, and how single-byte characters are
// lowered when names are compared ignoring case. A document keeps the one
// it was opened under.
class CodePage {
public:
    static CodePage Current() {
        CodePage cp;
        for (int b = 0; b < 256; ++b)
            cp.m_lower[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
#ifdef _WIN32
        const UINT acp = GetACP();
        const bool utf8 = acp == CP_UTF8;
        for (int b = 0x80; b < 256; ++b)
            cp.m_lead[b] = !utf8 && IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(b)) != 0;
        // High single bytes lower as the C runtime's multibyte functions
        // lower them, while the runtime is on the ANSI code page.
        if (!utf8 && static_cast<UINT>(_getmbcp()) == acp) {
            for (int b = 0x80; b < 256; ++b) {
                if (cp.m_lead[b]) continue;
                const unsigned int lowered = _mbctolower(static_cast<unsigned int>(b));
                if (lowered < 256 && !cp.m_lead[lowered]) cp.m_lower[b] = static_cast<unsigned char>(lowered);
            }
        }
#else
#ifdef _NL_LOCALE_NAME
        const char *name = nl_langinfo(_NL_LOCALE_NAME(LC_CTYPE));
#else
        const char *name = std::setlocale(LC_CTYPE, nullptr);
#endif
        if (name != nullptr && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)) return cp;
        for (int b = 0; b < 256; ++b) {
            if (b >= 'A' && b <= 'Z') continue;  // A-Z lower whatever the locale says
            const int lowered = std::tolower(b);
            cp.m_lower[b] = static_cast<unsigned char>(lowered >= 0 && lowered < 256 ? lowered : b);
        }
        const char *codeset = nl_langinfo(CODESET);
        if (codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) {
            // No byte of a UTF-8 character from 0x80 up is a character of its own.
            for (int b = 0x80; b < 256; ++b) cp.m_lower[b] = static_cast<unsigned char>(b);
            return cp;
        }
        if (MB_CUR_MAX == 1) return cp;
        // A lead byte: one that the locale reports as an incomplete character.
        for (int b = 0x80; b < 256; ++b) {
            std::mbstate_t state{};
            const char c = static_cast<char>(b);
            if (std::mbrlen(&c, 1, &state) == static_cast<std::size_t>(-2)) {
                cp.m_lead[b] = true;
                cp.m_lower[b] = static_cast<unsigned char>(b);
            }
        }
#endif
        return cp;
    }

    bool IsLead(unsigned char b) const noexcept { return m_lead[b]; }

    // Bytes of the character at i of text: 2 for a lead byte with a byte
    // after it, as the library walks texts.
    std::size_t CharLen(std::string_view text, std::size_t i) const noexcept {
        return m_lead[static_cast<unsigned char>(text[i])] && i + 1 < text.size() ? 2 : 1;
    }

    // The name as the library's lookups by name compare it: every
    // single-byte character lowered, double-byte characters as they are.
    // Two names match ignoring case exactly when their folds are equal.
    std::string Folded(std::string_view name) const {
        std::string out(name);
        for (std::size_t i = 0; i < out.size();) {
            const std::size_t n = CharLen(name, i);
            if (n == 1) out[i] = static_cast<char>(m_lower[static_cast<unsigned char>(out[i])]);
            i += n;
        }
        return out;
    }
    bool SameName(std::string_view a, std::string_view b) const {
        return a.size() == b.size() && Folded(a) == Folded(b);
    }

private:
    unsigned char m_lower[256];
    bool m_lead[256] = {};
};

// What a text of an edit is in its line.
enum class TextKind { SECTION, KEY, VALUE };

// Whether a section, key or value that an edit stores comes back the same
// from a save and a new load, and if not, why. A line the library writes for
// an edit is "[section]" or "key=value" (with the comment the line had
// behind a ";"), and the load that reads it:
//   - ends the line at LF or CR LF, and ends the data at a NUL;
//   - drops the line's leading whitespace (blank, tab, LF, VT, FF, CR), and
//     takes a line that then begins with ";" for a comment;
//   - takes a line with a "[" anywhere for a header (or drops it, when no
//     "]" follows), and names the section by the text up to the first "]";
//   - ends the key at the first "=", trims its trailing blanks and tabs and
//     removes every blank in it; lookups and lists trim names (all
//     whitespace), and list at most 259 bytes of them;
//   - trims leading and trailing blanks and tabs off the value, and cuts an
//     inline comment off it at the first ";".
// In a double-byte code page texts are walked character by character: a
// trail byte is never a delimiter, and a lead byte at a text's end would
// take the delimiter behind it for its trail byte.
enum class ReadBack {
    SAME,           // it reads back as given
    NUL_BYTE,       // the library sees only the text before it
    LINE_BREAK,     // a CR or LF: the line would end there (for other readers at a lone CR too)
    LEAD_BYTE,      // ends in a lone lead byte, which takes the next delimiter for its trail byte
    BRACKET,        // a key or value holds "[": its line becomes a header (or is dropped)
    CLOSE_BRACKET,  // a section name holds "]": the name would end there
    COMMENT,        // a key begins with ";": its line becomes a comment
    EQUALS,         // a key holds "=": the key would end there
    SEMICOLON,      // a value holds ";": an inline comment would start there
    TRIMMED,        // whitespace at either end that the load trims
    BLANK,          // a key holds a blank, which the load removes
    TOO_LONG,       // a section name or key of more than 259 bytes: listed cut
};

// The longest section name or key that GetSectionName and GetKeyName give whole.
constexpr std::size_t MAX_LISTED_NAME = VELTPLG_NAME_BUFFER_SIZE - 1;

inline ReadBack CheckText(TextKind kind, std::string_view text, const CodePage &cp) {
    if (text.find('\0') != std::string_view::npos) return ReadBack::NUL_BYTE;
    if (text.find_first_of("\r\n") != std::string_view::npos) return ReadBack::LINE_BREAK;
    // The single-byte characters, as the library's walk finds them.
    bool any = false, lastSingle = false;
    unsigned char first = 0, last = 0;
    bool bracket = false, close = false, equals = false, semicolon = false, blank = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = cp.CharLen(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!any) first = c;
        any = true;
        lastSingle = n == 1;
        last = c;
        if (n == 1) {
            bracket = bracket || c == '[';
            close = close || c == ']';
            equals = equals || c == '=';
            semicolon = semicolon || c == ';';
            blank = blank || c == ' ';
        }
        i += n;
    }
    if (lastSingle && cp.IsLead(last)) return ReadBack::LEAD_BYTE;
    const bool section = kind == TextKind::SECTION, key = kind == TextKind::KEY,
               value = kind == TextKind::VALUE;
    if (section && close) return ReadBack::CLOSE_BRACKET;
    if (!section && bracket) return ReadBack::BRACKET;
    if (key && first == ';') return ReadBack::COMMENT;
    if (key && equals) return ReadBack::EQUALS;
    if (value && semicolon) return ReadBack::SEMICOLON;
    // A lead byte is never whitespace; the last character is a single byte
    // when it is whitespace.
    auto space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    auto blankOrTab = [](unsigned char c) { return c == ' ' || c == '\t'; };
    if (any && (value ? blankOrTab(first) || (lastSingle && blankOrTab(last))
                      : space(first) || (lastSingle && space(last))))
        return ReadBack::TRIMMED;
    if (key && blank) return ReadBack::BLANK;
    if (!value && text.size() > MAX_LISTED_NAME) return ReadBack::TOO_LONG;
    return ReadBack::SAME;
}
inline ReadBack CheckText(TextKind kind, std::string_view text) {
    return CheckText(kind, text, CodePage::Current());
}

// The reason's short name, as the tests' tables spell it.
inline const char *ReadBackName(ReadBack r) noexcept {
    switch (r) {
    case ReadBack::SAME: return "same";
    case ReadBack::NUL_BYTE: return "nul";
    case ReadBack::LINE_BREAK: return "line-break";
    case ReadBack::LEAD_BYTE: return "lead-byte";
    case ReadBack::BRACKET: return "bracket";
    case ReadBack::CLOSE_BRACKET: return "close-bracket";
    case ReadBack::COMMENT: return "comment";
    case ReadBack::EQUALS: return "equals";
    case ReadBack::SEMICOLON: return "semicolon";
    case ReadBack::TRIMMED: return "trimmed";
    case ReadBack::BLANK: return "blank";
    case ReadBack::TOO_LONG: return "too-long";
    }
    return "?";
}

// Why, in words: "it holds ..." for a message such as
// "the value 'x[y]' would not read back: it holds ...".
inline const char *ReadBackWhy(ReadBack r, TextKind kind) noexcept {
    switch (r) {
    case ReadBack::SAME: return "it reads back as given";
    case ReadBack::NUL_BYTE: return "it holds a NUL byte, where the text would end";
    case ReadBack::LINE_BREAK: return "it holds a line break (CR or LF), which would end the line";
    case ReadBack::LEAD_BYTE:
        return "it ends in the first byte of a double-byte character, which would take the next delimiter "
               "for its second";
    case ReadBack::BRACKET: return "it holds \"[\", which makes its line a section header";
    case ReadBack::CLOSE_BRACKET: return "it holds \"]\", which would end the section name";
    case ReadBack::COMMENT: return "it begins with \";\", which makes its line a comment";
    case ReadBack::EQUALS: return "it holds \"=\", which would end the key";
    case ReadBack::SEMICOLON: return "it holds \";\", which would start an inline comment";
    case ReadBack::TRIMMED:
        return kind == TextKind::VALUE ? "it begins or ends with a blank or a tab, which the next load trims"
                                       : "it begins or ends with whitespace, which the next load trims";
    case ReadBack::BLANK: return "it holds a blank, which the next load removes from a key";
    case ReadBack::TOO_LONG: return "it is longer than 259 bytes, where the library cuts the names it lists";
    }
    return "?";
}

inline const char *TextKindName(TextKind kind) noexcept {
    return kind == TextKind::SECTION ? "section" : kind == TextKind::KEY ? "key" : "value";
}

}  // namespace veltplg

#endif  // VELTPLG_TEXTS_HPP
