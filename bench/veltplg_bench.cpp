// The warm loop: benchmarks of the plug-in as a host uses it (dlopen,
// GetInterface, the table), against inih, SimpleIni, GKeyFile and
// read+memchr on the same files, each operation repeated in one process.
// Its caches and pages are warm after the first iteration, which is not a
// host's usual case: bench/fresh.py measures one operation per new process.
//
//   veltplg_bench --data=DIR [Google Benchmark flags]
//
// DIR holds the files that run.sh writes: app.ini (the 0.5 kB example),
// big.ini (20,000 sections of 25 keys), s100k.ini (100,000 sections), the
// shapes (shape-*.ini, with their "#"-comment twins for GKeyFile), wide.ini
// (a small file ending in a section of 1,000 keys) and the lookup lists
// big.reads and wide.reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "peers.h"
#include "support/Plugin.h"

namespace {

std::string g_data = ".";

std::string DataFile(const char *name) { return g_data + "/" + name; }

const velt::test::Plugin &Lib() {
    static velt::test::Plugin plugin;
    return plugin;
}
const PluginInterface &Api() { return Lib().Api(); }

// A document through the table, released without saving.
struct Doc {
    veltplg::Document doc;
    VELTHANDLE h;
    explicit Doc(const std::string &path) : doc(Lib().Library().Open(path)), h(doc.Handle()) {}
};

long FileSize(const std::string &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1;
}

// The last section of a document and a key in it, found through the table.
struct Target {
    std::string sec, key;
    int32_t secIndex = -1, keyIndex = -1;
};
Target LastKeyOfLastSection(VELTHANDLE h) {
    Target t;
    char buf[VELTPLG_NAME_BUFFER_SIZE];
    t.secIndex = Api().GetSectionCount(h) - 1;
    if (t.secIndex < 0 || Api().GetSectionName(h, t.secIndex, buf) != 0) return t;
    t.sec = buf;
    t.keyIndex = Api().GetKeyCount(h, t.secIndex) - 1;
    if (t.keyIndex < 0 || Api().GetKeyName(h, t.secIndex, t.keyIndex, buf) != 0) return t;
    t.key = buf;
    return t;
}

struct Read {
    std::string sec, key;
    int32_t secIndex, keyIndex;
};
std::vector<Read> LoadReads(const std::string &path) {
    std::vector<Read> reads;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Read r;
        std::getline(fields, r.sec, '\t');
        std::getline(fields, r.key, '\t');
        fields >> r.secIndex >> r.keyIndex;
        reads.push_back(r);
    }
    return reads;
}

// ---- Loading: Create + Release against inih and SimpleIni ----

