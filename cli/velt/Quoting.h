// Texts quoted for what reads velt's output: sh's eval and JSON.
#pragma once

#include <string>

namespace velt::cli {

// Single quotes for sh: safe for eval whatever the text holds.
std::string ShQuote(const std::string &s);

// A name the shell takes for a variable: a letter or _, then letters,
// digits and _ (ASCII only, whatever the locale).
bool IsShIdentifier(const std::string &name);

// A shell variable name: the prefix (a shell identifier), then the section
// and the key with every byte other than a letter, a digit or _ as _. So a
// file can only ever name variables that begin with the prefix.
std::string ShName(const std::string &prefix, const std::string &section, const std::string &key);

// A JSON string. Texts are in the locale's code page and JSON is UTF-8, so
// each character is converted; a byte that is no character of the code page
// becomes U+FFFD.
std::string JsonString(const std::string &s);

}  // namespace velt::cli
