// Reading a file into the document: Load, SplitLines and the classification
// of lines into sections and items.
#include "document/Veltor.h"
#include "document/LineScan.h"
#include "platform/DebugChannel.h"
#include "platform/Message.h"
#include "platform/LeftoverBackups.h"
#include "platform/ReadWholeFile.h"

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#ifdef VELTPLG_SCAN_SSE2
#include <immintrin.h>
#endif

namespace velt {

// The state of one Parse. Lines are classified as SplitLines finds them,
// and their items are written one after the other into the item arena;
// when a section ends, its list takes the run of items it got.
struct Veltor::Loading {
    const char *data;
    const char *end;                 // the end of the data: no read goes past it
    PackedItem *items;               // the next free place in the arena
    PackedItem *sectionStart;        // the first item of the section being read
    std::vector<uint32_t> noEquals;  // key/value lines without "=", by line number
    int checkLine = 0;               // where in this file that check stands
    uint32_t lineCount = 0;
    std::size_t nul = 0;             // the first NUL of the data, or its length
    // Set when the byte after a lone CR, which SplitLines steps over unseen,
    // is a NUL: only then can a line's range hold one.
    bool nulInLine = false;
};

namespace {

// A trace line to whoever listened when the load began; nothing is
// formatted when nobody did.
void Trace(const platform::DebugListener &to, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Trace(const platform::DebugListener &to, const char *format, ...) {
    if (!to.Listening()) return;
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    to.Output(line);
}

// First byte in [p, end) that is NUL, CR or LF: sixteen bytes at a time
// where SSE2 or NEON is there (every x86-64 and arm64), else eight.
const unsigned char *FindLineByte(const unsigned char *p, const unsigned char *end) {
#ifdef VELTPLG_BLOCK_SCAN
    while (end - p >= 16) {
        const linescan::Vec16 x = linescan::Load16(p);
        const linescan::Vec16 hit = linescan::Or16(
            linescan::Or16(linescan::Equal16(x, 0x00), linescan::Equal16(x, 0x0A)), linescan::Equal16(x, 0x0D));
        unsigned mask = linescan::Mask16(hit);
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
#else
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    auto hasByte = [](uint64_t x, uint64_t v) {
        uint64_t y = x ^ (v * ONES);
        return (y - ONES) & ~y & HIGHS;
    };
    while (end - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        if (hasByte(x, 0x00) | hasByte(x, 0x0A) | hasByte(x, 0x0D)) break;
        p += 8;
    }
#endif
    while (p < end && *p != 0x00 && *p != 0x0A && *p != 0x0D) ++p;
    return p;
}

constexpr std::size_t NO_MARK = std::string_view::npos;

}  // namespace

// Where the delimiters of a line stand, the first of each (NO_MARK for
// none): "[", "=", a blank, a ";" anywhere and a ";" behind that "=". When
// there is a "[", only open is set.
struct LineMarks {
    std::size_t open = NO_MARK, eq = NO_MARK, blank = NO_MARK, semiAny = NO_MARK, semiAfterEq = NO_MARK;
};

namespace {

#ifdef VELTPLG_BLOCK_SCAN
// The marks of a line in one pass, sixteen bytes at a time, for code
// pages where every byte is a character. Stops at the first "[".
void ScanLine(std::string_view text, const char *limit, LineMarks &m) {
    const char *p = text.data();
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; i += 16) {
        linescan::Vec16 x;
        if (limit - (p + i) >= 16) {
            x = linescan::Load16(p + i);
        } else {
            char tail[16] = {};
            std::memcpy(tail, p + i, n - i < 16 ? n - i : 16);
            x = linescan::Load16(tail);
        }
        const unsigned valid = n - i >= 16 ? 0xFFFFu : (1u << (n - i)) - 1;
        auto mask = [&](char v) { return linescan::Mask16(linescan::Equal16(x, v)) & valid; };
        if (unsigned mOpen = mask('[')) {
            m.open = i + static_cast<std::size_t>(__builtin_ctz(mOpen));
            return;
        }
        unsigned mSemi = mask(';');
        if (unsigned mBlank = mask(' '); mBlank && m.blank == NO_MARK)
            m.blank = i + static_cast<std::size_t>(__builtin_ctz(mBlank));
        if (mSemi && m.semiAny == NO_MARK) m.semiAny = i + static_cast<std::size_t>(__builtin_ctz(mSemi));
        if (m.eq == NO_MARK) {
            unsigned mEq = mask('=');
            if (mEq == 0) continue;
            unsigned at = static_cast<unsigned>(__builtin_ctz(mEq));
            m.eq = i + at;
            mSemi &= ~((2u << at) - 1);  // only a ";" behind the "="
        }
        if (mSemi && m.semiAfterEq == NO_MARK) m.semiAfterEq = i + static_cast<std::size_t>(__builtin_ctz(mSemi));
    }
}
#endif

}  // namespace

void Veltor::MarkLine(std::string_view text, const char *limit, LineMarks &m) const {
#ifdef VELTPLG_BLOCK_SCAN
    if (m_rules.SingleByte()) {
        ScanLine(text, limit, m);
        return;
    }
#else
    (void)limit;
#endif
    // Character by character, as the text rules search.
    m.open = m_rules.Find(text, '[');
    if (m.open != NO_MARK) return;
    m.eq = m_rules.Find(text, '=');
    m.blank = m_rules.Find(text, ' ');
    m.semiAny = m_rules.Find(text, ';');
    if (m.eq != NO_MARK) {
        std::size_t after = m_rules.Find(text.substr(m.eq + 1), ';');
        m.semiAfterEq = after == NO_MARK ? NO_MARK : m.eq + 1 + after;
    }
}

void Veltor::Load(std::string_view lpPath) {
    m_csPath = lpPath;
    platform::FileContents file = platform::ReadWholeFile(m_csPath.c_str(), INT32_MAX);
    // Saves go to the file read here, by its absolute path, and only while
    // it is still that file, unchanged.
    // A save of this file that was cut short left the old content beside
    // it: the host hears of it, as the file may hold part of that save.
    for (const std::string &backup : platform::FindLeftoverBackups(m_csPath.c_str(), file)) {
        const std::string message =
            file.csAbsolutePath +
            ": a save of this file was interrupted; its content from before that save is in " + backup;
        platform::ShowMessage(message.c_str());
    }
    m_csSavePath = std::move(file.csAbsolutePath);
    m_fileIdentity = file.identity;
    m_bStampsUnsure = file.bStampsUnsure;
    m_nContentHash = file.contentHash;
    m_heldFolder = std::move(file.folder);
    // Whenever the document ends up holding less than the whole file, a save
    // must not replace the file with that part: remember it. A file that did
    // not exist is created by a save; anything else that cannot be read (a
    // folder, a FIFO, a device, no right to read it, a size that does not fit
    // a signed 32-bit count) is kept.
    m_bLoadIncomplete = file.status != platform::FileContents::Status::MISSING;
    if (file.status != platform::FileContents::Status::READ) return;
    m_pFileText = std::move(file.pBytes);
    // A short read or a NUL byte ends the data before the end of the file;
    // the parse finds the first NUL as it counts the lines.
    const std::size_t nul = ParseToNul(std::string_view(m_pFileText.get(), file.size), Scan::BY_SIZE);
    m_bLoadIncomplete = !file.bWhole || nul < file.size;
}

void Veltor::Parse(std::string_view bytes, Scan scan) { ParseToNul(bytes, scan); }

std::size_t Veltor::ParseToNul(std::string_view bytes, Scan scan) {
    // The line splitter counts as the file format does, in a signed 32-bit
    // length; more than it can hold counts as negative.
    const int32_t length = bytes.size() > INT32_MAX ? -1 : static_cast<int32_t>(bytes.size());
    // A small file's load is mostly first touches of code and memory, and
    // the block scan is most of the code a load would touch: below
    // BLOCK_SCAN_FROM bytes the byte way is faster in a fresh process.
    const bool blocks = scan == Scan::BLOCKS || (scan == Scan::BY_SIZE && length >= BLOCK_SCAN_FROM);
    const char *data = bytes.data();
    if (length > 0 && data != m_pFileText.get()) {
        // Texts point into the data, so the document keeps its own copy.
        m_pFileText = platform::AllocFileBytes(static_cast<std::size_t>(length));
        std::memcpy(m_pFileText.get(), data, static_cast<std::size_t>(length));
        data = m_pFileText.get();
    }
    m_nFileBytes = length > 0 ? static_cast<std::size_t>(length) : 0;
    ResetContents();
    // Every line is one item at most, and only an LF (or the end) ends a
    // line, so the arena is made once for them all and never moves.
    const Bounds bounds = length > 0 ? CountBounds(data, length, blocks) : Bounds{1, 1, 0, 0};
    // Every line but the headers and (as a rule) the empty lines is an item,
    // and each header holds a "[".
    const std::size_t notItems = bounds.sections + bounds.empty;
    MakeItemArena(bounds.lines, bounds.lines > notItems ? bounds.lines - notItems : 0);
    ReserveSections(bounds.sections);
    Loading loading{data, data + (length > 0 ? length : 0), m_pItemArena.get(), m_pItemArena.get(), {}, 0, 0};
    loading.nul = bounds.nul;
    m_vecSections.emplace_back();  // the unnamed leading section
    SplitLines(data, length, loading, blocks);
    EndSection(loading);
    ReportNoEquals(loading);
    TakeSnapshot();
    return bounds.nul;
}

void Veltor::ResetContents() {
    m_vecSections.clear();
    m_vecLongHeads.clear();
    m_vecItemBlocks.clear();
    m_nSnapshotNames = 0;
    DropIndexes();
    ResetEditStore();
    m_pItemArena.reset();
    m_vecWide.clear();
    m_nWideInLast = 0;
}

// Its pages are touched only as far as items are written. It takes huge
// pages from half the usual size on: at 16 bytes an item, that is about the
// line count from which it took them when items were 28 bytes, and a fresh
// process below it pays a page fault every 256 lines. Only as far as the
// items reach as a rule, though (itemsAtLeast: the lines but the headers and
// the empty ones): a huge page that the items end early in is resident
// whole, up to 2 MiB for nothing. So the whole huge pages of that least, and
// the next one when the least fills three quarters of it; past them, 4 KiB
// pages at a fault each.
void Veltor::MakeItemArena(std::size_t lines, std::size_t itemsAtLeast) {
    const std::size_t bytes = lines * sizeof(PackedItem);
    const std::size_t align =
        bytes >= platform::HUGE_BLOCK_FROM / 2 ? platform::HUGE_PAGE : platform::BlockAlign(bytes);
    const std::size_t least = itemsAtLeast * sizeof(PackedItem);
    std::size_t huge = least / platform::HUGE_PAGE * platform::HUGE_PAGE;
    if (least - huge >= platform::HUGE_PAGE / 4 * 3) huge += platform::HUGE_PAGE;
    m_pItemArena = std::unique_ptr<PackedItem, platform::FreeBlock>(
        static_cast<PackedItem *>(platform::AllocBlock(bytes, align, huge)), platform::FreeBlock{align});
}

void Veltor::ReserveSections(std::size_t sections) {
    m_vecSections.reserve(sections);
    // Hundreds of thousands of sections fill megabytes too: huge pages there
    // as well (their first touch follows at once, section by section).
    if (const std::size_t bytes = m_vecSections.capacity() * sizeof(Section); bytes >= platform::HUGE_BLOCK_FROM)
        platform::AdviseHugePages(m_vecSections.data(), bytes);
}

// Reported once every line is known: the message gives the line count.
// Past the platform's limit the rest are summed up in one line.
void Veltor::ReportNoEquals(const Loading &loading) const {
    const std::size_t shown = std::min(loading.noEquals.size(), platform::MESSAGES_PER_LOAD);
    for (std::size_t n = 0; n < shown; ++n) {
        char message[512];
        std::snprintf(message, sizeof message, "Error In %s Ln:%d  i = %d count = %d", __FILE__,
                      loading.checkLine, static_cast<int>(loading.noEquals[n]),
                      static_cast<int>(loading.lineCount));
        platform::ShowMessage(message);
    }
    if (shown < loading.noEquals.size()) {
        char message[128];
        std::snprintf(message, sizeof message, "... and %llu more lines without '=' (count = %d)",
                      static_cast<unsigned long long>(loading.noEquals.size() - shown),
                      static_cast<int>(loading.lineCount));
        platform::ShowMessage(message);
    }
}

// The section-name snapshot: the named sections there are now.
void Veltor::TakeSnapshot() {
    for (const Section &section : m_vecSections) m_nSnapshotNames += NameOf(section).len != 0;
}

namespace {

// What CountBounds' loops add up.
struct Counts {
    std::size_t brackets = 0, lineEnds = 0, empty = 0;
    const unsigned char *nulFrom = nullptr;  // the first 8 KiB or 16 bytes that hold a NUL
};

#ifdef VELTPLG_SCAN_SSE2
// CountBounds' loop 32 bytes at a time with AVX2: adds the "[" and LF bytes
// of [p, end) up to the last whole 32 bytes before the last byte, and the
// LFs followed by an LF or a CR; sets nulFrom to the start of the first 8
// KiB that holds a NUL, and returns where it stopped.
__attribute__((target("avx2"))) const unsigned char *CountWide(const unsigned char *p, const unsigned char *end,
                                                               Counts &c) {
    const __m256i open = _mm256_set1_epi8('['), lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'),
                  zero = _mm256_setzero_si256();
    while (end - p > 32) {
        __m256i cOpen = zero, cLf = zero, cEmpty = zero, nuls = zero;
        const unsigned char *from = p;
        for (int round = 0; round < 255 && end - p > 32; ++round, p += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
            const __m256i isLf = _mm256_cmpeq_epi8(x, lf);
            cOpen = _mm256_sub_epi8(cOpen, _mm256_cmpeq_epi8(x, open));
            cLf = _mm256_sub_epi8(cLf, isLf);
            cEmpty = _mm256_sub_epi8(
                cEmpty, _mm256_and_si256(isLf, _mm256_or_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(next, cr))));
            nuls = _mm256_or_si256(nuls, _mm256_cmpeq_epi8(x, zero));
        }
        // The sums at once: the four 64-bit sums of each, added.
        alignas(32) uint64_t parts[12];
        _mm256_store_si256(reinterpret_cast<__m256i *>(parts), _mm256_sad_epu8(cOpen, zero));
        _mm256_store_si256(reinterpret_cast<__m256i *>(parts + 4), _mm256_sad_epu8(cLf, zero));
        _mm256_store_si256(reinterpret_cast<__m256i *>(parts + 8), _mm256_sad_epu8(cEmpty, zero));
        c.brackets += static_cast<std::size_t>(parts[0] + parts[1] + parts[2] + parts[3]);
        c.lineEnds += static_cast<std::size_t>(parts[4] + parts[5] + parts[6] + parts[7]);
        c.empty += static_cast<std::size_t>(parts[8] + parts[9] + parts[10] + parts[11]);
        if (c.nulFrom == nullptr && _mm256_movemask_epi8(nuls) != 0) c.nulFrom = from;
    }
    return p;
}
#endif

// CountBounds' loops from p to the end, 16 bytes, then 8 at a time; the
// empty lines only where they are wanted (EMPTY).
template <bool EMPTY>
void CountRest(const unsigned char *p, const unsigned char *end, Counts &c) {
    constexpr uint64_t ONES = 0x0101010101010101ull, LOWS = 0x7F7F7F7F7F7F7F7Full;
    auto matches = [](uint64_t x, uint64_t v) {
        // The top bit of each byte equal to v.
        uint64_t y = x ^ (v * ONES);
        return ~(((y & LOWS) + LOWS) | y | LOWS);
    };
    auto count = [](uint64_t top) { return static_cast<std::size_t>((((top >> 7) * ONES) >> 56)); };
#ifdef VELTPLG_BLOCK_SCAN
    // Byte-wise counters (a match is -1, subtracted), summed every 255 rounds
    // before they can wrap.
    using linescan::Vec16;
    while (end - p > 16) {
        Vec16 cOpen = linescan::Zero16(), cLf = cOpen, cEmpty = cOpen, nuls = cOpen;
        const unsigned char *from = p;
        for (int round = 0; round < 255 && end - p > 16; ++round, p += 16) {
            const Vec16 x = linescan::Load16(p);
            const Vec16 isLf = linescan::Equal16(x, '\n');
            cOpen = linescan::Sub16(cOpen, linescan::Equal16(x, '['));
            cLf = linescan::Sub16(cLf, isLf);
            if constexpr (EMPTY) {
                const Vec16 next = linescan::Load16(p + 1);
                cEmpty = linescan::Sub16(cEmpty, linescan::And16(isLf, linescan::Or16(linescan::Equal16(next, '\n'),
                                                                                       linescan::Equal16(next, '\r'))));
            }
            nuls = linescan::Or16(nuls, linescan::Equal16(x, 0));
        }
        c.brackets += linescan::Sum16(cOpen);
        c.lineEnds += linescan::Sum16(cLf);
        if constexpr (EMPTY) c.empty += linescan::Sum16(cEmpty);
        if (c.nulFrom == nullptr && linescan::Any16(nuls)) c.nulFrom = from;
    }
#endif
    for (; end - p > 8; p += 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        const uint64_t isLf = matches(x, '\n');
        c.brackets += count(matches(x, '['));
        c.lineEnds += count(isLf);
        if constexpr (EMPTY) {
            uint64_t next;
            std::memcpy(&next, p + 1, 8);
            c.empty += count(isLf & (matches(next, '\n') | matches(next, '\r')));
        }
        if (c.nulFrom == nullptr && count(matches(x, 0)) != 0) c.nulFrom = p;
    }
    if (c.nulFrom == nullptr) c.nulFrom = p;  // the last bytes, if any
    for (; p < end; ++p) {
        c.brackets += *p == '[';
        c.lineEnds += *p == '\n';
        if constexpr (EMPTY) c.empty += *p == '\n' && p + 1 < end && (p[1] == '\n' || p[1] == '\r');
    }
}

}  // namespace

Veltor::Bounds Veltor::CountBounds(const char *data, int32_t length, bool blocks) {
    // Every header is a line of its own with a "[", and only an LF (or the
    // end) ends a line: the smaller count, and the leading section, bound
    // the section list; the LFs and one more bound the lines. An LF with an
    // LF or a CR behind it ends a line before an empty one, which the item
    // before it may count instead of taking an item: the arena's estimate,
    // which only data large enough for the block scan needs.
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + length;
    Counts c;
#ifdef VELTPLG_SCAN_SSE2
    if (blocks && linescan::HasAvx2()) p = CountWide(p, end, c);
#endif
    if (blocks)
        CountRest<true>(p, end, c);
    else
        CountRest<false>(p, end, c);
    const std::size_t lineEnds = c.lineEnds;
    const void *nul = std::memchr(c.nulFrom, 0, static_cast<std::size_t>(end - c.nulFrom));
    const std::size_t nulAt = nul ? static_cast<std::size_t>(static_cast<const unsigned char *>(nul) -
                                                             reinterpret_cast<const unsigned char *>(data))
                                  : static_cast<std::size_t>(length);
    return Bounds{lineEnds + 1, (c.brackets < lineEnds + 1 ? c.brackets : lineEnds + 1) + 1, nulAt, c.empty};
}

namespace {

// The states of SplitLines: what the byte at pos is, as far as line ends go.
enum class SplitState {
    IN_LINE,      // ordinary bytes from pos on: find the next NUL, CR or LF
    AT_CR,        // a CR at pos
    AT_LF,        // an LF at pos
    AT_NUL,       // a NUL at pos: the data ends here
    END_OF_DATA,  // pos is the length: the last line ends here
    DONE,
};

// What the scan found at pos.
SplitState StateAt(const unsigned char *bytes, int32_t pos, int32_t len) {
    if (pos == len) return SplitState::END_OF_DATA;
    switch (bytes[pos]) {
        case 0x00: return SplitState::AT_NUL;
        case 0x0D: return SplitState::AT_CR;
        default: return SplitState::AT_LF;  // the scan stops at these three only
    }
}

}  // namespace

// Cuts the data into lines: an LF or CR LF ends a line; a lone CR and the
// byte after it, whatever it is, are ordinary bytes; a NUL ends the data.
// The trace lines say where the split ended.
void Veltor::SplitLines(const char *data, int32_t len, Loading &loading, bool blocks) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    int32_t pos = 0, start = 0;
    const platform::DebugListener trace;  // asked once a load
    Trace(trace, "BufferLen = %d \n", len);
#ifdef VELTPLG_BLOCK_SCAN
    // The lines before the last two bytes and before any NUL, where every
    // LF ends a line and no trace line is due; the state machine below
    // takes the rest from the start of a line.
    if (blocks && len > 0) start = pos = SplitBlocks(loading, len);
#else
    static_cast<void>(blocks);
#endif
    SplitState state = len >= 0 ? SplitState::IN_LINE : SplitState::DONE;
    while (state != SplitState::DONE) {
        switch (state) {
            case SplitState::IN_LINE:
                pos = static_cast<int32_t>(FindLineByte(bytes + pos, bytes + len) - bytes);
                state = StateAt(bytes, pos, len);
                break;
            case SplitState::AT_CR:
                ++pos;
                if (pos == len) {
                    // A CR as the very last byte ends the last line and is dropped.
                    EmitLine(loading, start, pos - 1);
                    state = SplitState::DONE;
                    break;
                }
                if (bytes[pos] == 0x0A) {
                    EmitLine(loading, start, pos - 1);
                    if (pos == len - 1) {
                        // CR LF as the last two bytes ends the last line.
                        Trace(trace, "nCurPos == (dwLen -1)\n");
                        state = SplitState::DONE;
                        break;
                    }
                    start = pos + 1;
                } else if (bytes[pos] == 0x00) {
                    loading.nulInLine = true;
                }
                // Past the LF, or past the byte after a lone CR unseen.
                ++pos;
                state = SplitState::IN_LINE;
                break;
            case SplitState::AT_LF:
                EmitLine(loading, start, pos);
                if (pos == len - 1) {
                    Trace(trace, "nCurPos == (dwLen -1)22\n");
                    state = SplitState::DONE;
                } else {
                    start = ++pos;
                    state = SplitState::IN_LINE;
                }
                break;
            case SplitState::AT_NUL:
                EmitLine(loading, start, pos);
                Trace(trace, "pTmp[%d] == 0x00 %d\n ", pos, 0);
                state = SplitState::DONE;
                break;
            case SplitState::END_OF_DATA:
                EmitLine(loading, start, len);
                Trace(trace, "nCurPos == dwLen \n");
                state = SplitState::DONE;
                break;
            case SplitState::DONE:
                break;
        }
    }
    Trace(trace, "Lst Pos = %d\n", pos);
}