void BM_VeltPlg_CreateRelease(benchmark::State &state, const char *file) {
    const std::string path = DataFile(file);
    for (auto _ : state) {
        VELTHANDLE h = Api().Create(path.c_str());
        benchmark::DoNotOptimize(h);
        if (Api().GetSectionCount(h) == 0) state.SkipWithError("document has no sections");
        Api().Release(h, 0);
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
}

// A peer's whole load, through the same functions as the fresh-process runs.
void BM_PeerLoad(benchmark::State &state, const char *file, bool (*load)(const char *), bool twin) {
    const std::string path = DataFile(file);
    const std::string read = twin ? velt::bench::HashTwin(path) : path;
    for (auto _ : state) {
        bool ok = load(read.c_str());
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("the load failed");
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
}
bool MemchrLoad(const char *path) { return velt::bench::ReadMemchr(path) >= 0; }

// ---- Saving: Release with save against writing the same bytes safely ----

// Release(h, 1) of a document loaded untimed, which replaces the file with
// the same bytes; with save false, Release alone (the teardown a save pays
// on top of writing).
void BM_VeltPlg_Release(benchmark::State &state, const char *file, bool save) {
    const std::string path = DataFile(file);
    for (auto _ : state) {
        state.PauseTiming();
        VELTHANDLE h = Api().Create(path.c_str());
        if (Api().GetSectionCount(h) == 0) state.SkipWithError("document has no sections");
        state.ResumeTiming();
        Api().Release(h, save ? 1 : 0);
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
}

void BM_WriteRename(benchmark::State &state, const char *file) {
    const std::string path = DataFile(file);
    const std::string bytes = velt::bench::ReadBytes(path.c_str());
    for (auto _ : state)
        if (!velt::bench::WriteRename(path.c_str(), bytes)) state.SkipWithError("the write failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_VeltPlg_SaveToBuffer(benchmark::State &state, const char *file) {
    const std::string path = DataFile(file);
    VELTHANDLE h = Api().Create(path.c_str());
    uint32_t length = 0;
    for (auto _ : state) {
        char *text = Api().SaveToBuffer(h, &length);
        if (text == nullptr) state.SkipWithError("SaveToBuffer failed");
        std::free(text);
    }
    Api().Release(h, 0);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(length));
}

// ---- One lookup: the last key of the last section (worst case of a scan) ----

void BM_VeltPlg_GetString(benchmark::State &state, const char *file) {
    Doc doc(DataFile(file));
    Target t = LastKeyOfLastSection(doc.h);
    if (t.key.empty()) {
        state.SkipWithError("no key in the last section");
        return;
    }
    char buf[256];
    for (auto _ : state) {
        int32_t rc = Api().GetString(doc.h, t.sec.c_str(), t.key.c_str(), buf, sizeof buf);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    state.SetLabel(t.sec + "/" + t.key);
}

void BM_SimpleIni_GetValue(benchmark::State &state, const char *file) {
    std::string sec, key;
    {
        Doc doc(DataFile(file));
        Target t = LastKeyOfLastSection(doc.h);
        sec = t.sec;
        key = t.key;
    }
    CSimpleIniA ini;
    if (ini.LoadFile(DataFile(file).c_str()) < 0 || ini.GetValue(sec.c_str(), key.c_str()) == nullptr) {
        state.SkipWithError("SimpleIni cannot find the key");
        return;
    }
    for (auto _ : state) {
        const char *v = ini.GetValue(sec.c_str(), key.c_str());
        benchmark::DoNotOptimize(v);
    }
    state.SetLabel(sec + "/" + key);
}

// ---- An edit: WriteString of a key the section does not have ----

// Each write adds a new key to the last section; the document is made anew
// (untimed) every WRITES_PER_DOC writes so that the section stays near its
// loaded size.
constexpr int WRITES_PER_DOC = 500;
constexpr int WRITES = 2000;

void BM_VeltPlg_WriteString_NewKey(benchmark::State &state, const char *file) {
    const std::string path = DataFile(file);
    std::unique_ptr<Doc> doc = std::make_unique<Doc>(path);
    const Target t = LastKeyOfLastSection(doc->h);
    std::vector<std::string> keys;
    for (int i = 0; i < WRITES_PER_DOC; ++i) keys.push_back("bench_new_key_" + std::to_string(i));
    int n = 0;
    for (auto _ : state) {
        if (n == WRITES_PER_DOC) {
            state.PauseTiming();
            doc = std::make_unique<Doc>(path);
            n = 0;
            state.ResumeTiming();
        }
        int32_t rc = Api().WriteString(doc->h, t.sec.c_str(), keys[static_cast<std::size_t>(n++)].c_str(), "42");
        benchmark::DoNotOptimize(rc);
    }
    state.SetLabel(t.sec);
}

void BM_SimpleIni_SetValue_NewKey(benchmark::State &state, const char *file) {
    const std::string path = DataFile(file);
    std::string sec;
    {
        Doc doc(path);
        sec = LastKeyOfLastSection(doc.h).sec;
    }
    auto ini = std::make_unique<CSimpleIniA>();
    ini->LoadFile(path.c_str());
    std::vector<std::string> keys;
    for (int i = 0; i < WRITES_PER_DOC; ++i) keys.push_back("bench_new_key_" + std::to_string(i));
    int n = 0;
    for (auto _ : state) {
        if (n == WRITES_PER_DOC) {
            state.PauseTiming();
            ini = std::make_unique<CSimpleIniA>();
            ini->LoadFile(path.c_str());
            n = 0;
            state.ResumeTiming();
        }
        SI_Error rc = ini->SetValue(sec.c_str(), keys[static_cast<std::size_t>(n++)].c_str(), "42");
        benchmark::DoNotOptimize(rc);
    }
    state.SetLabel(sec);
}

// ---- 10,000 mixed reads after one Create (crudini does one process each) ----

// Eight of ten by name (GetString), one by index (GetValueByIndex), one by
// section index and exact key (GetValue); every read must find its value.
void BM_VeltPlg_MixedReads(benchmark::State &state, const char *file, const char *readsFile) {
    const std::string path = DataFile(file);
    const std::vector<Read> reads = LoadReads(DataFile(readsFile));
    if (reads.empty()) {
        state.SkipWithError("no reads");
        return;
    }
    char buf[256];
    for (auto _ : state) {
        Doc doc(path);
        int32_t found = 0;
        for (std::size_t i = 0; i < reads.size(); ++i) {
            const Read &r = reads[i];
            switch (i % 10) {
            case 8: found += Api().GetValueByIndex(doc.h, r.secIndex, r.keyIndex, buf, sizeof buf); break;
            case 9: found += Api().GetValue(doc.h, r.secIndex, r.key.c_str(), buf, sizeof buf); break;
            default: found += Api().GetString(doc.h, r.sec.c_str(), r.key.c_str(), buf, sizeof buf); break;
            }
        }
        if (found != static_cast<int32_t>(reads.size())) state.SkipWithError("a read found nothing");
    }
    state.counters["reads"] = static_cast<double>(reads.size());
}

}  // namespace

int main(int argc, char **argv) {
    // Our own flag first; the rest belongs to Google Benchmark.
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0)
            g_data = argv[i] + 7;
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());

    using benchmark::RegisterBenchmark;
    for (const char *f : {"app.ini", "big.ini", "s100k.ini", "shape-small-sections.ini", "shape-huge-sections.ini",
                          "shape-long-values.ini", "shape-comments.ini", "shape-blank-lines.ini"}) {
        const auto unit = std::strcmp(f, "app.ini") == 0 ? benchmark::kMicrosecond : benchmark::kMillisecond;
        RegisterBenchmark((std::string("CreateRelease/VeltPlg/") + f).c_str(), BM_VeltPlg_CreateRelease, f)->Unit(unit);
        RegisterBenchmark((std::string("CreateRelease/inih/") + f).c_str(), BM_PeerLoad, f, velt::bench::LoadInih,
                          false)
            ->Unit(unit);
        RegisterBenchmark((std::string("CreateRelease/SimpleIni/") + f).c_str(), BM_PeerLoad, f,
                          velt::bench::LoadSimpleIni, false)
            ->Unit(unit);
        RegisterBenchmark((std::string("CreateRelease/GKeyFile/") + f).c_str(), BM_PeerLoad, f,
                          velt::bench::LoadGKeyFile, true)
            ->Unit(unit);
        RegisterBenchmark((std::string("CreateRelease/read+memchr/") + f).c_str(), BM_PeerLoad, f, MemchrLoad, false)
            ->Unit(unit);
    }
    for (const char *f : {"big.ini", "wide.ini"}) {
        RegisterBenchmark((std::string("GetString/VeltPlg/") + f).c_str(), BM_VeltPlg_GetString, f)
            ->Unit(benchmark::kMicrosecond);
        RegisterBenchmark((std::string("GetString/SimpleIni/") + f).c_str(), BM_SimpleIni_GetValue, f)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const char *f : {"big.ini", "wide.ini"}) {
        // A fixed count: the untimed reloads would otherwise dominate the run.
        RegisterBenchmark((std::string("WriteStringNewKey/VeltPlg/") + f).c_str(), BM_VeltPlg_WriteString_NewKey, f)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(WRITES);
        RegisterBenchmark((std::string("WriteStringNewKey/SimpleIni/") + f).c_str(), BM_SimpleIni_SetValue_NewKey, f)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(WRITES);
    }
    // save.ini: big.ini as a save writes it (run.sh makes it), so that every
    // save writes the bytes it read.
    RegisterBenchmark("Save/VeltPlg/save.ini", BM_VeltPlg_Release, "save.ini", true)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Save/write+fsync+rename/save.ini", BM_WriteRename, "save.ini")->Unit(benchmark::kMillisecond);
    // The timed part is a small share of each round (the Create is not
    // timed): a fixed count keeps the run from taking minutes.
    RegisterBenchmark("Save/VeltPlg-release-only/save.ini", BM_VeltPlg_Release, "save.ini", false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(200);
    RegisterBenchmark("Save/VeltPlg-SaveToBuffer/save.ini", BM_VeltPlg_SaveToBuffer, "save.ini")
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("MixedReads10k/VeltPlg/wide.ini", BM_VeltPlg_MixedReads, "wide.ini", "wide.reads")
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("MixedReads10k/VeltPlg/big.ini", BM_VeltPlg_MixedReads, "big.ini", "big.reads")
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
