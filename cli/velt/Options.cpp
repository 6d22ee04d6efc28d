/*
 * Turns the command line into an Args and decides whether the run may go on. ParseCommandLine
 * walks the arguments once, passing each long option to TakeOption, taking the first other word as
 * the command and the rest as operands. CheckCommand runs after it, since an option may stand
 * before the command it belongs to. Each function returns an exit code when the run ends there and
 * nullopt when it goes on; the number of operands is not checked here. The quiet option goes to
 * the global g_quiet instead of Args.
 */
#include "Options.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Output.h"
#include "Quoting.h"

#ifndef VELT_VERSION
// Used when the build defines no version. It has to be a string literal, because the --version
// output joins it to its neighbours at compile time.
#define VELT_VERSION "0.0.0"
#endif

namespace velt::cli {
namespace {

// The exit codes at the end repeat the Exit enum in Output.h, so a change to one needs the same
// change in the other.
const char USAGE_TEXT[] =
    "usage: velt [OPTIONS] COMMAND FILE [ARGS...]\n"
    "\n"
    "Reads and edits an INI file through the VeltPlg plug-in. FILE \"-\" is standard\n"
    "input; \"set -\" writes the edited text to standard output.\n"
    "\n"
    "commands:\n"
    "  get FILE SECTION KEY          print the value (section and key ignore case)\n"
    "  get --all FILE SECTION KEY    print every value of KEY in every SECTION, in order\n"
    "  get --index FILE N KEY        value of KEY (exact case) in section index N\n"
    "  get --index --key-index FILE N M\n"
    "                                value of key index M in section index N\n"
    "  get --key-index FILE SECTION M\n"
    "                                print \"key=value\" of key index M in SECTION\n"
    "  set FILE SECTION KEY VALUE    set the value, adding the key or section when\n"
    "                                missing, and save; a missing FILE is created\n"
    "  set --index FILE N KEY VALUE  set KEY (exact case) in section index N; a\n"
    "                                missing key goes behind the section's last key\n"
    "  set --index --key-index FILE N M VALUE\n"
    "                                replace the value of key index M of section N\n"
    "  sections FILE                 print the section names, one a line\n"
    "  keys FILE SECTION             print the keys of SECTION (ignoring case)\n"
    "  keys --index FILE N           print the keys of section index N\n"
    "  list FILE                     print every key as section.key=value; keys\n"
    "                                before the first section have an empty section\n"
    "  dump FILE                     print the text the library renders, byte for byte\n"
    "  check FILE (or diff FILE)     print, as a unified diff, what a save would\n"
    "                                change; exit 0 when nothing, 1 otherwise\n"
    "\n"
    "Keys and sections cannot be deleted: the plug-in has no operation for it, and\n"
    "velt never edits the text behind its back. Set a value to \"\" instead.\n"
    "\n"
    "A save writes the whole file in the library's own spelling: \"key=value\" without\n"
    "blanks around \"=\", a blank line as one blank, CR LF line ends. set says on\n"
    "stderr when that rewrites lines you did not edit; velt check shows them.\n"
    "\n"
    "Case: get, set and keys find SECTION and KEY ignoring case, as the library does\n"
    "(the letters of the locale's code page; double-byte characters as they are);\n"
    "--index finds KEY with its exact case, as the library's index slots do.\n"
    "Section index N and key index M count from 0 over named sections and over\n"
    "keys of one section. \"--\" ends the options (for a VALUE that begins with --).\n"
    "\n"
    "options:\n"
    "  --all            get: every value, not only the first\n"
    "  --existing       set: only when the key is already there (else exit 1)\n"
    "  --strict         set: refuse to save when other lines would be rewritten\n"
    "  --raw            set: write SECTION, KEY and VALUE as given, even where the\n"
    "                   next load reads them differently (\"[\" makes a header,\n"
    "                   \";\" a comment, blanks leave keys, ...); without it such\n"
    "                   a set exits 7 and says why\n"
    "  --format=FORMAT  list: lines (default), sh (NAME='value' for eval, NAME being\n"
    "                   PREFIX then SECTION_KEY with bytes other than letters,\n"
    "                   digits and _ as _), json (sections in order, duplicates\n"
    "                   kept), null (section LF key LF value NUL)\n"
    "  --prefix PREFIX  list --format=sh: the start of every name (default INI_), a\n"
    "                   shell name; two keys that would make the same name exit 8\n"
    "  --quiet, -q      no notes: neither the loader's nor set's\n"
    "  --wait SECONDS   set: how long to wait for another process's lock on FILE\n"
    "                   (default 5; a fraction will do, 0 tries once), then exit 9\n"
    "  --plugin PATH    load this plug-in instead of the one installed with velt\n"
    "  --help, -h       print this help\n"
    "  --version        print the version\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  no such section, key or index; check: a save would change the file\n"
    "  2  usage error\n"
    "  3  the file is missing, unreadable or too large\n"
    "  4  the plug-in cannot be loaded\n"
    "  5  the file (or stdout) could not be written\n"
    "  6  set --strict: not saved, other lines would be rewritten\n"
    "  7  set: not saved, a text would not read back as given (see --raw)\n"
    "  8  list --format=sh: two keys would set the same variable; nothing printed\n"
    "  9  set: not changed, another process held FILE's lock for all of --wait\n";

// Reads one "--" option (argv[i], already spelled long) into args; may take
// the next argument. An exit code when the command line ends here.
std::optional<int> TakeOption(const std::string &a, int argc, char **argv, int &i, Args &args,
                              std::string &plugin) {
    // Acts at once, so arguments after --help are not looked at, and a usage error before it wins.
    // The flush brings a failed write to light while the exit code can still report it.
    if (a == "--help") {
        std::fputs(USAGE_TEXT, stdout);
        return std::fflush(stdout) == 0 ? OK : WRITE_FAILED;
    }
    if (a == "--version") {
        std::fputs("velt " VELT_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? OK : WRITE_FAILED;
    }
    if (a == "--plugin") {
        if (i + 1 >= argc) return Usage("--plugin needs a PATH");
        // Moves the caller's index too, since i is a reference, so the loop in ParseCommandLine
        // does not see the path as an operand. The value is taken as it stands, even when it
        // begins with "--".
        plugin = argv[++i];
    } else if (a == "--wait" || a.compare(0, 7, "--wait=") == 0) {
        if (a == "--wait" && i + 1 >= argc) return Usage("--wait needs a number of SECONDS");
        // Both spellings end in the same check: "--wait 2" takes the next argument, "--wait=2"
        // what follows the 7 characters of "--wait=".
        const std::string text = a == "--wait" ? argv[++i] : a.substr(7);
        char *end = nullptr;
        errno = 0;
        const double seconds = std::strtod(text.c_str(), &end);
        // The whole text must be a finite number of 0 or more. "1.5" passes; "5s" stops at the s,
        // "1e999" sets errno, and "inf" and "nan" fail isfinite. The empty text needs its own
        // test, because strtod then leaves end on the terminating zero as after a full read. Main
        // sets the locale only after parsing, so the decimal sign is a point for every user.
        if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < 0)
            return Usage("--wait needs a number of SECONDS, not '" + text + "'");
        args.wait = seconds;
        // Kept apart from the value, since "--wait 5" equals the default and could not be told
        // from no option at all.
        args.waitGiven = true;
    } else if (a == "--index") {
        args.byIndex = true;
    } else if (a == "--key-index") {
        args.byKeyIndex = true;
    } else if (a == "--all") {
        args.all = true;
    } else if (a == "--existing") {
        args.existing = true;
    } else if (a == "--strict") {
        args.strict = true;
    } else if (a == "--raw") {
        args.raw = true;
    } else if (a == "--quiet") {
        g_quiet = true;
    } else if (a == "--format") {
        if (i + 1 >= argc) return Usage("--format needs a FORMAT");
        args.format = argv[++i];
    } else if (a.compare(0, 9, "--format=") == 0) {
        args.format = a.substr(9);
    } else if (a == "--prefix") {
        if (i + 1 >= argc) return Usage("--prefix needs a PREFIX");
        args.prefix = argv[++i];
    } else if (a.compare(0, 9, "--prefix=") == 0) {
        args.prefix = a.substr(9);
    } else {
        // Flags are compared whole, so "--all=1" ends here as well.
        return Usage("unknown option '" + a + "'");
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, char **argv, Args &args, std::string &plugin) {
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The short forms become long ones, so TakeOption knows one spelling of each. Other words
        // with a single dash, such as "-" for standard input or "-5", are left to be the command
        // or an operand.
        if (!optionsDone && (a == "-h" || a == "-q")) a = a == "-h" ? "--help" : "--quiet";
        // The size test keeps a bare "--" out of TakeOption; it is the end mark handled below.
        if (!optionsDone && a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (std::optional<int> exit = TakeOption(a, argc, argv, i, args, plugin)) return exit;
        } else if (!optionsDone && a == "--") {
            // Only the first "--" is swallowed. In "set -- f s k --x" the last word becomes an
            // operand, and so would a second "--".
            optionsDone = true;
        } else if (args.command.empty()) {
            args.command = a;
        } else {
            args.operands.push_back(a);
        }
    }
    return std::nullopt;
}

// Refuses an option that the command would otherwise silently ignore. --quiet and --plugin are not
// tested, as they go with every command. The first rule broken gives the message.
std::optional<int> CheckCommand(const Args &args) {
    const std::string &cmd = args.command;
    if (cmd.empty()) return Usage("no command given");
    static const char *const COMMANDS[] = {"get", "set", "sections", "keys", "list", "dump", "check", "diff"};
    // The comparison is by content, as cmd is a std::string, and it is case-sensitive: "Get" is
    // unknown.
    if (std::find(std::begin(COMMANDS), std::end(COMMANDS), cmd) == std::end(COMMANDS))
        return Usage("unknown command '" + cmd + "'");
    if (args.waitGiven && cmd != "set") return Usage("--wait is an option of set");
    if (args.ByAnyIndex() && cmd != "get" && cmd != "set" && cmd != "keys")
        return Usage("'" + cmd + "' takes no index options");
    if (args.all && cmd != "get") return Usage("--all is an option of get");
    if ((args.existing || args.strict || args.raw) && cmd != "set")
        return Usage("--existing, --strict and --raw are options of set");
    if (!args.format.empty() && cmd != "list") return Usage("--format is an option of list");
    // The line above lets a format through only with list, so testing for "sh" also ensures the
    // command is list.
    if (args.prefix && args.format != "sh") return Usage("--prefix is an option of list --format=sh");
    // An empty prefix counts as given and is refused here. ShName relies on this check, as it puts
    // the prefix in front of the name unchanged.
    if (args.prefix && !IsShIdentifier(*args.prefix))
        return Usage("--prefix '" + *args.prefix +
                     "' is not a shell name (a letter or _, then letters, digits, _)");
    return std::nullopt;
}

}  // namespace velt::cli
