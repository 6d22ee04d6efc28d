// The cost of one slot call as a document grows: lookups, edits that add
// keys, sections and inserted items, and listing by index, at a thousand
// and at a million records. Flat costs give flat columns.
//
//   slot_costs [LARGE]    (LARGE records in the big runs, default 1000000)
//   slot_costs --rss FILE the memory of FILE loaded, and once every key has
//                         been read by name (which builds the lookups' indexes)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "RssKiB.h"
#include "support/Plugin.h"

namespace {

using Clock = std::chrono::steady_clock;

int MemoryOf(const PluginInterface &api, const char *path) {
    const long base = RssKiB();
    VELTHANDLE h = api.Create(path);
    const long loaded = RssKiB();
    char name[VELTPLG_NAME_BUFFER_SIZE], key[VELTPLG_NAME_BUFFER_SIZE], buf[512];
    long found = 0, keys = 0;
    for (int32_t i = 0, n = api.GetSectionCount(h); i < n; ++i) {
        api.GetSectionName(h, i, name);
        for (int32_t j = 0, k = api.GetKeyCount(h, i); j < k; ++j, ++keys) {
            api.GetKeyName(h, i, j, key);
            found += api.GetString(h, name, key, buf, sizeof buf);
        }
    }
    const long read = RssKiB();
    api.Release(h, 0);
    std::printf("RSS: process %ld KiB; loaded +%ld KiB; every key read by name (%ld of %ld found) +%ld KiB more\n",
                base, loaded - base, found, keys, read - loaded);
    return 0;
}

double Micros(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// Runs call(i) for i in [0, n) and gives the mean cost of the first and of
// the last calls (a tenth of them, at most a thousand), and the whole time.
template <class F>
void Measure(const char *what, long n, F &&call) {
    // A tenth of the calls at each end, at most a thousand.
    const long edge = n / 10 < 1000 ? (n / 10 > 0 ? n / 10 : 1) : 1000;
    auto t0 = Clock::now();
    for (long i = 0; i < edge; ++i) call(i);
    auto t1 = Clock::now();
    for (long i = edge; i < n - edge; ++i) call(i);
    auto t2 = Clock::now();
    for (long i = n - edge; i < n; ++i) call(i);
    auto t3 = Clock::now();
    std::printf("%-46s n=%-8ld first %8.3f us/call, last %8.3f us/call, all %8.1f ms\n", what, n,
                Micros(t0, t1) / static_cast<double>(edge), Micros(t2, t3) / static_cast<double>(edge),
                Micros(t0, t3) / 1000.0);
}

}  // namespace

int main(int argc, char **argv) {
    velt::test::Plugin plugin;
    const PluginInterface &api = plugin.Api();
    if (argc == 3 && std::string(argv[1]) == "--rss") return MemoryOf(api, argv[2]);
    const long large = argc > 1 ? std::atol(argv[1]) : 1000000;
    char buf[512];

    for (long n : {1000L, large}) {
        std::printf("--- %ld records\n", n);
        {
            VELTHANDLE h = api.Create("");
            Measure("WriteString, a new key in one section", n, [&](long i) {
                api.WriteString(h, "s", ("key" + std::to_string(i)).c_str(), "value");
            });
            Measure("GetString, every key by name", n, [&](long i) {
                api.GetString(h, "s", ("key" + std::to_string(i)).c_str(), buf, sizeof buf);
            });
            Measure("GetString, the last key", n, [&](long) {
                api.GetString(h, "s", ("key" + std::to_string(n - 1)).c_str(), buf, sizeof buf);
            });
            Measure("GetValue (exact key), the last key", n, [&](long) {
                api.GetValue(h, 0, ("key" + std::to_string(n - 1)).c_str(), buf, sizeof buf);
            });
            Measure("SetValue, inserting a new key", n, [&](long i) {
                api.SetValue(h, 0, ("ins" + std::to_string(i)).c_str(), "v");
            });
            Measure("WriteString, the same key again", n, [&](long) { api.WriteString(h, "s", "key7", "other"); });
            api.Release(h, 0);
        }
        {
            VELTHANDLE h = api.Create("");
            Measure("WriteString, a new section each call", n, [&](long i) {
                api.WriteString(h, ("sec" + std::to_string(i)).c_str(), "k", "v");
            });
            Measure("GetString, the last section", n, [&](long) {
                api.GetString(h, ("sec" + std::to_string(n - 1)).c_str(), "k", buf, sizeof buf);
            });
            Measure("FindSectionIndex, the last section", n, [&](long) {
                api.FindSectionIndex(h, ("sec" + std::to_string(n - 1)).c_str());
            });
            api.Release(h, 0);
        }
        {
            // A file of n one-key sections, listed through the index slots.
            const std::string path = "slot_costs.ini";
            {
                std::ofstream out(path, std::ios::binary);
                for (long i = 0; i < n; ++i) out << "[s" << i << "]\nk=" << i << "\n";
            }
            VELTHANDLE h = api.Create(path.c_str());
            auto t0 = Clock::now();
            const int32_t sections = api.GetSectionCount(h);
            long names = 0;
            for (int32_t i = 0; i < sections; ++i) {
                names += api.GetSectionName(h, i, buf) == 0;
                for (int32_t j = 0, keys = api.GetKeyCount(h, i); j < keys; ++j) names += api.GetKeyName(h, i, j, buf) == 0;
            }
            auto t1 = Clock::now();
            std::printf("%-46s n=%-8ld %ld names in %8.1f ms\n", "listing by index (count, names, keys)", n, names,
                        Micros(t0, t1) / 1000.0);
            api.Release(h, 0);
            std::remove(path.c_str());
        }
    }
    return 0;
}
