/*
 * Makes texts fit for a shell's eval and for JSON. The shell functions work byte by byte on ASCII
 * ranges and ignore the locale. JsonString instead decodes characters with mbrtoc32, which follows
 * LC_CTYPE, so the locale must be set before it is called; it then writes each code point as UTF-8
 * or as an escape.
 */
#include "Quoting.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cuchar>
#include <cwchar>

namespace velt::cli {
namespace {

bool IsShNameByte(unsigned char u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

void AppendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // For U+00E9 the upper bits give 0xC3 and the lower six 0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string ShQuote(const std::string &s) {
    std::string out = "'";
    // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool IsShIdentifier(const std::string &name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) { return IsShNameByte(c); });
}

std::string ShName(const std::string &prefix, const std::string &section, const std::string &key) {
    // With prefix INI_, section "a b" and key "x.y" give INI_a_b_x_y. Different keys can therefore
    // yield the same name.
    std::string name = section.empty() ? key : section + "_" + key;
    for (char &c : name)
        if (!IsShNameByte(static_cast<unsigned char>(c))) c = '_';
    return prefix + name;
}

std::string JsonString(const std::string &s) {
    std::string out = "\"";
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c32 = 0;
        std::size_t n = std::mbrtoc32(&c32, s.data() + i, s.size() - i, &state);
        uint32_t cp;
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) ||
            n == static_cast<std::size_t>(-3) || n == 0) {
            state = std::mbstate_t{};
            cp = static_cast<unsigned char>(s[i]) < 0x80 ? static_cast<unsigned char>(s[i]) : 0xFFFD;
            n = 1;
        } else {
            cp = static_cast<uint32_t>(c32);
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        }
        i += n;
        switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (cp < 0x20) {
                char esc[16];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
                out += esc;
            } else {
                AppendUtf8(out, cp);
            }
        }
    }
    return out + "\"";
}

}  // namespace velt::cli
