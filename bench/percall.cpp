// The cost of one call at 1 thousand and at 1 million items: lookups, edits
// and the index listing, through the plug-in's table, next to SimpleIni and
// GKeyFile where they have the same call. A flat cost gives the same figure
// at both sizes.
//
//   percall --data=DIR [--cap=SECONDS] [--only=TEXT] [--json=FILE]
//
// DIR holds the files bench/run.sh writes: pc1k.ini / pc1m.ini (40 and
// 40,000 sections of 25 keys) and big.ini (20,000 x 25, 12 MB) with their
// key lists pc1k.keys / pc1m.keys / big.keys (gen_ini --all-keys), one1k.ini / one1m.ini (one section of
// 1,000 and of 1,000,000 keys) and s1m.ini (1,000,000 sections of one key); huge.ini / huge.keys (4 sections
// of 125,000 keys), same1m.ini (1,000,000 one-key sections all named "same") and small.ini / small.keys
// (300,000 one-key sections).
//
// Every measurement stops at --cap seconds (10). A capped line says how many
// of its calls ran: a slot whose cost grows with the document would
// otherwise make the run endless. Its per-call figures are then those of the
// calls that ran, which for a growing cost are below the mean of all.
#include <SimpleIni.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/Plugin.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string g_data = ".";
double g_cap = 10.0;
std::string g_only;
std::FILE *g_json = nullptr;

const velt::test::Plugin &Lib() {
    static velt::test::Plugin plugin;
    return plugin;
}
const PluginInterface &Api() { return Lib().Api(); }

std::string DataFile(const std::string &name) { return g_data + "/" + name; }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Key {
    std::string sec, key;
};
std::vector<Key> LoadKeys(const std::string &path) {
    std::vector<Key> keys;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Key k;
        std::getline(fields, k.sec, '\t');
        std::getline(fields, k.key, '\t');
        keys.push_back(std::move(k));
    }
    return keys;
}

// Names made in advance, so that building them is not timed.
std::vector<std::string> Names(const char *prefix, std::size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    char buf[64];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%s%07zu", prefix, i);
        names.emplace_back(buf);
    }
    return names;
}

// A run of `total` calls, timed one call at a time (one clock read a call,
// about 30 ns, is in every figure), stopped at the cap.
struct Result {
    std::size_t done = 0, total = 0;
    double seconds = 0, first = 0, last = 0;  // per call: first and last 1,000 calls
    // The one call and the median call: a cost paid once (an index built on
    // first use, a list moved out of the load's arena) shows in the first
    // call, not in the median.
    double firstCall = 0, median = 0;
    // Per call over the first and the last tenth of the calls (of all of
    // them: only when the run was not capped).
    double firstTenth = 0, lastTenth = 0;
    double longest = 0;  // the longest call of all that ran
    bool capped = false;
};

Result RunCalls(std::size_t total, const std::function<bool(std::size_t)> &call) {
    Result r;
    r.total = total;
    std::vector<float> each;
    each.reserve(std::min<std::size_t>(total, 1u << 22));
    const Clock::time_point begin = Clock::now();
    Clock::time_point t = begin, tenthEnd = begin, lastTenthStart = begin;
    const std::size_t tenth = total / 10;
    for (std::size_t i = 0; i < total; ++i) {
        if (i == total - tenth) lastTenthStart = t;
        if (!call(i)) {
            std::fprintf(stderr, "call %zu failed\n", i);
            std::exit(1);
        }
        const Clock::time_point now = Clock::now();
        if (i + 1 == tenth) tenthEnd = now;
        const double took = Seconds(now - t);
        r.longest = std::max(r.longest, took);
        if (each.size() < each.capacity()) each.push_back(static_cast<float>(took));
        t = now;
        r.done = i + 1;
        if (Seconds(now - begin) > g_cap && r.done < total) {
            r.capped = true;
            break;
        }
    }
    r.seconds = Seconds(t - begin);
    if (!r.capped && tenth > 0) {
        r.firstTenth = Seconds(tenthEnd - begin) / static_cast<double>(tenth);
        r.lastTenth = Seconds(t - lastTenthStart) / static_cast<double>(tenth);
    }
    const std::size_t w = std::min<std::size_t>(1000, each.size());
    double a = 0, b = 0;
    for (std::size_t i = 0; i < w; ++i) a += each[i];
    for (std::size_t i = each.size() - w; i < each.size(); ++i) b += each[i];
    r.first = w ? a / static_cast<double>(w) : 0;
    r.last = w ? b / static_cast<double>(w) : 0;
    if (!each.empty()) {
        r.firstCall = each[0];
        std::nth_element(each.begin(), each.begin() + static_cast<std::ptrdiff_t>(each.size() / 2), each.end());
        r.median = each[each.size() / 2];
    }
    return r;
}

