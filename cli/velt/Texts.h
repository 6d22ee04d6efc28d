// Reading the texts given on the command line.
#pragma once

#include <cstdint>
#include <string>

namespace velt::cli {

// A section or key index: a decimal number within int32_t's range.
bool ParseIndex(const std::string &text, int32_t &out);

// Texts with a line break would not read back as the same line.
bool HasLineBreak(const std::string &text);

// Without the white space (blank, tab, CR, LF, VT, FF) at either end.
std::string Trimmed(const std::string &s);

}  // namespace velt::cli
