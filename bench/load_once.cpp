// Loads one file once and exits: the process whose peak memory
// /usr/bin/time -v reports.
//
//   load_once veltplg FILE   Create through the plug-in's table, then Release
//   load_once inih FILE      ini_parse with a handler that keeps nothing
//   load_once simpleini FILE CSimpleIniA::LoadFile
//   load_once none FILE      the plug-in loaded, no document: the baseline
#include <SimpleIni.h>
#include <ini.h>

#include <cstdio>
#include <cstring>

#include "support/Plugin.h"

namespace {
int NoOpHandler(void *, const char *, const char *, const char *) { return 1; }
}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s veltplg|inih|simpleini|none FILE\n", argv[0]);
        return 2;
    }
    const char *mode = argv[1], *path = argv[2];
    if (std::strcmp(mode, "inih") == 0) return ini_parse(path, NoOpHandler, nullptr) == 0 ? 0 : 1;
    if (std::strcmp(mode, "simpleini") == 0) {
        CSimpleIniA ini;
        return ini.LoadFile(path) < 0 ? 1 : 0;
    }
    velt::test::Plugin plugin;
    if (std::strcmp(mode, "none") == 0) return 0;
    if (std::strcmp(mode, "veltplg") != 0) return 2;
    VELTHANDLE h = plugin->Create(path);
    if (h == nullptr) return 1;
    int32_t sections = plugin->GetSectionCount(h);
    plugin->Release(h, 0);
    std::printf("%d sections\n", sections);
    return sections > 0 ? 0 : 1;
}
