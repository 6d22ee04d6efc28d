// What velt writes: data on stdout, its own messages on stderr (one line
// each), and the exit codes it ends with.
#pragma once

#include <string>
#include <string_view>

namespace velt::cli {

// Exit codes; the same table is in --help, the manual page and the README.
enum Exit : int {
    OK = 0,
    NOT_FOUND = 1,      // no such section, key or index; check: a save would change the file
    USAGE = 2,          // bad command line
    NO_FILE = 3,        // the file is missing, unreadable or too large
    NO_PLUGIN = 4,      // the plug-in cannot be loaded
    WRITE_FAILED = 5,   // the file could not be written (or rendered)
    WOULD_REWRITE = 6,  // set --strict: the save would rewrite lines not edited
    NOT_READ_BACK = 7,  // set: a text the next load would read differently (--raw writes it)
    NAME_CLASH = 8,     // list --format=sh: two keys would set the same variable
    LOCKED = 9,         // set: another process held the file's lock for all of --wait
};

// --quiet: no notes.
extern bool g_quiet;

// "velt: TEXT" on stderr.
void Message(const std::string &text);
// A message that --quiet drops.
void Note(const std::string &text);
// A message about the command line, then the pointer to --help; USAGE.
int Usage(const std::string &text);

// Data on stdout; false when it could not be written.
bool WriteOut(std::string_view data);
bool WriteLine(const std::string &text);

}  // namespace velt::cli
