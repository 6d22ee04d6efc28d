// Reading the texts given on the command line.
#pragma once

#include <cstdint>
#include <string>

namespace velt::cli {

// A section or key index: a decimal number that fits 32 bits.
bool ParseIndex(const std::string &text, int32_t &out);

// Texts with a line break would not read back as the same line.
bool HasLineBreak(const std::string &text);

// Without the blanks (and line ends) at either end.
std::string Trimmed(const std::string &s);

}  // namespace velt::cli