// The same calls timed as one loop, with no clock read between them: the
// figure to compare peers by when a call costs little more than a clock
// read. Per call.
double LoopPerCall(std::size_t total, const std::function<bool(std::size_t)> &call) {
    const Clock::time_point begin = Clock::now();
    for (std::size_t i = 0; i < total; ++i) {
        if (!call(i)) {
            std::fprintf(stderr, "call %zu failed\n", i);
            std::exit(1);
        }
    }
    return Seconds(Clock::now() - begin) / static_cast<double>(total ? total : 1);
}

// A call that is far below a microsecond: the median over batches.
double MedianPerCall(const std::function<bool()> &call) {
    Clock::time_point t0 = Clock::now();
    if (!call()) {
        std::fprintf(stderr, "call failed\n");
        std::exit(1);
    }
    const double one = std::max(1e-9, Seconds(Clock::now() - t0));
    const std::size_t batch = std::max<std::size_t>(1, static_cast<std::size_t>(1e-3 / one));
    std::vector<double> per;
    const Clock::time_point begin = Clock::now();
    while (per.size() < 7 || (Seconds(Clock::now() - begin) < 0.5 && per.size() < 1000)) {
        t0 = Clock::now();
        for (std::size_t i = 0; i < batch; ++i) call();
        per.push_back(Seconds(Clock::now() - t0) / static_cast<double>(batch));
        if (Seconds(Clock::now() - begin) > g_cap) break;
    }
    std::nth_element(per.begin(), per.begin() + static_cast<std::ptrdiff_t>(per.size() / 2), per.end());
    return per[per.size() / 2];
}

std::string Us(double s) {
    char buf[32];
    if (s >= 1e-3)
        std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
    else if (s >= 1e-6)
        std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.0f ns", s * 1e9);
    return buf;
}

bool Wanted(const std::string &name) { return g_only.empty() || name.find(g_only) != std::string::npos; }

void Report(const std::string &name, const Result &r) {
    const double per = r.done ? r.seconds / static_cast<double>(r.done) : 0;
    std::printf("%-58s %9zu/%-9zu %10.3f s  per call %-10s first 1k %-10s last 1k %-10s median %-10s first call %s%s\n",
                name.c_str(), r.done, r.total, r.seconds, Us(per).c_str(), Us(r.first).c_str(), Us(r.last).c_str(),
                Us(r.median).c_str(), Us(r.firstCall).c_str(), r.capped ? "  CAPPED: the calls that ran" : "");
    std::fflush(stdout);
    if (g_json)
        std::fprintf(g_json,
                     "{\"name\":\"%s\",\"done\":%zu,\"total\":%zu,\"seconds\":%.9g,\"per_call\":%.9g,"
                     "\"first\":%.9g,\"last\":%.9g,\"median\":%.9g,\"first_call\":%.9g,\"capped\":%s}\n",
                     name.c_str(), r.done, r.total, r.seconds, per, r.first, r.last, r.median, r.firstCall,
                     r.capped ? "true" : "false");
}

// The same, with the first and the last tenth of the calls.
void ReportTenths(const std::string &name, const Result &r) {
    Report(name, r);
    std::printf("  (first tenth %s a call, last tenth %s: %.2fx; the longest call %s)\n", Us(r.firstTenth).c_str(),
                Us(r.lastTenth).c_str(), r.firstTenth > 0 ? r.lastTenth / r.firstTenth : 0.0, Us(r.longest).c_str());
    std::fflush(stdout);
    if (g_json)
        std::fprintf(g_json, "{\"name\":\"%s, tenths\",\"first_tenth\":%.9g,\"last_tenth\":%.9g,\"longest\":%.9g}\n",
                     name.c_str(), r.firstTenth, r.lastTenth, r.longest);
}

