// Reading a file into the document: Load, SplitLines and the classification
// of lines into sections and items.
#include "document/Veltor.h"

#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>

namespace velt {

// One line of the file: a byte range of the data, and after classification
// its kind and the range that matters for that kind.
struct Veltor::Line {
    uint32_t off;
    uint32_t len;
    uint32_t kind;
};

namespace {

enum LineKind : uint32_t { kBlank, kComment, kHeader, kKeyValue, kDropped };

void Trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char *format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    platform::DebugOutput(line);
}

// First byte in [p, end) that is NUL, CR or LF, eight bytes at a time.
const unsigned char *FindLineByte(const unsigned char *p, const unsigned char *end) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    auto hasByte = [](uint64_t x, uint64_t v) {
        uint64_t y = x ^ (v * kOnes);
        return (y - kOnes) & ~y & kHighs;
    };
    while (end - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        if (hasByte(x, 0x00) | hasByte(x, 0x0A) | hasByte(x, 0x0D)) break;
        p += 8;
    }
    while (p < end && *p != 0x00 && *p != 0x0A && *p != 0x0D) ++p;
    return p;
}

}  // namespace

int32_t Veltor::Load(const char *path) {
    m_csPath = path;
    // Whenever the document ends up holding less than the whole file, a save
    // must not replace the file with that part: remember it.
    m_bLoadIncomplete = false;
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        // A file that did not exist is created by a save; one that exists
        // but cannot be read is kept.
        m_bLoadIncomplete = platform::PathMayExist(path);
        return 0;
    }
    struct Closer {
        std::FILE *f;
        ~Closer() { std::fclose(f); }
    } closer{file};

    // A folder or a device loads like a file that cannot be opened; so does
    // a size that cannot be read or does not fit a signed 32-bit count,
    // before anything is allocated.
    m_bLoadIncomplete = true;
    if (!platform::IsRegularFile(file)) return 0;
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    long size = std::ftell(file);
    if (size < 0 || size > INT32_MAX) return 0;
    std::rewind(file);

    m_pFileText.reset(new char[static_cast<std::size_t>(size) + 1]);
    std::size_t got = size > 0 ? std::fread(m_pFileText.get(), 1, static_cast<std::size_t>(size), file) : 0;
    // Bytes the read did not deliver are zero: the first of them ends the data.
    std::memset(m_pFileText.get() + got, 0, static_cast<std::size_t>(size) - got + 1);
    // A short read or a NUL byte ends the data before the end of the file.
    m_bLoadIncomplete = got < static_cast<std::size_t>(size) || std::memchr(m_pFileText.get(), 0, got) != nullptr;
    return Parse(m_pFileText.get(), static_cast<int32_t>(size));
}

int32_t Veltor::Parse(const char *data, int32_t length) {
    if (length > 0 && data != m_pFileText.get()) {
        // Texts point into the data, so the document keeps its own copy.
        m_pFileText.reset(new char[static_cast<std::size_t>(length)]);
        std::memcpy(m_pFileText.get(), data, static_cast<std::size_t>(length));
        data = m_pFileText.get();
    }
    std::vector<Line> lines;
    SplitLines(data, length, lines);
    Classify(data, lines);
    return 1;
}

void Veltor::SplitLines(const char *data, int32_t length, std::vector<Line> &lines) const {
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    const int32_t len = length;
    int32_t pos = 0, start = 0;

    auto emit = [&](int32_t a, int32_t b) {
        // A line is cut short at the first NUL of its range.
        const void *nul = b > a ? std::memchr(bytes + a, 0, static_cast<std::size_t>(b - a)) : nullptr;
        if (nul) b = static_cast<int32_t>(static_cast<const unsigned char *>(nul) - bytes);
        lines.push_back(Line{static_cast<uint32_t>(a), static_cast<uint32_t>(b - a), kBlank});
    };

    Trace("BufferLen = %d \n", len);
    if (len >= 0) {
        // One line per LF at most, plus the last: reserve that once.
        std::size_t estimate = 1;
        for (const void *p = bytes; (p = std::memchr(p, '\n', static_cast<std::size_t>(bytes + len - static_cast<const unsigned char *>(p)))) != nullptr;) {
            ++estimate;
            p = static_cast<const unsigned char *>(p) + 1;
        }
        lines.reserve(estimate);

        for (;;) {
            if (pos == len) {
                emit(start, len);
                Trace("nCurPos == dwLen \n");
                break;
            }
            unsigned char b = bytes[pos];
            if (b == 0x00) {
                emit(start, pos);
                Trace("pTmp[%d] == 0x00 %d\n ", pos, 0);
                break;
            }
            if (b == 0x0D) {
                ++pos;
                if (pos == len - 1 && bytes[pos] == 0x0A) {
                    // CR LF as the last two bytes ends the last line.
                    emit(start, pos - 1);
                    Trace("nCurPos == (dwLen -1)\n");
                    break;
                }
                if (pos == len) {
                    // A CR as the very last byte ends the last line and is dropped.
                    emit(start, pos - 1);
                    break;
                }
                if (bytes[pos] == 0x0A) {
                    emit(start, pos - 1);
                    start = pos + 1;
                }
                // Otherwise the CR and the byte after it are ordinary bytes.
                ++pos;
            } else if (b == 0x0A) {
                if (pos == len - 1) {
                    emit(start, pos);
                    Trace("nCurPos == (dwLen -1)22\n");
                    break;
                }
                emit(start, pos);
                start = pos + 1;
                ++pos;
            } else {
                pos = static_cast<int32_t>(FindLineByte(bytes + pos + 1, bytes + len) - bytes);
            }
        }
    }
    Trace("Lst Pos = %d\n", pos);
}

