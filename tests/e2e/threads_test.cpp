// Separate documents share nothing: eight threads at once, each with its own
// file, fetch the table and create, read, edit, render and save their own
// documents. Run under ThreadSanitizer by the sanitizer stage.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

// Worker threads meet at a shared counter, then each repeats load, check, edit, render and save on
// its own path, so a round reads back what the round before it saved. Failures come back as
// strings, which the main thread checks once all workers are joined.
constexpr int THREADS = 8;
constexpr int ROUNDS = 40;

// One thread's work; returns "" or what went wrong.
std::string Work(const Plugin &plugin, const PluginInterface *expected, const std::string &path, int id,
                 std::atomic<int> &ready) {
    // Holds each thread until all THREADS have arrived, so their rounds overlap; starting fewer
    // threads would leave this spinning forever.
    ready.fetch_add(1);
    while (ready.load() < THREADS) std::this_thread::yield();
    const std::string mine = "t" + std::to_string(id);
    for (int round = 0; round < ROUNDS; ++round) {
        const PluginInterface *api = plugin.GetInterfaceFn()();
        if (api != expected) return "GetInterface gave another table";
        VELTHANDLE doc = api->Create(path.c_str());
        if (doc == nullptr) return "Create gave null";
        char value[64];
        // Round 0 has no earlier save to read; round 5 must find "4".
        if (round > 0) {
            if (api->GetString(doc, mine.c_str(), "round", value, sizeof value) != 1) return "round not found";
            if (std::to_string(round - 1) != value) return "read " + std::string(value) + " in round " + std::to_string(round);
        }
        if (api->WriteString(doc, mine.c_str(), "round", std::to_string(round).c_str()) != 1) return "WriteString failed";
        api->WriteString(doc, mine.c_str(), ("k" + std::to_string(round)).c_str(), "v");
        uint32_t len = 0;
        char *text = api->SaveToBuffer(doc, &len);
        if (text == nullptr) return "SaveToBuffer gave null";
        // Copied by length before the buffer is freed, as the checks below still need the text.
        std::string rendered(text, len);
        Plugin::FreeBuffer(text);
        if (rendered.find("[" + mine + "]\r\n") != 0) return "rendered text starts wrong: " + rendered.substr(0, 20);
        // A section leaked from another thread's document would raise this above one.
        if (api->GetSectionCount(doc) != 1) return "section count";
        api->Release(doc, 1);
    }
    return "";
}

TEST(Threads, SeparateDocumentsAtOnce) {
    Plugin plugin;
    TempDir dir;
    const PluginInterface *expected = plugin.GetInterfaceFn()();
    // Sized before the threads start: each writes only its own element, so no lock is needed.
    std::vector<std::string> results(THREADS);
    std::vector<std::thread> threads;
    threads.reserve(THREADS);
    std::atomic<int> ready{0};
    for (int i = 0; i < THREADS; ++i) {
        // i is captured by value because the loop goes on changing it.
        threads.emplace_back([&, i] { results[i] = Work(plugin, expected, dir.File("t" + std::to_string(i) + ".ini"), i, ready); });
    }
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < THREADS; ++i) {
        EXPECT_EQ(results[i], "") << "thread " << i;
        std::string text = ReadBytes(dir.File("t" + std::to_string(i) + ".ini"));
        // "round" is written before "k0" in round 0, so it stays the first key and ends as 39.
        EXPECT_EQ(text.find("[t" + std::to_string(i) + "]\r\nround=" + std::to_string(ROUNDS - 1) + "\r\n"), 0u);
    }
}

}  // namespace
}  // namespace velt::test