// An item a line, in the arena: packed, or (rarely) wide.
[[gnu::always_inline]] inline void Veltor::StoreRawLine(Loading &loading, Text line) {
    PackedItem *at = loading.items++;
    if (PackedItem::RawLine(line, at)) return;
    Item item;
    item.nType = ItemType::ITEM_RAWLINE;
    item.szComment = line;
    ReserveWide(1);
    *at = PackedItem::Wide(NewWide(item));
}

[[gnu::always_inline]] inline void Veltor::StoreKeyValue(Loading &loading, const LineTexts &t) {
    PackedItem *at = loading.items++;
    if (PackedItem::KeyValueLine(t.keyAt, t.keyLen, t.valueAt, t.valueLen, t.commentLen, at)) return;
    Item item;
    item.nType = ItemType::ITEM_KEYVALUE;
    if (t.keyLen != 0) item.szKey = Text{t.keyAt, t.keyLen};
    if (t.valueLen != 0) item.szValue = Text{t.valueAt, t.valueLen};
    if (t.commentLen != 0) item.szComment = Text{t.valueAt + t.valueLen + 1, t.commentLen};
    ReserveWide(1);
    *at = PackedItem::Wide(NewWide(item));
}
#ifdef VELTPLG_BLOCK_SCAN
namespace {

// Where the line [from, lf) ends before its LF: before a CR that the split
// sees, which is the last of an odd run of CRs (the first CR of a run is
// always seen, and a lone CR hides the byte after it).
int32_t LineEnd(const unsigned char *bytes, int32_t from, int32_t lf) {
    int32_t k = lf;
    while (k > from && bytes[k - 1] == 0x0D) --k;
    return (lf - k) % 2 == 1 ? lf - 1 : lf;
}

// Bit arithmetic on a line's window (bit i is the line's byte i, every
// position below 56).
constexpr uint64_t Below(unsigned n) { return (uint64_t{1} << n) - 1; }
// Where the run of run-bits that ends right before to starts, going no
// lower than from: the end of a text whose trailing run is trimmed.
inline unsigned RunStartBelow(uint64_t run, unsigned from, unsigned to) {
    const uint64_t other = ~run & Below(to) & ~Below(from);
    return other != 0 ? 64 - static_cast<unsigned>(__builtin_clzll(other)) : from;
}
// Where the run of run-bits from from on ends, at to at most: the start of
// a text whose leading run is trimmed.
inline unsigned RunEndFrom(uint64_t run, unsigned from, unsigned to) {
    return static_cast<unsigned>(__builtin_ctzll((~run & ~Below(from)) | uint64_t{1} << to));
}

// The texts of a key/value line, cut as ParseKeyValue cuts them, from the
// masks of its blanks, tabs and ";"s (bits from lead, where its text starts,
// to len) and its first "=" at eq: trailing blanks then tabs off the key,
// leading and then trailing blanks and tabs off the value, the comment from
// the first ";" behind the "=". A shift and a count instead of a loop whose
// end the processor cannot guess. False for a key with a blank inside,
// which ParseKeyValue takes out.
struct KeyValueCuts {
    unsigned keyEnd, valueFrom, valueLen, commentLen;
};
inline bool CutKeyValue(unsigned lead, unsigned eq, unsigned len, uint64_t blank, uint64_t tab, uint64_t semi,
                        KeyValueCuts &c) {
    c.keyEnd = RunStartBelow(tab, lead, RunStartBelow(blank, lead, eq));
    if ((blank & Below(c.keyEnd)) != 0) return false;
    c.valueFrom = RunEndFrom(tab, RunEndFrom(blank, eq + 1, len), len);
    const unsigned end = RunStartBelow(tab, c.valueFrom, RunStartBelow(blank, c.valueFrom, len));
    // Trimming takes only blanks and tabs, so the ";" lies within the value.
    const uint64_t semiAfter = semi & ~Below(eq + 1);
    const unsigned semiAt = semiAfter != 0 ? static_cast<unsigned>(__builtin_ctzll(semiAfter)) : end;
    c.valueLen = semiAt - c.valueFrom;
    c.commentLen = semiAfter != 0 ? end - semiAt - 1 : 0;
    return true;
}

}  // namespace