void ReportMedian(const std::string &name, double per) {
    std::printf("%-58s median per call %s\n", name.c_str(), Us(per).c_str());
    std::fflush(stdout);
    if (g_json) std::fprintf(g_json, "{\"name\":\"%s\",\"per_call\":%.9g}\n", name.c_str(), per);
}

struct Doc {
    VELTHANDLE h;
    explicit Doc(const std::string &path) : h(Api().Create(path.c_str())) {}
    ~Doc() { Api().Release(h, 0); }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
};

// A path that names nothing: Create gives an empty document.
std::string NoFile() { return DataFile("percall-no-such-file.ini"); }

GKeyFile *LoadGKeyFile(const std::string &path) {
    GKeyFile *kf = g_key_file_new();
    if (!g_key_file_load_from_file(kf, (path + ".hash").c_str(), G_KEY_FILE_NONE, nullptr)) {
        std::fprintf(stderr, "GKeyFile cannot load %s.hash\n", path.c_str());
        std::exit(1);
    }
    return kf;
}

// ---- Lookups ----

void Lookups(const char *label, const char *file, const char *keysFile) {
    const std::string path = DataFile(file);
    std::vector<Key> keys = LoadKeys(DataFile(keysFile));
    if (keys.empty()) {
        std::fprintf(stderr, "no keys in %s\n", keysFile);
        std::exit(1);
    }
    const Key last = keys.back();
    char buf[256];
    const std::string n = label;

    if (Wanted("GetString last key/VeltPlg/" + n)) {
        Doc doc(path);
        ReportMedian("GetString last key/VeltPlg/" + n, MedianPerCall([&] {
                         return Api().GetString(doc.h, last.sec.c_str(), last.key.c_str(), buf, sizeof buf) == 1;
                     }));
    }
    if (Wanted("GetValue last key/SimpleIni/" + n)) {
        CSimpleIniA ini;
        ini.LoadFile(path.c_str());
        ReportMedian("GetValue last key/SimpleIni/" + n, MedianPerCall([&] {
                         return ini.GetValue(last.sec.c_str(), last.key.c_str()) != nullptr;
                     }));
    }
    if (Wanted("get_value last key/GKeyFile/" + n)) {
        GKeyFile *kf = LoadGKeyFile(path);
        ReportMedian("get_value last key/GKeyFile/" + n, MedianPerCall([&] {
                         gchar *v = g_key_file_get_value(kf, last.sec.c_str(), last.key.c_str(), nullptr);
                         g_free(v);
                         return v != nullptr;
                     }));
        g_key_file_free(kf);
    }
    // Every key once by name, in file order (a host reading its settings)
    // and in an order that does not follow the file (a fair sample of all
    // keys when the run is capped).
    std::vector<Key> shuffled = keys;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
    for (const auto &order : {std::make_pair("file order", &keys), std::make_pair("random order", &shuffled)}) {
        const std::vector<Key> &ks = *order.second;
        const std::string how = std::string("read every key by name, ") + order.first;
        // Each row on a document of its own, loaded afresh: timed call by
        // call, then (", one timed loop") the same calls as one loop.
        for (const bool loop : {false, true}) {
            const std::string row = how + (loop ? ", one timed loop" : "");
            auto run = [&](const std::string &name, const std::function<bool(std::size_t)> &call) {
                if (loop)
                    ReportMedian(name, LoopPerCall(ks.size(), call));
                else
                    Report(name, RunCalls(ks.size(), call));
            };
            if (Wanted(row + "/VeltPlg/" + n)) {
                Doc doc(path);
                run(row + "/VeltPlg/" + n, [&](std::size_t i) {
                    return Api().GetString(doc.h, ks[i].sec.c_str(), ks[i].key.c_str(), buf, sizeof buf) == 1;
                });
            }
            if (Wanted(row + "/SimpleIni/" + n)) {
                CSimpleIniA ini;
                ini.LoadFile(path.c_str());
                run(row + "/SimpleIni/" + n,
                    [&](std::size_t i) { return ini.GetValue(ks[i].sec.c_str(), ks[i].key.c_str()) != nullptr; });
            }
            if (Wanted(row + "/GKeyFile/" + n)) {
                GKeyFile *kf = LoadGKeyFile(path);
                run(row + "/GKeyFile/" + n, [&](std::size_t i) {
                    gchar *v = g_key_file_get_value(kf, ks[i].sec.c_str(), ks[i].key.c_str(), nullptr);
                    g_free(v);
                    return v != nullptr;
                });
                g_key_file_free(kf);
            }
        }
    }
}

