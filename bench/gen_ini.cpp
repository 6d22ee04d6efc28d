// Writes a realistic INI file for the benchmarks: named sections of keys,
// inline comments, comment and blank lines, uneven spacing around "=", and
// CR LF line ends. The output depends only on the arguments.
//
//   gen_ini OUT.ini SECTIONS KEYS [options]
//
// --wide N          appends a section [wide] of N keys (key_0000 ...) at the end.
// --reads F C       writes C lookups of keys that exist, one a line:
//                   section TAB key TAB section-index TAB key-index
// --all-keys F      writes every key of the file in file order, same format.
// --value-len N     pads every value to at least N bytes (long values).
// --comments N      puts N comment lines above every key line.
// --blanks N        puts N blank lines below every key line.
// --blank-flood B   writes B bytes of blank lines (CR LF) after the sections.
// --one-name NAME   names every section NAME (sections of one name).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A small deterministic generator, so that every run writes the same bytes.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
};

const char *const PREFIXES[] = {"server", "database", "cache", "logging", "user", "plugin", "network", "storage"};
const char *const KEYS[] = {"host", "port", "user", "password", "timeout_ms", "retries", "log_level",
                             "log_file", "cache_size", "max_connections", "enabled", "path", "mode",
                             "buffer_kb", "owner", "group", "interval", "compression", "charset",
                             "threads", "backup", "verbose", "locale", "proxy", "version"};
constexpr std::size_t KEY_COUNT = sizeof KEYS / sizeof KEYS[0];
const char *const WORDS[] = {"main", "primary", "backup", "fast", "slow", "local", "remote", "debug",
                              "info", "warn", "utf-8", "gzip", "none", "auto", "daily"};
const char *const NOTES[] = {"default", "changed by ops", "see manual", "seconds", "do not edit",
                              "legacy", "tuned"};

std::string Value(Rng &rng, std::size_t key, uint32_t section) {
    char buf[96];
    switch (key % 6) {
    case 0: std::snprintf(buf, sizeof buf, "%u", rng.Below(65536)); break;
    case 1: std::snprintf(buf, sizeof buf, "%s", rng.Below(2) ? "true" : "false"); break;
    case 2: std::snprintf(buf, sizeof buf, "/srv/%u/%s.dat", section, WORDS[rng.Below(15)]); break;
    case 3: std::snprintf(buf, sizeof buf, "%s-%u", WORDS[rng.Below(15)], rng.Below(1000)); break;
    case 4: std::snprintf(buf, sizeof buf, "node%u.example.net", rng.Below(500)); break;
    default: std::snprintf(buf, sizeof buf, "%s", WORDS[rng.Below(15)]); break;
    }
    return buf;
}

// Comment lines of the comment-heavy shape: commented-out keys, prose and a
// ruler.
const char *const COMMENT_LINES[] = {"; timeout_ms = 2500", ";; The value below is read at start-up and",
                                     "; ------------------------------------------", "; see the manual, chapter 4",
                                     ";host=old.example.net"};
constexpr std::size_t COMMENT_LINE_COUNT = sizeof COMMENT_LINES / sizeof COMMENT_LINES[0];

// Filler for long values: words separated by blanks, no ';' and no '='.
std::string LongTail(std::size_t len, uint32_t seed) {
    std::string tail;
    tail.reserve(len);
    for (uint32_t i = seed; tail.size() < len; ++i) {
        tail += ' ';
        tail += WORDS[i % 15];
    }
    tail.resize(len);
    return tail;
}

struct Writer {
    std::FILE *f;
    void Line(const std::string &s) {
        std::fwrite(s.data(), 1, s.size(), f);
        std::fwrite("\r\n", 1, 2, f);
    }
};

