// Loads COUNT random byte files through one build of the plug-in, edits
// each with random texts (LF, CR, blanks, tabs and ";" among them), and
// prints what SaveToBuffer gives and what Release with save wrote. Two
// builds that save alike print the same; compare them when changing the
// writer:
//
//   save_dump OLD.so 7 3000 >a 2>/dev/null; save_dump NEW.so 7 3000 >b 2>/dev/null; cmp a b
//
// Some files are large and some values longer than the writer's blocks, so
// that lines cross every boundary of the buffers.
#include <cstdio>
#include <random>
#include <string>

#include "DumpRun.h"

namespace {

std::string RandomText(std::mt19937 &rng, std::size_t most) {
    static const char BYTES[] = "ab=;[] \t\r\n\r\nk ";
    std::string s;
    std::size_t len = rng() % (most + 1);
    for (std::size_t i = 0; i < len; ++i) s += BYTES[rng() % (sizeof BYTES - 1)];
    return s;
}

std::string RandomFile(std::mt19937 &rng) {
    static const char BYTES[] = "[]=; \t\r\n\r\n\r\naBk=\x81\x5B";
    std::string s;
    std::size_t len = rng() % 200;
    for (std::size_t i = 0; i < len; ++i) s += BYTES[rng() % (sizeof BYTES - 1)];
    if (rng() % 40 == 0) {  // past a block of the writer: a few hundred kB
        std::string one = s + "\r\n[s]\r\nkey = value ; note\r\n";
        while (s.size() < 600000) s += one;
    }
    return s;
}

void Hex(const char *data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) std::printf("%02x", static_cast<unsigned char>(data[i]));
    std::printf("\n");
}

// Edits h at random, prints what SaveToBuffer gives, saves it with Release
// and prints the file.
void EditSaveAndPrint(const PluginInterface *api, std::mt19937 &rng, const char *path, VELTHANDLE h) {
    const int edits = static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
        const std::string sec = RandomText(rng, 4), key = RandomText(rng, 4);
        std::string value = RandomText(rng, 12);
        if (rng() % 30 == 0) value += std::string(300000, 'v') + "\n" + RandomText(rng, 12);
        switch (rng() % 3) {
            case 0: api->WriteString(h, sec.c_str(), key.c_str(), value.c_str()); break;
            case 1: api->SetValueByIndex(h, 0, static_cast<int32_t>(rng() % 3), value.c_str()); break;
            default: api->WriteString(h, "s", key.c_str(), value.c_str()); break;
        }
    }
    uint32_t n = 0;
    char *text = api->SaveToBuffer(h, &n);
    Hex(text, n);
    veltplg::FreeHostBuffer(text);
    api->Release(h, 1);
    std::string saved;
    std::FILE *f = std::fopen(path, "rb");
    char chunk[65536];
    std::size_t got;
    while (f != nullptr && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0) saved.append(chunk, got);
    if (f != nullptr) std::fclose(f);
    Hex(saved.data(), saved.size());
}

}  // namespace

// Each file is saved twice: as generated, and once more after loading the
// first save, whose lines mostly stand as the writer gives them.
int main(int argc, char **argv) {
    return dump::Run(argc, argv, "LIB SEED COUNT", "save_dump",
                     [](const PluginInterface *api, std::mt19937 &rng, const char *path, long c) {
        dump::WriteFile(path, RandomFile(rng));
        std::printf("case %ld\n", c);
        EditSaveAndPrint(api, rng, path, api->Create(path));
        EditSaveAndPrint(api, rng, path, api->Create(path));
    });
}
