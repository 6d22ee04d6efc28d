/*
 * Writes data to stdout and messages to stderr, each message built whole and passed to one fwrite;
 * Usage also returns the exit code, so callers can return its result directly.
 */
#include "Output.h"

#include <cstdio>

namespace velt::cli {

bool g_quiet = false;

void Message(const std::string &text) {
    std::string line = "velt: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void Note(const std::string &text) {
    if (!g_quiet) Message(text);
}

int Usage(const std::string &text) {
    Message(text);
    std::fputs("Try 'velt --help'.\n", stderr);
    return USAGE;
}

bool WriteOut(std::string_view data) {
    // Empty data succeeds without a call to fwrite.
    return data.empty() || std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
}

bool WriteLine(const std::string &text) { return WriteOut(text) && std::fputc('\n', stdout) != EOF; }

}  // namespace velt::cli
