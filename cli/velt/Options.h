// The command line: the options and operands of one run of velt.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velt::cli {

struct Args {
    std::string command;
    double wait = 5;  // set --wait: seconds for the lock
    bool waitGiven = false;
    bool byIndex = false;               // SECTION is a section index
    bool byKeyIndex = false;            // KEY is a key index
    bool all = false;                   // get --all
    bool existing = false;              // set --existing
    bool strict = false;                // set --strict
    bool raw = false;                   // set --raw
    std::string format;                 // list --format
    std::optional<std::string> prefix;  // list --format=sh --prefix
    std::vector<std::string> operands;

    bool ByAnyIndex() const { return byIndex || byKeyIndex; }
};

// The command line into args and the plug-in's path; an exit code when it
// ends the run (help, version, or a usage error).
std::optional<int> ParseCommandLine(int argc, char **argv, Args &args, std::string &plugin);

// A usage error when the command is unknown or an option is not its own.
std::optional<int> CheckCommand(const Args &args);

}  // namespace velt::cli