// ---- Edits ----

void Edits(const char *label, std::size_t count) {
    const std::string n = label;
    const std::vector<std::string> names = Names("key_", count);
    const std::vector<std::string> sections = Names("section_", count);
    if (Wanted("WriteString new keys, one section/VeltPlg/" + n)) {
        Doc doc(NoFile());
        Report("WriteString new keys, one section/VeltPlg/" + n, RunCalls(count, [&](std::size_t i) {
                   return Api().WriteString(doc.h, "bench", names[i].c_str(), "42") == 1;
               }));
    }
    if (Wanted("SetValue new keys, one section/SimpleIni/" + n)) {
        CSimpleIniA ini;
        Report("SetValue new keys, one section/SimpleIni/" + n, RunCalls(count, [&](std::size_t i) {
                   return ini.SetValue("bench", names[i].c_str(), "42") >= 0;
               }));
    }
    if (Wanted("set_value new keys, one group/GKeyFile/" + n)) {
        GKeyFile *kf = g_key_file_new();
        Report("set_value new keys, one group/GKeyFile/" + n, RunCalls(count, [&](std::size_t i) {
                   g_key_file_set_value(kf, "bench", names[i].c_str(), "42");
                   return true;
               }));
        g_key_file_free(kf);
    }
    if (Wanted("WriteString new section each call/VeltPlg/" + n)) {
        Doc doc(NoFile());
        Report("WriteString new section each call/VeltPlg/" + n, RunCalls(count, [&](std::size_t i) {
                   return Api().WriteString(doc.h, sections[i].c_str(), "key", "42") == 1;
               }));
    }
    if (Wanted("SetValue new section each call/SimpleIni/" + n)) {
        CSimpleIniA ini;
        Report("SetValue new section each call/SimpleIni/" + n, RunCalls(count, [&](std::size_t i) {
                   return ini.SetValue(sections[i].c_str(), "key", "42") >= 0;
               }));
    }
    if (Wanted("set_value new group each call/GKeyFile/" + n)) {
        GKeyFile *kf = g_key_file_new();
        Report("set_value new group each call/GKeyFile/" + n, RunCalls(count, [&](std::size_t i) {
                   g_key_file_set_value(kf, sections[i].c_str(), "key", "42");
                   return true;
               }));
        g_key_file_free(kf);
    }
}

// 100,000 new sections of 10 keys each, written section by section from an
// empty document: 1 million WriteString calls.
void SectionsOfKeys() {
    const std::vector<std::string> sections = Names("section_", 100000);
    const std::vector<std::string> keys = Names("key_", 10);
    const std::string name = "WriteString 100,000 sections x 10 keys";
    if (Wanted(name + "/VeltPlg")) {
        Doc doc(NoFile());
        Report(name + "/VeltPlg", RunCalls(1000000, [&](std::size_t i) {
                   return Api().WriteString(doc.h, sections[i / 10].c_str(), keys[i % 10].c_str(), "42") == 1;
               }));
    }
    if (Wanted(name + "/SimpleIni")) {
        CSimpleIniA ini;
        Report(name + "/SimpleIni", RunCalls(1000000, [&](std::size_t i) {
                   return ini.SetValue(sections[i / 10].c_str(), keys[i % 10].c_str(), "42") >= 0;
               }));
    }
}

// SetValue of new keys into a loaded section of `label` items: each call
// inserts behind the section's last key/value item.
void Inserts(const char *label, const char *file) {
    const std::string n = label, path = DataFile(file);
    const std::vector<std::string> names = Names("new_key_", 1000);
    if (Wanted("SetValue inserting, 1,000 calls/VeltPlg/" + n)) {
        Doc doc(path);
        Report("SetValue inserting, 1,000 calls/VeltPlg/" + n, RunCalls(names.size(), [&](std::size_t i) {
                   return Api().SetValue(doc.h, 0, names[i].c_str(), "42") == 0;
               }));
    }
    if (Wanted("SetValue inserting, 1,000 calls/SimpleIni/" + n)) {
        CSimpleIniA ini;
        ini.LoadFile(path.c_str());
        char name[VELTPLG_NAME_BUFFER_SIZE] = "";
        {
            Doc doc(path);
            Api().GetSectionName(doc.h, 0, name);
        }
        Report("SetValue inserting, 1,000 calls/SimpleIni/" + n, RunCalls(names.size(), [&](std::size_t i) {
                   return ini.SetValue(name, names[i].c_str(), "42") >= 0;
               }));
    }
}

