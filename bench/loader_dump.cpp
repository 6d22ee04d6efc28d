// Loads COUNT random byte files through one build of the plug-in and prints
// everything a host can observe of each: the rendered text, the snapshot,
// keys and values (trace lines too with VELTPLG_TRACE_FD=1). Two builds that
// load alike print the same; compare them when changing the loader:
//
//   VELTPLG_TRACE_FD=1 loader_dump OLD.so 7 20000 >a 2>&1
//   VELTPLG_TRACE_FD=1 loader_dump NEW.so 7 20000 >b 2>&1
//   diff <(sed 's/Ln:[0-9]*/Ln:N/' a) <(sed 's/Ln:[0-9]*/Ln:N/' b)
//
// "long" as a fourth argument makes longer lines with fewer "["; "big"
// makes files of hundreds of lines (up to some 100 kB), whose lines cross the
// loader's 4 KiB scan chunks at every offset. "files" in place of the seed
// prints the same of the files named and of the files in the folders named
// (a fuzz corpus, gen_ini's outputs), in name order:
//
//   VELTPLG_TRACE_FD=1 loader_dump NEW.so files fuzz/corpus bench-data/*.ini >b 2>&1
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DumpRun.h"

namespace {

std::string RandomFile(std::mt19937 &rng, bool longLines, bool big) {
    auto pick = [&](const char *set, std::size_t n) { return set[rng() % n]; };
    std::string s;
    if (big) {
        // Mostly short key lines, some long ones, CR runs, a rare NUL.
        static const char BYTES[] = "k]=;  \taBx=;\r\x81\x5B\xE0";
        const int lines = 50 + static_cast<int>(rng() % 1500);
        for (int l = 0; l < lines; ++l) {
            const unsigned shape = rng() % 100;
            std::size_t len = shape < 80 ? rng() % 40 : shape < 95 ? 40 + rng() % 30 : rng() % 300;
            if (shape < 50) {
                // One draw a statement: the order of draws is the same in every build.
                s += "key" + std::to_string(rng() % 100);
                s += rng() % 2 ? " = " : "=";
            }
            for (std::size_t i = 0; i < len; ++i) {
                unsigned r = rng() % 2000;
                s += r < 3 ? '[' : r < 4 && rng() % 50 == 0 ? '\0' : r < 40 ? pick(BYTES, sizeof BYTES - 1) : 'v';
            }
            s += rng() % 4 ? "\r\n" : "\n";
        }
        return s;
    }
    if (!longLines) {
        static const char BYTES[] = "[]=; \t\r\n\0aB\xEF\xBB\xBF\r\n=k\x81\x5B\x82\x5D\xE0";
        std::size_t len = rng() % 60;
        for (std::size_t i = 0; i < len; ++i) s += pick(BYTES, sizeof BYTES - 1);
    } else {
        static const char BYTES[] = "k]=;   \taBkx=;\x81\x5D";
        int lines = 1 + static_cast<int>(rng() % 6);
        for (int l = 0; l < lines; ++l) {
            std::size_t len = rng() % 90;
            for (std::size_t i = 0; i < len; ++i) {
                unsigned r = rng() % 1000;
                s += r < 5 ? '[' : r < 6 ? '\0' : pick(BYTES, sizeof BYTES - 1);
            }
            s += rng() % 3 ? "\r\n" : "\n";
        }
    }
    if (rng() % 5 == 0) s = "\xEF\xBB\xBF" + s;
    return s;
}

// Everything a host can observe of the document at path.
void Print(const PluginInterface *api, const char *path) {
    VELTHANDLE h = api->Create(path);
    std::fflush(stderr);
    uint32_t n = 0;
    char *text = api->SaveToBuffer(h, &n);
    for (uint32_t i = 0; i < n; ++i) std::printf("%02x", static_cast<unsigned char>(text[i]));
    veltplg::FreeHostBuffer(text);
    int32_t sections = api->GetSectionCount(h);
    std::printf("\nsections %d\n", sections);
    for (int32_t s = 0; s <= sections; ++s) {
        char name[VELTPLG_NAME_BUFFER_SIZE] = {};
        long long rc = static_cast<long long>(api->GetSectionName(h, s, name));
        int32_t keys = api->GetKeyCount(h, s);
        std::printf(" %d %lld [%s] %d:", s, rc, name, keys);
        for (int32_t k = 0; k < keys; ++k) {
            char key[VELTPLG_NAME_BUFFER_SIZE] = {}, value[300] = {};
            api->GetKeyName(h, s, k, key);
            api->GetValueByIndex(h, s, k, value, sizeof value);
            std::printf(" <%s=%s>", key, value);
        }
        std::printf("\n");
    }
    api->Release(h, 0);
}

// loader_dump LIB files PATH...
int Files(int argc, char **argv) {
    namespace fs = std::filesystem;
    std::setlocale(LC_ALL, "");
    std::vector<fs::path> files;
    for (int i = 3; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto &e : fs::recursive_directory_iterator(argv[i]))
                if (e.is_regular_file()) files.push_back(e.path());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    std::sort(files.begin(), files.end());
    try {
        veltplg::Library lib(argv[1]);
        for (const fs::path &f : files) {
            std::printf("file %s\n", f.string().c_str());
            std::fflush(stdout);
            Print(&lib.Api(), f.string().c_str());
        }
    } catch (const veltplg::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 2 && std::strcmp(argv[2], "files") == 0) return Files(argc, argv);
    const bool longLines = argc > 4 && std::strcmp(argv[4], "long") == 0;
    const bool big = argc > 4 && std::strcmp(argv[4], "big") == 0;
    return dump::Run(argc, argv, "LIB SEED COUNT [long|big], or LIB files PATH...", "loader_dump",
                     [&](const PluginInterface *api, std::mt19937 &rng, const char *path, long c) {
                         dump::WriteFile(path, RandomFile(rng, longLines, big));
                         std::printf("case %ld\n", c);
                         std::fflush(stdout);
                         Print(api, path);
                     });
}