// Lines from the start of the data on, for as long as their LF lies before
// the last byte but one and before the first NUL; returns where the next
// line starts. A lone CR and the byte after it are ordinary bytes, and that
// byte is never an LF (else the CR would not be lone), so every LF ends a
// line there. The block masks give each line's end and its marks; a line of
// 56 bytes or more (past one mask window), or one with a byte from 0x80 up
// in a double-byte code page, goes the way of the other lines (AddLine's
// own scan).
int32_t Veltor::SplitBlocks(Loading &loading, int32_t len) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(loading.data);
    const std::size_t size = static_cast<std::size_t>(len);
    // The LFs taken here lie before stop.
    const std::size_t stop = std::min(size - 1, loading.nul);
    const bool dbcs = !m_rules.SingleByte(), avx2 = linescan::HasAvx2();
    linescan::Chunk chunk;
    std::size_t s = 0;  // the start of the next line
    while (s < stop) {
        linescan::Classify(bytes, size, s & ~std::size_t{63}, dbcs, avx2, chunk);
        const std::size_t chunkEnd = chunk.base + std::size_t{64} * static_cast<std::size_t>(chunk.blocks);
        const std::size_t limit = std::min(chunkEnd, stop);
        while (s < limit) {
            const std::size_t r = s - chunk.base;
            const uint64_t lfs = linescan::Window(chunk.lf, r) & linescan::IN_WINDOW;
            if (lfs == 0) {
                // No LF in the window from s: the window ran past the chunk
                // (classify again from this line), or a long line.
                if (r + linescan::WINDOW > chunkEnd - chunk.base && r >= 64 && chunkEnd < size) break;
                const void *lf = std::memchr(bytes + s, '\n', stop - s);
                if (lf == nullptr) return static_cast<int32_t>(s);
                const int32_t from = static_cast<int32_t>(s), at = static_cast<int32_t>(static_cast<const unsigned char *>(lf) - bytes);
                EmitLine(loading, from, LineEnd(bytes, from, at));
                s = static_cast<std::size_t>(at) + 1;
                continue;
            }
            const unsigned n = static_cast<unsigned>(__builtin_ctzll(lfs));  // the line's length with its CR
            const std::size_t lf = s + n;
            if (lf >= limit) {
                if (limit == stop) return static_cast<int32_t>(s);
                break;  // the line goes on past the chunk: classify again from s
            }
            // Before the CR of a CR LF; a run of CRs is rare.
            unsigned len1 = n;
            if (n != 0 && bytes[lf - 1] == 0x0D) {
                len1 = n - 1;
                if (n >= 2 && bytes[lf - 2] == 0x0D)
                    len1 = static_cast<unsigned>(LineEnd(bytes, static_cast<int32_t>(s), static_cast<int32_t>(lf)) -
                                                 static_cast<int32_t>(s));
            }
            const uint64_t inLine = Below(len1);  // len1 below the window's 56
            if (dbcs && (linescan::Window(chunk.high, r) & inLine) != 0) {
                EmitLine(loading, static_cast<int32_t>(s), static_cast<int32_t>(s + len1));
                s = lf + 1;
                continue;
            }
            // The leading whitespace, as the text rules trim it.
            const auto lead = static_cast<unsigned>(
                len1 - m_rules.TrimLeft(std::string_view(loading.data + s, len1)).size());
            LineMarks marks;
            if (lead == len1 || bytes[s + lead] == ';') {
                // A blank line or a comment: no marks are read.
                AddLine(loading, static_cast<uint32_t>(s), len1, &marks, lead);
                s = lf + 1;
                continue;
            }
            const uint64_t inText = inLine & ~Below(lead);
            if (const uint64_t open = linescan::Window(chunk.open, r) & inText) {
                marks.open = static_cast<std::size_t>(__builtin_ctzll(open)) - lead;
            } else {
                const uint64_t eq = linescan::Window(chunk.eq, r) & inText,
                               blank = linescan::Window(chunk.blank, r) & inText,
                               semi = linescan::Window(chunk.semi, r) & inText;
                KeyValueCuts cut;
                if (eq != 0 && CutKeyValue(lead, static_cast<unsigned>(__builtin_ctzll(eq)), len1, blank,
                                           linescan::Window(chunk.tab, r) & inText, semi, cut)) {
                    // The common line, without ParseKeyValue.
                    ++loading.lineCount;
                    const auto at = static_cast<uint32_t>(s);
                    LineTexts t;
                    t.valueAt = at + cut.valueFrom;
                    t.keyLen = cut.keyEnd - lead;
                    t.keyAt = t.keyLen != 0 ? at + lead : t.valueAt;
                    t.valueLen = cut.valueLen;
                    t.commentLen = cut.commentLen;
                    StoreKeyValue(loading, t);
                    s = lf + 1;
                    continue;
                }
                if (blank) marks.blank = static_cast<std::size_t>(__builtin_ctzll(blank)) - lead;
                if (semi) marks.semiAny = static_cast<std::size_t>(__builtin_ctzll(semi)) - lead;
                if (eq) {
                    const unsigned at = static_cast<unsigned>(__builtin_ctzll(eq));  // below 56
                    marks.eq = at - lead;
                    if (const uint64_t after = semi & ~Below(at + 1))
                        marks.semiAfterEq = static_cast<std::size_t>(__builtin_ctzll(after)) - lead;
                }
            }
            AddLine(loading, static_cast<uint32_t>(s), len1, &marks, lead);
            s = lf + 1;
        }
    }
    return static_cast<int32_t>(s);
}
#endif

