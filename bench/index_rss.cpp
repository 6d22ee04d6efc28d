// The memory of a document with every index built, from a C++ host that has
// nothing of its own but libstdc++: the plug-in loaded through the C++
// wrapper, FILE loaded, every section name and key listed by index and read
// by name (as load_once's veltplg-index does), then released. Run it under
// /usr/bin/time -v; without FILE it gives the host's own pages (the plug-in
// loaded).
//
//   index_rss [FILE]
#include <cstdio>
#include <cstdlib>

#include "VeltPlg.hpp"
#include "read_everything.h"

int main(int argc, char **argv) {
    // VELTPLG_PLUGIN names another build, as for the other programs here.
    const char *env = std::getenv("VELTPLG_PLUGIN");
    veltplg::Library lib(env != nullptr && *env != '\0' ? env : VELTPLG_PLUGIN_PATH);
    const PluginInterface &api = lib.Api();
    if (argc < 2) return 0;
    VELTHANDLE h = api.Create(argv[1]);
    if (h == nullptr) return 1;
    const bool ok = ReadEverything(&api, h) != 0;
    api.Release(h, 0);
    if (!ok) std::fprintf(stderr, "index_rss: a listing call failed on %s\n", argv[1]);
    return ok ? 0 : 1;
}
