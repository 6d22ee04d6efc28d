/*
 * Checks and trims argument texts without changing the originals.
 */
#include "Texts.h"

#include <cerrno>
#include <cstdlib>

namespace velt::cli {

bool ParseIndex(const std::string &text, int32_t &out) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // "12x" fails because end stops at the x; errno catches numbers beyond long long, the range
    // test those beyond int32_t.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool HasLineBreak(const std::string &text) { return text.find_first_of("\r\n") != std::string::npos; }

std::string Trimmed(const std::string &s) {
    const char *ws = " \t\r\n\v\f";
    std::size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return std::string();
    // For "  a b " this takes 3 characters from position 2.
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace velt::cli
