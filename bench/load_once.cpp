// One timed operation in a new process, then exit: the fresh-process
// measurement (bench/fresh.py starts one of these per run) and the process
// whose peak memory /usr/bin/time -v reports.
//
//   load_once MODE FILE
//
// Loads:
//   veltplg    Create through the plug-in's table, then Release(h, 0)
//   veltplg-dlopen  the same, with the loading of the plug-in (dlopen,
//              GetInterface) and its unloading inside the timing
//   inih       ini_parse with a handler that keeps nothing
//   simpleini  CSimpleIniA::LoadFile
//   gkeyfile   g_key_file_load_from_file of FILE's "#"-comment twin
//   memchr     open, fstat, read, memchr for every LF: the lower limit
//   none       the plug-in loaded, no document: the baseline of the memory
//   veltplg-index  Create (untimed), then every key of every section read
//              once by index and once by name (GetSectionName, GetKeyCount,
//              GetKeyName, GetString), so that every index of the lookups
//              and listings is built: the memory with the index included
// Saves (FILE is overwritten with the same bytes):
//   veltplg-save   Create (untimed), then Release(h, 1)
//   veltplg-release  Create (untimed), then Release(h, 0): what a save
//                  costs beyond writing the file is the difference
//   write-rename   the file's bytes read (untimed, the file closed again),
//                  then written to a new file in the same folder, fsync'ed
//                  and renamed over FILE
//
// Prints "ns=N faults=F" on stdout: the operation's time, measured inside
// the process, so that process start and (but in veltplg-dlopen) library
// loading are left out, and
// the page faults taken during it (first touches of code and memory, which
// dominate a small file in a new process). The plug-in is loaded (untimed)
// in every other mode, so that all modes start alike. bench/load_c.c is the
// same from a C host.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "peers.h"
#include "read_everything.h"
#include "support/Plugin.h"

namespace {

using Clock = std::chrono::steady_clock;

long MinorFaults() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s veltplg|veltplg-dlopen|inih|simpleini|gkeyfile|memchr|none|veltplg-index|veltplg-save|veltplg-release|write-rename FILE\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const char *path = argv[2];
    std::optional<velt::test::Plugin> loaded;
    if (mode != "veltplg-dlopen") loaded.emplace();
    bool ok = true;
    Clock::time_point start, stop;
    const long faults = MinorFaults();
    if (mode == "veltplg-dlopen") {
        start = Clock::now();
        {
            velt::test::Plugin fresh;
            VELTHANDLE h = fresh->Create(path);
            ok = h != nullptr && fresh->GetSectionCount(h) >= 0;
            fresh->Release(h, 0);
        }
        stop = Clock::now();
    } else if (mode == "none") {
        start = stop = Clock::now();
    } else if (mode == "veltplg") {
        start = Clock::now();
        VELTHANDLE h = (*loaded)->Create(path);
        ok = h != nullptr && (*loaded)->GetSectionCount(h) >= 0;
        (*loaded)->Release(h, 0);
        stop = Clock::now();
    } else if (mode == "inih") {
        start = Clock::now();
        ok = velt::bench::LoadInih(path);
        stop = Clock::now();
    } else if (mode == "simpleini") {
        start = Clock::now();
        ok = velt::bench::LoadSimpleIni(path);
        stop = Clock::now();
    } else if (mode == "gkeyfile") {
        const std::string twin = velt::bench::HashTwin(path);
        start = Clock::now();
        ok = velt::bench::LoadGKeyFile(twin.c_str());
        stop = Clock::now();
    } else if (mode == "memchr") {
        start = Clock::now();
        ok = velt::bench::ReadMemchr(path) >= 0;
        stop = Clock::now();
    } else if (mode == "veltplg-save") {
        VELTHANDLE h = (*loaded)->Create(path);
        start = Clock::now();
        (*loaded)->Release(h, 1);
        stop = Clock::now();
        ok = h != nullptr;
    } else if (mode == "veltplg-index") {
        VELTHANDLE h = (*loaded)->Create(path);
        start = Clock::now();
        const PluginInterface &api = loaded->Api();
        ok = h != nullptr && ReadEverything(&api, h) != 0;
        stop = Clock::now();
        api.Release(h, 0);
        ok = ok && h != nullptr;
    } else if (mode == "veltplg-release") {
        VELTHANDLE h = (*loaded)->Create(path);
        start = Clock::now();
        (*loaded)->Release(h, 0);
        stop = Clock::now();
        ok = h != nullptr;
    } else if (mode == "write-rename") {
        const std::string bytes = velt::bench::ReadBytes(path);
        start = Clock::now();
        ok = velt::bench::WriteRename(path, bytes);
        stop = Clock::now();
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    if (!ok) {
        std::fprintf(stderr, "%s failed on %s\n", mode.c_str(), path);
        return 1;
    }
    const long taken = MinorFaults() - faults;
    std::printf("ns=%lld faults=%ld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count()), taken);
    return 0;
}