void Veltor::Classify(const char *data, std::vector<Line> &lines) {
    m_vecSections.clear();
    m_vecSectionNames.clear();

    // First pass: the kind of every line, and how many items each section
    // will hold, so that every list is reserved once at its final size.
    static constexpr char kBom[] = "\xEF\xBB\xBF";
    const bool bomFirst = !lines.empty() && lines[0].len >= 3 && std::memcmp(data + lines[0].off, kBom, 3) == 0;
    std::vector<uint32_t> itemCounts(1, 0);
    for (Line &line : lines) {
        std::string_view text(data + line.off, line.len);
        text = m_rules.TrimLeft(text);
        line.off = static_cast<uint32_t>(text.data() - data);
        line.len = static_cast<uint32_t>(text.size());
        if (text.empty()) {
            line.kind = kBlank;
        } else if (text[0] == ';') {
            line.kind = kComment;
        } else if (std::size_t open = m_rules.Find(text, '['); open != std::string_view::npos) {
            std::string_view rest = text.substr(open + 1);
            std::size_t close = m_rules.Find(rest, ']');
            if (close == std::string_view::npos) {
                line.kind = kDropped;
            } else {
                line.kind = kHeader;
                line.off = static_cast<uint32_t>(rest.data() - data);
                line.len = static_cast<uint32_t>(close);
                itemCounts.push_back(0);
            }
            continue;
        } else {
            line.kind = kKeyValue;
        }
        ++itemCounts.back();
    }

    // Text in front of "[" is dropped from a header line, and a byte-order
    // mark with it; keep the mark so that the file keeps its first bytes.
    m_bLeadingBom = bomFirst && lines[0].kind == kHeader;

    // Second pass: the records.
    m_vecSections.reserve(itemCounts.size());
    m_vecSections.emplace_back();  // the unnamed leading section
    m_vecSections.back().vecItems.reserve(itemCounts[0]);
    std::size_t sectionNo = 0;
    const std::size_t count = lines.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Line &line = lines[i];
        std::vector<Item> &items = m_vecSections.back().vecItems;
        switch (line.kind) {
        case kBlank: {
            Item item;
            item.nType = ITEM_RAWLINE;
            item.szComment = StoreText(" ");
            items.push_back(item);
            break;
        }
        case kComment: {
            Item item;
            item.nType = ITEM_RAWLINE;
            item.szComment = Text{line.off, line.len};
            items.push_back(item);
            break;
        }
        case kHeader: {
            Section &section = m_vecSections.emplace_back();
            section.szName = Text{line.off, line.len};
            section.vecItems.reserve(itemCounts[++sectionNo]);
            break;
        }
        case kKeyValue:
            items.push_back(ParseKeyValue(data, line, i, count));
            break;
        default:
            break;  // "[" without a later "]"
        }
    }
    lines.clear();
    lines.shrink_to_fit();

    // The section-name snapshot.
    m_vecSectionNames.reserve(m_vecSections.size());
    for (const Section &section : m_vecSections) {
        if (section.szName.len == 0) continue;
        std::string_view name = m_rules.Trim(View(section.szName));
        m_vecSectionNames.push_back(name.empty() ? Text{} : Within(data, name));
    }
}

Item Veltor::ParseKeyValue(const char *data, const Line &line, std::size_t i, std::size_t count) {
    std::string_view text(data + line.off, line.len);
    Item item;
    item.nType = ITEM_KEYVALUE;

    std::string_view key, value;
    std::size_t eq = m_rules.Find(text, '=');
    if (eq == std::string_view::npos) {
        char message[512];
        std::snprintf(message, sizeof message, "Error In %s Ln:%d  i = %d count = %d", __FILE__,
                      __LINE__, static_cast<int>(i), static_cast<int>(count));
        platform::ShowMessage(message);
        value = text;
    } else {
        key = text.substr(0, eq);
        value = text.substr(eq + 1);
    }

    value = m_rules.TrimLeftChar(value, ' ');
    value = m_rules.TrimLeftChar(value, '\t');
    value = m_rules.TrimRightChar(value, ' ');
    value = m_rules.TrimRightChar(value, '\t');

    key = m_rules.TrimRightChar(key, ' ');
    key = m_rules.TrimRightChar(key, '\t');
    if (m_rules.HasBlank(key)) {
        // The key's bytes belong to no other text, so they are compacted where
        // they stand.
        char *p = m_pFileText.get() + (key.data() - data);
        key = std::string_view(p, m_rules.RemoveBlanks(p, key.size()));
    }
    item.szKey = key.empty() ? Text{} : Within(data, key);

    std::size_t semi = m_rules.Find(value, ';');
    if (semi == std::string_view::npos) {
        item.szValue = value.empty() ? Text{} : Within(data, value);
    } else {
        std::string_view v = value.substr(0, semi), c = value.substr(semi + 1);
        item.szValue = v.empty() ? Text{} : Within(data, v);
        item.szComment = c.empty() ? Text{} : Within(data, c);
    }
    return item;
}

}  // namespace velt
