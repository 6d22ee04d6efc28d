// The save of the Windows DLL, in a warm loop: first the load a save comes
// after (Create and Release(h, 0) of a tiny file), then Release(h, 1) of a
// document that was loaded and given one edit, on a small file (76 kB, 200 sections
// x 20 keys) and a large one (12 MB), by both routes (a plain file, which is
// replaced by a rename, and a file with a second hard link, written in
// place). Several DLLs in one run take turns round by round, so that they
// meet the same machine state:
//
//   win_save_bench [ROUNDS] DLL...     (under Wine: wine64 win_save_bench.exe 31 A.dll B.dll)
//
// Each DLL must have a file name of its own (copy one build's VeltPlg.dll
// to old.dll, say). Prints the median and the best time of each case.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VeltPlg.hpp"

namespace {

std::string MakeText(int sections, int keys, int valueLength) {
    std::string text;
    for (int s = 0; s < sections; ++s) {
        text += "[section" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < keys; ++k)
            text += "key" + std::to_string(k) + "=" +
                    std::string(static_cast<std::size_t>(valueLength), 'v') + "\r\n";
    }
    return text;
}

void Write(const std::string &path, const std::string &text) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

struct Case {
    const char *name;
    std::string source;  // the file each round starts from
    bool hardLink;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    int first = 1, rounds = 21;
    if (argc > 1 && std::atoi(argv[1]) > 0) rounds = std::atoi(argv[first++]);
    if (first >= argc) {
        std::fprintf(stderr, "usage: win_save_bench [ROUNDS] DLL...\n");
        return 2;
    }
    std::vector<std::unique_ptr<veltplg::Library>> dlls;
    try {
        for (int i = first; i < argc; ++i) dlls.push_back(std::make_unique<veltplg::Library>(argv[i]));
    } catch (const veltplg::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    const std::filesystem::path dir =
        std::filesystem::path(tmp) / ("veltplg-save-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    const std::string small = (dir / "small.ini").string(), big = (dir / "big.ini").string();
    Write(small, MakeText(200, 20, 12));
    Write(big, MakeText(20000, 20, 24));
    const Case cases[] = {{"small, replaced", small, false},
                          {"small, in place", small, true},
                          {"12 MB, replaced", big, false},
                          {"12 MB, in place", big, true}};
    const std::string work = (dir / "work.ini").string(), link = (dir / "link.ini").string();

    // First what every save's load costs: Create and Release(h, 0) of a tiny
    // file, 500 times a round.
    {
        const std::string tiny = (dir / "tiny.ini").string();
        Write(tiny, "[s]\r\nk=1\r\n");
        std::vector<std::vector<double>> us(dlls.size());
        for (int r = 0; r < rounds; ++r)
            for (std::size_t d = 0; d < dlls.size(); ++d) {
                const PluginInterface &api = dlls[d]->Api();
                const auto t0 = std::chrono::steady_clock::now();
                for (int i = 0; i < 500; ++i) api.Release(api.Create(tiny.c_str()), 0);
                const auto t1 = std::chrono::steady_clock::now();
                us[d].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / 500);
            }
        for (std::size_t d = 0; d < dlls.size(); ++d)
            std::printf("%-16s %-24s median %8.1f us  best %8.1f us  (Create + Release(h, 0))\n",
                        "tiny, load", argv[first + static_cast<int>(d)], Median(us[d]),
                        *std::min_element(us[d].begin(), us[d].end()));
    }

    for (const Case &c : cases) {
        std::vector<std::vector<double>> ms(dlls.size());
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t d = 0; d < dlls.size(); ++d) {
                DeleteFileA(link.c_str());
                if (!CopyFileA(c.source.c_str(), work.c_str(), FALSE) ||
                    (c.hardLink && !CreateHardLinkA(link.c_str(), work.c_str(), nullptr))) {
                    std::fprintf(stderr, "cannot prepare %s\n", work.c_str());
                    return 1;
                }
                const PluginInterface &api = dlls[d]->Api();
                VELTHANDLE doc = api.Create(work.c_str());
                api.WriteString(doc, "section7", "key3", "saved");
                const auto t0 = std::chrono::steady_clock::now();
                api.Release(doc, 1);
                const auto t1 = std::chrono::steady_clock::now();
                ms[d].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                VELTHANDLE check = api.Create(work.c_str());
                char buf[16] = {};
                if (api.GetString(check, "section7", "key3", buf, sizeof buf) != 1 ||
                    std::string(buf) != "saved") {
                    std::fprintf(stderr, "%s: the save did not land\n", argv[first + static_cast<int>(d)]);
                    return 1;
                }
                api.Release(check, 0);
            }
        }
        for (std::size_t d = 0; d < dlls.size(); ++d)
            std::printf("%-16s %-24s median %8.3f ms  best %8.3f ms  (%d rounds)\n", c.name,
                        argv[first + static_cast<int>(d)], Median(ms[d]),
                        *std::min_element(ms[d].begin(), ms[d].end()), rounds);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