// One key line, with the spacing and comments a hand-edited file has.
std::string KeyLine(Rng &rng, const std::string &key, const std::string &value) {
    std::string line = key;
    switch (rng.Below(8)) {
    case 0: line += "="; break;
    case 1: line += "   = "; break;
    case 2: line += "\t= "; break;
    default: line += " = "; break;
    }
    line += value;
    if (rng.Below(6) == 0) {
        line += " ; ";
        line += NOTES[rng.Below(7)];
    }
    return line;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT.ini SECTIONS KEYS [--wide N] [--reads FILE COUNT]\n", argv[0]);
        return 2;
    }
    const uint32_t sections = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const uint32_t keys = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    uint32_t wide = 0, reads = 0, valueLen = 0, comments = 0, blanks = 0;
    unsigned long long blankFlood = 0;
    const char *readsPath = nullptr, *allKeysPath = nullptr, *oneName = nullptr;
    auto number = [&](int &i) { return static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10)); };
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wide") == 0 && i + 1 < argc) {
            wide = number(i);
        } else if (std::strcmp(argv[i], "--reads") == 0 && i + 2 < argc) {
            readsPath = argv[++i];
            reads = number(i);
        } else if (std::strcmp(argv[i], "--all-keys") == 0 && i + 1 < argc) {
            allKeysPath = argv[++i];
        } else if (std::strcmp(argv[i], "--value-len") == 0 && i + 1 < argc) {
            valueLen = number(i);
        } else if (std::strcmp(argv[i], "--comments") == 0 && i + 1 < argc) {
            comments = number(i);
        } else if (std::strcmp(argv[i], "--blanks") == 0 && i + 1 < argc) {
            blanks = number(i);
        } else if (std::strcmp(argv[i], "--one-name") == 0 && i + 1 < argc) {
            oneName = argv[++i];
        } else if (std::strcmp(argv[i], "--blank-flood") == 0 && i + 1 < argc) {
            blankFlood = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::FILE *allKeys = nullptr;
    if (allKeysPath != nullptr && (allKeys = std::fopen(allKeysPath, "wb")) == nullptr) {
        std::perror(allKeysPath);
        return 1;
    }
    Writer w{out};
    Rng rng{0x9E3779B97F4A7C15ull ^ (uint64_t{sections} << 20) ^ keys};

    w.Line("; Generated configuration for benchmarks");
    w.Line("; Lines before the first section belong to no section.");
    w.Line("");
    std::vector<std::string> names;
    names.reserve(sections + 1);
    for (uint32_t s = 0; s < sections; ++s) {
        char name[64];
        if (oneName != nullptr)
            std::snprintf(name, sizeof name, "%s", oneName);
        else
            std::snprintf(name, sizeof name, "%s.%05u", PREFIXES[s % 8], s);
        names.push_back(name);
        if (s % 4 == 0) w.Line("; ---- " + names.back() + " ----");
        w.Line("[" + names.back() + "]");
        for (uint32_t k = 0; k < keys; ++k) {
            std::string key = KEYS[k % KEY_COUNT];
            if (k >= KEY_COUNT) key += "_" + std::to_string(k / KEY_COUNT);
            if (k > 0 && rng.Below(12) == 0) w.Line(rng.Below(2) ? "; note: keep in sync" : "");
            for (uint32_t c = 0; c < comments; ++c) w.Line(COMMENT_LINES[(s + k + c) % COMMENT_LINE_COUNT]);
            std::string value = Value(rng, k, s);
            if (value.size() < valueLen) value += LongTail(valueLen - value.size(), s + k);
            w.Line(KeyLine(rng, key, value));
            for (uint32_t b = 0; b < blanks; ++b) w.Line("");
            if (allKeys != nullptr) std::fprintf(allKeys, "%s\t%s\t%u\t%u\n", names.back().c_str(), key.c_str(), s, k);
        }
        w.Line("");
    }
    if (wide > 0) {
        names.push_back("wide");
        w.Line("[wide]");
        for (uint32_t k = 0; k < wide; ++k) {
            char key[32];
            std::snprintf(key, sizeof key, "key_%04u", k);
            w.Line(KeyLine(rng, key, Value(rng, k, sections)));
            if (allKeys != nullptr) std::fprintf(allKeys, "wide\t%s\t%u\t%u\n", key, sections, k);
        }
    }
    for (unsigned long long n = 0; n + 2 <= blankFlood; n += 2) w.Line("");
    if (allKeys != nullptr) std::fclose(allKeys);
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }

    if (readsPath != nullptr && reads > 0) {
        std::FILE *rf = std::fopen(readsPath, "wb");
        if (rf == nullptr) {
            std::perror(readsPath);
            return 1;
        }
        for (uint32_t i = 0; i < reads; ++i) {
            uint32_t s = rng.Below(sections);
            uint32_t k = rng.Below(keys);
            std::string key = KEYS[k % KEY_COUNT];
            if (k >= KEY_COUNT) key += "_" + std::to_string(k / KEY_COUNT);
            std::fprintf(rf, "%s\t%s\t%u\t%u\n", names[s].c_str(), key.c_str(), s, k);
        }
        std::fclose(rf);
    }
    return 0;
}