// The line of bytes [from, to), cut short at the first NUL of its range.
[[gnu::always_inline]] inline void Veltor::EmitLine(Loading &loading, int32_t from, int32_t to) {
    if (loading.nulInLine) {
        const char *begin = loading.data + from;
        if (const void *nul = std::memchr(begin, 0, static_cast<std::size_t>(to - from)))
            to = from + static_cast<int32_t>(static_cast<const char *>(nul) - begin);
        loading.nulInLine = false;
    }
    AddLine(loading, static_cast<uint32_t>(from), static_cast<uint32_t>(to - from));
}

[[gnu::always_inline]] inline void Veltor::AddLine(Loading &loading, uint32_t off, uint32_t len, const LineMarks *scanned, uint32_t lead) {
    const char *data = loading.data;
    const uint32_t lineNo = loading.lineCount++;
    const std::string_view text = scanned ? std::string_view(data + off + lead, len - lead)
                                          : m_rules.TrimLeft(std::string_view(data + off, len));
    if (text.empty()) {
        // Counted by the item before it in its section, where there is one.
        if (loading.items != loading.sectionStart && loading.items[-1].TakeBlank()) return;
        StoreRawLine(loading, BLANK_LINE);
        return;
    }
    if (text[0] == ';') {
        StoreRawLine(loading, Within(data, text));
        return;
    }
    LineMarks marks;
    if (scanned)
        marks = *scanned;
    else
        MarkLine(text, loading.end, marks);
    if (marks.open != NO_MARK) {
        AddHeaderLine(loading, Text{off, len}, text, marks.open);
        return;
    }
    int checkLine = 0;
    ParseKeyValue(loading, text, marks, &checkLine);
    if (checkLine != 0) {
        loading.noEquals.push_back(lineNo);
        loading.checkLine = checkLine;
    }
}