// New keys into one section of an empty document, millions of them: the
// whole run against SimpleIni's, and its last tenth against its first.
void ManyNewKeys(const char *label, std::size_t count) {
    const std::string n = label;
    if (!Wanted("WriteString new keys, one section, tenths/VeltPlg/" + n) &&
        !Wanted("SetValue new keys, one section, tenths/SimpleIni/" + n))
        return;
    const std::vector<std::string> names = Names("key_", count);
    if (Wanted("WriteString new keys, one section, tenths/VeltPlg/" + n)) {
        Doc doc(NoFile());
        ReportTenths("WriteString new keys, one section, tenths/VeltPlg/" + n,
                     RunCalls(count, [&](std::size_t i) {
                         return Api().WriteString(doc.h, "bench", names[i].c_str(), "42") == 1;
                     }));
    }
    if (Wanted("SetValue new keys, one section, tenths/SimpleIni/" + n)) {
        CSimpleIniA ini;
        ReportTenths("SetValue new keys, one section, tenths/SimpleIni/" + n,
                     RunCalls(count, [&](std::size_t i) {
                         return ini.SetValue("bench", names[i].c_str(), "42") >= 0;
                     }));
    }
}

// A key that no section has, among 1 million sections of one name: every
// one of them is a place it could be.
void MissingAmongSameNamed() {
    const std::string path = DataFile("same1m.ini");
    char buf[256];
    if (Wanted("GetString missing key, 1M sections of one name/VeltPlg")) {
        Doc doc(path);
        const Clock::time_point t0 = Clock::now();
        const bool found = Api().GetString(doc.h, "same", "missing", buf, sizeof buf) == 1;
        const double first = Seconds(Clock::now() - t0);
        ReportMedian("GetString missing key, 1M sections of one name/VeltPlg", MedianPerCall([&] {
                         return Api().GetString(doc.h, "same", "missing", buf, sizeof buf) != 1;
                     }));
        std::printf("  (first call %s%s)\n", Us(first).c_str(), found ? ", found?" : "");
    }
    if (Wanted("GetValue missing key, 1M sections of one name/SimpleIni")) {
        CSimpleIniA ini;
        ini.LoadFile(path.c_str());
        ReportMedian("GetValue missing key, 1M sections of one name/SimpleIni",
                     MedianPerCall([&] { return ini.GetValue("same", "missing") == nullptr; }));
    }
}

// The first read by name after a load, on 300,000 one-key sections (what
// an index built on first use costs that call), then the same read again;
// the median of five loads. The peers built theirs while loading.
void FirstReadAfterLoad() {
    const std::string path = DataFile("small.ini");
    const std::vector<Key> keys = LoadKeys(DataFile("small.keys"));
    if (keys.empty()) {
        std::fprintf(stderr, "no keys in small.keys\n");
        std::exit(1);
    }
    const Key &last = keys.back();
    char buf[256];
    auto median5 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    if (Wanted("first GetString after the load, 300,000 one-key sections/VeltPlg")) {
        std::vector<double> first, load, second;
        for (int round = 0; round < 5; ++round) {
            const Clock::time_point t0 = Clock::now();
            Doc doc(path);
            const Clock::time_point t1 = Clock::now();
            Api().GetString(doc.h, last.sec.c_str(), last.key.c_str(), buf, sizeof buf);
            const Clock::time_point t2 = Clock::now();
            Api().GetString(doc.h, keys[keys.size() / 2].sec.c_str(), keys[keys.size() / 2].key.c_str(), buf,
                            sizeof buf);
            second.push_back(Seconds(Clock::now() - t2));
            load.push_back(Seconds(t1 - t0));
            first.push_back(Seconds(t2 - t1));
        }
        ReportMedian("first GetString after the load, 300,000 one-key sections/VeltPlg", median5(first));
        std::printf("  (the load %s, the next GetString %s)\n", Us(median5(load)).c_str(),
                    Us(median5(second)).c_str());
    }
    if (Wanted("first GetValue after the load, 300,000 one-key sections/SimpleIni")) {
        std::vector<double> first, load;
        for (int round = 0; round < 5; ++round) {
            CSimpleIniA ini;
            const Clock::time_point t0 = Clock::now();
            ini.LoadFile(path.c_str());
            const Clock::time_point t1 = Clock::now();
            ini.GetValue(last.sec.c_str(), last.key.c_str());
            first.push_back(Seconds(Clock::now() - t1));
            load.push_back(Seconds(t1 - t0));
        }
        ReportMedian("first GetValue after the load, 300,000 one-key sections/SimpleIni", median5(first));
        std::printf("  (the load %s)\n", Us(median5(load)).c_str());
    }
    if (Wanted("first get_value after the load, 300,000 one-key sections/GKeyFile")) {
        std::vector<double> first, load;
        for (int round = 0; round < 5; ++round) {
            const Clock::time_point t0 = Clock::now();
            GKeyFile *kf = LoadGKeyFile(path);
            const Clock::time_point t1 = Clock::now();
            g_free(g_key_file_get_value(kf, last.sec.c_str(), last.key.c_str(), nullptr));
            first.push_back(Seconds(Clock::now() - t1));
            load.push_back(Seconds(t1 - t0));
            g_key_file_free(kf);
        }
        ReportMedian("first get_value after the load, 300,000 one-key sections/GKeyFile", median5(first));
        std::printf("  (the load %s)\n", Us(median5(load)).c_str());
    }
}

