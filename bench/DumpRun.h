// What loader_dump and save_dump share: the build of the plug-in named on
// the command line, the seed and the count of cases, and the one temporary
// file every case is written to. The process's locale (LC_ALL, LOCPATH)
// chooses the code page.
#pragma once

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "VeltPlg.hpp"

namespace dump {

inline void WriteFile(const char *path, const std::string &bytes) {
    std::FILE *f = std::fopen(path, "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// argv: LIB SEED COUNT [more]; oneCase(api, rng, path, caseNumber) runs
// each case, writing its file to path itself. Returns the exit code.
template <class OneCase>
int Run(int argc, char **argv, const char *usage, const char *tempName, OneCase &&oneCase) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    std::optional<veltplg::Library> lib;
    try {
        lib.emplace(argv[1]);
    } catch (const veltplg::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    const long count = std::strtol(argv[3], nullptr, 10);
    std::string path = std::string("/tmp/") + tempName + "_XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0) return 1;
    close(fd);
    for (long c = 0; c < count; ++c) oneCase(&lib->Api(), rng, path.c_str(), c);
    std::remove(path.c_str());
    return 0;
}

}  // namespace dump
