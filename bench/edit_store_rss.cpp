// A document that stays open while a host sets the same key again and
// again: how much the process grows. Prints the resident set size after the
// first thousand calls and at the end, and the growth between them.
//
//   edit_store_rss [CALLS [same|varied]]
//
// same:   every value is 100 bytes (the default), the text changes each call
// varied: value lengths cycle through 1..400 bytes, so that a new text often
//         does not fit the room of the one it replaces
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "RssKiB.h"
#include "support/Plugin.h"

namespace {

}  // namespace

int main(int argc, char **argv) {
    const long long calls = argc > 1 ? std::atoll(argv[1]) : 10000000;
    const bool varied = argc > 2 && std::strcmp(argv[2], "varied") == 0;
    velt::test::Plugin plugin;
    // No file behind the document: the first call adds the section and key.
    VELTHANDLE doc = plugin->Create("");
    if (doc == nullptr) return 1;

    std::string value(400, 'v');
    long long failures = 0;
    long before = 0;
    auto start = std::chrono::steady_clock::now();
    for (long long i = 0; i < calls; ++i) {
        if (i == 1000) {
            before = RssKiB();
            start = std::chrono::steady_clock::now();
        }
        const std::size_t len = varied ? 1 + static_cast<std::size_t>(i % 400) : 100;
        char digits[24];
        int n = std::snprintf(digits, sizeof digits, "%lld", i);
        std::string v = value.substr(0, len);
        v.replace(0, std::min<std::size_t>(len, static_cast<std::size_t>(n)), digits,
                  std::min<std::size_t>(len, static_cast<std::size_t>(n)));
        if (plugin->WriteString(doc, "Section", "Key", v.c_str()) != 1) ++failures;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = RssKiB();

    char check[512] = {};
    plugin->GetString(doc, "Section", "Key", check, sizeof check);
    plugin->Release(doc, 0);
    std::printf("calls %lld (%s values), failed %lld\n", calls, varied ? "1..400-byte" : "100-byte", failures);
    std::printf("RSS after 1000 calls %ld KiB, at the end %ld KiB, growth %ld KiB\n", before, after,
                after - before);
    std::printf("%.1f ns a call after the first 1000; last value %zu bytes\n",
                calls > 1000 ? seconds * 1e9 / static_cast<double>(calls - 1000) : 0.0, std::strlen(check));
    return failures == 0 ? 0 : 1;
}
