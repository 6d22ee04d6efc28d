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
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "VeltPlg.hpp"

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

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s LIB SEED COUNT\n", argv[0]);
        return 2;
    }
    std::optional<veltplg::Library> lib;
    try {
        lib.emplace(argv[1]);
    } catch (const veltplg::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const PluginInterface *api = &lib->Api();
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    const long count = std::strtol(argv[3], nullptr, 10);

    char path[] = "/tmp/save_dump_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    for (long c = 0; c < count; ++c) {
        std::string bytes = RandomFile(rng);
        std::FILE *f = std::fopen(path, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::printf("case %ld\n", c);
        VELTHANDLE h = api->Create(path);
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
        f = std::fopen(path, "rb");
        char chunk[65536];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) saved.append(chunk, got);
        std::fclose(f);
        Hex(saved.data(), saved.size());
    }
    std::remove(path);
    return 0;
}
