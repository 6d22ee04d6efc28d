// What a Windows host would otherwise use: the system's profile functions,
// which find the file, read it and look the key up again on every call,
// against this DLL, which reads the file once into a document.
//
//   win_profile_bench [DLL]      (under Wine: wine64 win_profile_bench.exe)
//
// On one file of 200 sections x 20 keys, in one run:
//   read:  every key once, one call each: GetPrivateProfileStringA, against
//          Create once + GetString per key + Release;
//   write: 100 values: WritePrivateProfileStringA, against Create +
//          WriteString per value + Release with the save flag.
// Each side is timed end to end (opening and saving included); the best of
// a few rounds is reported. Every value read is checked, and each written
// file is read back through the other API.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "VeltPlg.hpp"

namespace {

constexpr int SECTIONS = 200, KEYS = 20, WRITES = 100, ROUNDS = 3;

std::string Section(int s) { return "section" + std::to_string(s); }
std::string Key(int k) { return "key" + std::to_string(k); }
std::string Value(int s, int k) { return "value_" + std::to_string(s) + "_" + std::to_string(k); }
// The i-th write: spread over the file, so no two land in one section.
int WriteSection(int i) { return (i * 37) % SECTIONS; }
int WriteKey(int i) { return (i * 7) % KEYS; }

void MakeFile(const std::string &path) {
    std::string text;
    for (int s = 0; s < SECTIONS; ++s) {
        text += "[" + Section(s) + "]\r\n";
        for (int k = 0; k < KEYS; ++k) text += Key(k) + "=" + Value(s, k) + "\r\n";
    }
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// Best wall time of ROUNDS runs of fn, in milliseconds; prepare runs
// untimed before each.
double BestMs(const std::function<void()> &prepare, const std::function<void()> &fn) {
    double best = 1e300;
    for (int r = 0; r < ROUNDS; ++r) {
        prepare();
        auto t0 = std::chrono::steady_clock::now();
        fn();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

int g_wrong = 0;
void Check(bool ok, const char *what) {
    if (!ok && g_wrong++ < 5) std::fprintf(stderr, "wrong result: %s\n", what);
}

}  // namespace

int main(int argc, char **argv) {
    const char *dllPath = argc > 1 ? argv[1] : "VeltPlg.dll";
    std::optional<veltplg::Library> dll;
    try {
        dll.emplace(dllPath);
    } catch (const veltplg::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const PluginInterface *api = &dll->Api();

    // The profile functions take a folder-less name as one in the Windows
    // folder: every path here is absolute.
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::filesystem::path dir = std::filesystem::path(tmp) / ("veltplg-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    const std::string source = (dir / "source.ini").string();
    const std::string work = (dir / "work.ini").string();
    MakeFile(source);
    auto fresh = [&] {
        if (!CopyFileA(source.c_str(), work.c_str(), FALSE)) {
            std::fprintf(stderr, "cannot copy %s\n", source.c_str());
            std::exit(1);
        }
    };
    char buf[64];

    const double profileRead = BestMs(fresh, [&] {
        for (int s = 0; s < SECTIONS; ++s)
            for (int k = 0; k < KEYS; ++k) {
                DWORD n = GetPrivateProfileStringA(Section(s).c_str(), Key(k).c_str(), "", buf, sizeof buf,
                                                   work.c_str());
                Check(n > 0 && Value(s, k) == buf, "GetPrivateProfileStringA");
            }
    });
    const double dllRead = BestMs(fresh, [&] {
        VELTHANDLE doc = api->Create(work.c_str());
        for (int s = 0; s < SECTIONS; ++s)
            for (int k = 0; k < KEYS; ++k) {
                int32_t ok = api->GetString(doc, Section(s).c_str(), Key(k).c_str(), buf, sizeof buf);
                Check(ok == 1 && Value(s, k) == buf, "GetString");
            }
        api->Release(doc, 0);
    });

    auto newValue = [](int i) { return "new_" + std::to_string(i); };
    const double profileWrite = BestMs(fresh, [&] {
        for (int i = 0; i < WRITES; ++i)
            Check(WritePrivateProfileStringA(Section(WriteSection(i)).c_str(), Key(WriteKey(i)).c_str(),
                                             newValue(i).c_str(), work.c_str()),
                  "WritePrivateProfileStringA");
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, work.c_str());  // flush the cache to disk
    });
    {
        VELTHANDLE doc = api->Create(work.c_str());
        for (int i = 0; i < WRITES; ++i)
            Check(api->GetString(doc, Section(WriteSection(i)).c_str(), Key(WriteKey(i)).c_str(), buf,
                                 sizeof buf) == 1 && newValue(i) == buf,
                  "profile-written file read by the DLL");
        api->Release(doc, 0);
    }
    const double dllWrite = BestMs(fresh, [&] {
        VELTHANDLE doc = api->Create(work.c_str());
        for (int i = 0; i < WRITES; ++i)
            Check(api->WriteString(doc, Section(WriteSection(i)).c_str(), Key(WriteKey(i)).c_str(),
                                   newValue(i).c_str()) == 1,
                  "WriteString");
        api->Release(doc, 1);
    });
    for (int i = 0; i < WRITES; ++i) {
        GetPrivateProfileStringA(Section(WriteSection(i)).c_str(), Key(WriteKey(i)).c_str(), "", buf, sizeof buf,
                                 work.c_str());
        Check(newValue(i) == buf, "DLL-saved file read by GetPrivateProfileStringA");
    }

    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(source, ec);
    std::filesystem::remove_all(dir, ec);

    const int reads = SECTIONS * KEYS;
    std::printf("file: %d sections x %d keys, %ju bytes; best of %d rounds\n", SECTIONS, KEYS,
                bytes, ROUNDS);
    std::printf("read  %5d keys   GetPrivateProfileStringA %9.2f ms   DLL %8.3f ms   ratio %7.1fx\n", reads,
                profileRead, dllRead, profileRead / dllRead);
    std::printf("write %5d values WritePrivateProfileStringA %7.2f ms   DLL %8.3f ms   ratio %7.1fx\n",
                WRITES, profileWrite, dllWrite, profileWrite / dllWrite);
    if (g_wrong != 0) {
        std::fprintf(stderr, "%d wrong results\n", g_wrong);
        return 1;
    }
    return 0;
}