// ---- Listing by index ----

void Listing(const char *label, const char *file) {
    const std::string n = label;
    if (!Wanted("listing by index, per section/VeltPlg/" + n)) return;
    Doc doc(DataFile(file));
    const int32_t count = Api().GetSectionCount(doc.h);
    char buf[VELTPLG_NAME_BUFFER_SIZE];
    std::size_t calls = 0;
    Result r = RunCalls(static_cast<std::size_t>(count), [&](std::size_t i) {
        const int32_t s = static_cast<int32_t>(i);
        bool ok = Api().GetSectionName(doc.h, s, buf) == 0;
        const int32_t keys = Api().GetKeyCount(doc.h, s);
        for (int32_t k = 0; k < keys; ++k) ok = Api().GetKeyName(doc.h, s, k, buf) == 0 && ok;
        calls += 2 + static_cast<std::size_t>(keys);
        return ok;
    });
    Report("listing by index, per section/VeltPlg/" + n, r);
    std::printf("  (%zu calls in %.3f s: %s a call)\n", calls, r.seconds, Us(r.seconds / static_cast<double>(calls)).c_str());
}

}  // namespace

int main(int argc, char **argv) {
    std::string json;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0)
            g_data = argv[i] + 7;
        else if (std::strncmp(argv[i], "--cap=", 6) == 0)
            g_cap = std::atof(argv[i] + 6);
        else if (std::strncmp(argv[i], "--only=", 7) == 0)
            g_only = argv[i] + 7;
        else if (std::strncmp(argv[i], "--json=", 7) == 0)
            json = argv[i] + 7;
        else {
            std::fprintf(stderr, "usage: %s --data=DIR [--cap=SECONDS] [--only=TEXT] [--json=FILE]\n", argv[0]);
            return 2;
        }
    }
    if (!json.empty() && (g_json = std::fopen(json.c_str(), "w")) == nullptr) {
        std::perror(json.c_str());
        return 1;
    }
    std::printf("cap: %.0f s a measurement\n", g_cap);
    Lookups("1k", "pc1k.ini", "pc1k.keys");
    Lookups("1M", "pc1m.ini", "pc1m.keys");
    Lookups("12MB", "big.ini", "big.keys");
    Lookups("huge sections", "huge.ini", "huge.keys");
    MissingAmongSameNamed();
    FirstReadAfterLoad();
    Edits("1k", 1000);
    Edits("1M", 1000000);
    SectionsOfKeys();
    ManyNewKeys("3M", 3000000);
    ManyNewKeys("10M", 10000000);
    Inserts("1k", "one1k.ini");
    Inserts("1M", "one1m.ini");
    Listing("1k", "pc1k.ini");
    Listing("1M", "pc1m.ini");
    Listing("1M sections", "s1m.ini");
    if (g_json) std::fclose(g_json);
    return 0;
}