// A line with a "[" at open: a header when a "]" follows it.
void Veltor::AddHeaderLine(Loading &loading, Text line, std::string_view text, std::size_t open) {
    const std::string_view rest = text.substr(open + 1);
    const std::size_t close = m_rules.Find(rest, ']');
    if (close == std::string_view::npos) {
        // "[" without a later "]": no record a lookup, a count or an index
        // sees, only a raw line that the writer gives back as read (and that
        // the next load drops again).
        StoreRawLine(loading, line);
        return;
    }
    EndSection(loading);
    const Text name = Within(loading.data, rest.substr(0, close));
    // The name is all a reader sees; the writer gives the whole line back,
    // with whatever stands around the brackets (a byte-order mark,
    // "Name[de]=", "=x[y]z").
    ReserveHead(name, line);
    SetHead(m_vecSections.emplace_back(), name, line);
}

void Veltor::EndSection(Loading &loading) {
    Section &section = m_vecSections.back();
    section.nItemsAt = static_cast<uint32_t>(loading.sectionStart - m_pItemArena.get());
    section.nItems = static_cast<uint32_t>(loading.items - loading.sectionStart);
    loading.sectionStart = loading.items;
}

// Stores the item itself: handing its texts back costs a round trip
// through memory on every line.
void Veltor::ParseKeyValue(Loading &loading, std::string_view text, const LineMarks &marks, int *pnNoEqualsLine) {
    const char *data = loading.data;
    std::string_view key, value;
    const std::size_t eq = marks.eq;
    if (eq == NO_MARK) {
        // Reported by Parse once the line count is known.
        *pnNoEqualsLine = __LINE__;
        value = text;
    } else {
        key = text.substr(0, eq);
        value = text.substr(eq + 1);
    }
    value = m_rules.TrimLeftChar(value, ' ');
    value = m_rules.TrimLeftChar(value, '\t');
    value = m_rules.TrimRightChar(value, ' ');
    value = m_rules.TrimRightChar(value, '\t');
    key = PackKey(data, key, marks);

    LineTexts t;
    t.valueAt = static_cast<uint32_t>(value.data() - data);
    t.keyAt = key.empty() ? t.valueAt : static_cast<uint32_t>(key.data() - data);
    t.keyLen = static_cast<uint32_t>(key.size());
    // Trimming takes only blanks and tabs, so the first ";" behind the "="
    // (or of the line, when there is none) is the value's first; the
    // comment starts right behind it.
    const std::size_t semiInLine = eq == NO_MARK ? marks.semiAny : marks.semiAfterEq;
    if (semiInLine == NO_MARK) {
        t.valueLen = static_cast<uint32_t>(value.size());
        t.commentLen = 0;
        StoreKeyValue(loading, t);
        return;
    }
    const std::size_t semi = semiInLine - static_cast<std::size_t>(value.data() - text.data());
    t.valueLen = static_cast<uint32_t>(semi);
    t.commentLen = static_cast<uint32_t>(value.size() - semi - 1);
    StoreKeyValue(loading, t);
}

// The key without its trailing blanks and tabs, and without the blanks
// within it.
[[gnu::always_inline]] inline std::string_view Veltor::PackKey(const char *data, std::string_view key, const LineMarks &marks) {
    key = m_rules.TrimRightChar(key, ' ');
    key = m_rules.TrimRightChar(key, '\t');
    // The first blank of the line lies in the key when it lies before the
    // key's end: the key is where the line starts.
    if (marks.blank >= key.size()) return key;
    // The key's bytes belong to no other text, and the scan has passed
    // them, so they are compacted where they stand.
    char *p = m_pFileText.get() + (key.data() - data);
    return std::string_view(p, m_rules.RemoveBlanks(p, key.size()));
}

}  // namespace velt
