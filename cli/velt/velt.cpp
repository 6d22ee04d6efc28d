// velt: reads and edits INI files from the command line through the VeltPlg
// plug-in. It loads the library at run time and uses nothing but the table
// that GetInterface returns (through VeltPlg.hpp), like any other host.
//
// stdout carries only data (values, names, rendered text, diffs), so the
// output can be piped; every message of velt goes to stderr, one line each.
#include <clocale>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "Commands.h"
#include "Options.h"
#include "Output.h"
#include "Plugin.h"

namespace velt::cli {
namespace {

int Main(int argc, char **argv) {
    Args args;
    std::string plugin;
    if (std::optional<int> exit = ParseCommandLine(argc, argv, args, plugin)) return *exit;
    if (std::optional<int> exit = CheckCommand(args)) return *exit;

    // Texts are in the process's code page: take the user's.
    std::setlocale(LC_CTYPE, "");
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif

    std::optional<veltplg::Library> lib = LoadPlugin(plugin);
    if (!lib) return NO_PLUGIN;
    return Velt(*lib, args).Run();
}

}  // namespace
}  // namespace velt::cli

int main(int argc, char **argv) {
    try {
        return velt::cli::Main(argc, argv);
    } catch (const std::exception &e) {
        velt::cli::Message(std::string("failed: ") + e.what());
    } catch (...) {
        velt::cli::Message("failed");
    }
    return velt::cli::WRITE_FAILED;
}
