// The parser: each line the split hands over (LineSplit.h) is classified,
// under the reading rules (LineRules.h), as a blank line, a comment, a
// section header or a key/value line, and becomes a record of the outline.
#include "document/Loader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "document/LineRules.h"
#include "document/LineSplit.h"
#include "document/PiecedTable.h"
#include "platform/Message.h"

namespace velt {

namespace {

// A key/value line's texts, as offsets in the data.
struct LineTexts {
    uint32_t keyAt, keyLen, valueAt, valueLen, commentLen;
};

// One parse. Lines are classified as the split finds them, and their items
// are written one after the other into the item arena; when a section ends,
// its list takes the run of items it got.
class Parser {
public:
    Parser(const char *data, const char *end, PackedItem *arena, const TextRules &rules, TextStore &texts,
           Outline &outline, PiecedTable::Tags *nameTags)
        : m_data(data), m_end(end), m_items(arena), m_sectionStart(arena), m_rules(rules), m_texts(texts),
          m_outline(outline), m_nameTags(nameTags), m_doubleByte(!rules.SingleByte()) {}

    // The split's calls (LineSplit.h): a line to read the byte way, and one
    // with its bits from the block scan's chunk.
    void Line(uint32_t off, uint32_t len);
#ifdef VELTPLG_BLOCK_SCAN
    void Line(uint32_t off, uint32_t len, const linescan::Chunk &chunk, std::size_t r);
    void EmptyLine() {
        ++m_lineCount;
        Blank();
    }
#endif

    bool DoubleByte() const { return m_doubleByte; }
    void EndSection() {
        m_outline.EndItems(m_sectionStart, m_items);
        m_sectionStart = m_items;
    }
    void ReportNoEquals() const;
    // The piece of a section name's tag, where they are kept.
    void NameTag(std::string_view name) {
        if (m_nameTags == nullptr) return;
        if (m_nameTags->Full()) {
            // More sections than counted: none kept rather than a move that may throw.
            m_nameTags->Clear();
            m_nameTags = nullptr;
            return;
        }
        m_nameTags->Push(m_rules.NameTag(name));
    }

private:
    bool BlankOrComment(uint32_t off, uint32_t len, std::string_view &text);
    void Blank() {
        if (m_items != m_sectionStart && m_items[-1].TakeBlank()) return;
        StoreRawLine(TextStore::BLANK_LINE);
    }
    template <class Way>
    [[gnu::always_inline]] void Marked(uint32_t off, uint32_t len, std::string_view text, const Way &line);
    template <class Way>
    [[gnu::always_inline]] void HeaderLine(Text line, std::string_view text, std::size_t open);
    std::size_t FindClose(std::string_view rest) const;
    template <class Way>
    void KeyValueLine(std::string_view text, const Way &line, const LineMarks &marks);
    void StoreRawLine(Text line);
    void StoreKeyValue(const LineTexts &texts);
    Text Within(std::string_view part) const {
        return Text{static_cast<uint32_t>(part.data() - m_data), static_cast<uint32_t>(part.size())};
    }

    const char *m_data;
    const char *m_end;           // the end of the data: no read goes past it
    PackedItem *m_items;         // the next free place in the arena
    PackedItem *m_sectionStart;  // the first item of the section being read
    const TextRules &m_rules;
    TextStore &m_texts;
    Outline &m_outline;
    PiecedTable::Tags *m_nameTags;  // null, or room for every section
    const bool m_doubleByte;
    std::vector<uint32_t> m_noEquals;  // key/value lines without "=", by line number
    int m_checkLine = 0;               // where in this file that check stands
    uint32_t m_lineCount = 0;
};

// Every line first: a blank line (only whitespace), counted by the item
// before it in its section where there is one; a comment (";" after the
// leading whitespace), a raw line. True when the line was one of them;
// else text is the line without its leading whitespace.
[[gnu::always_inline]] inline bool Parser::BlankOrComment(uint32_t off, uint32_t len,
                                                          std::string_view &text) {
    ++m_lineCount;
    text = m_rules.TrimLeft(std::string_view(m_data + off, len));
    if (text.empty()) {
        Blank();
        return true;
    }
    if (text[0] == ';') {
        StoreRawLine(Within(text));
        return true;
    }
    return false;
}

VELT_LOAD_PATH void Parser::Line(uint32_t off, uint32_t len) {
    std::string_view text;
    if (BlankOrComment(off, len, text)) return;
#ifdef VELTPLG_BLOCK_SCAN
    // A short line where every byte is a character: through its bits.
    LineBits bits;
    if (linescan::ReadLineBits(text.data(), text.size(), m_end, m_doubleByte, bits)) {
        Marked(off, len, text, MaskedLine(bits, text.size()));
        return;
    }
#endif
    Marked(off, len, text, WalkedLine(text, m_rules));
}

#ifdef VELTPLG_BLOCK_SCAN
[[gnu::always_inline]] inline void Parser::Line(uint32_t off, uint32_t len, const linescan::Chunk &chunk,
                                                std::size_t r) {
    std::string_view text;
    if (BlankOrComment(off, len, text)) return;
    // The text's bits, from where it starts in the chunk. A line with a
    // "[" is read by that mask alone (the marks of MarksOf).
    const std::size_t at = r + (len - text.size()), n = text.size();
    const uint64_t open = linescan::Window(chunk.open, at) & ((uint64_t{1} << n) - 1);
    if (open != 0) {
        HeaderLine<MaskedLine>(Text{off, len}, text, static_cast<std::size_t>(__builtin_ctzll(open)));
        return;
    }
    const MaskedLine line(linescan::LineBitsAt(chunk, at, n), n);
    LineMarks marks;
    marks.eq = line.First('=', 0);
    KeyValueLine(text, line, marks);
}
#endif

// A line that is neither blank nor a comment, read one of the two ways.
template <class Way>
[[gnu::always_inline]] inline void Parser::Marked(uint32_t off, uint32_t len, std::string_view text,
                                                  const Way &line) {
    const LineMarks marks = MarksOf(line);
    if (marks.open != NO_MARK) {
        HeaderLine<Way>(Text{off, len}, text, marks.open);
        return;
    }
    KeyValueLine(text, line, marks);
}

// The first "]" of rest, a text whose every byte is a character (NO_MARK
// for none): sixteen bytes at a time while they lie within the data, where
// the build has the block scan's helpers. A header is short, and a call of
// the C library's search cost more than the rest of the line.
[[gnu::always_inline]] inline std::size_t Parser::FindClose(std::string_view rest) const {
    const char *p = rest.data();
    const std::size_t n = rest.size();
    std::size_t i = 0;
#ifdef VELTPLG_BLOCK_SCAN
    for (; i < n && m_end - (p + i) >= 16; i += 16) {
        unsigned hits = linescan::Mask16(linescan::Equal16(linescan::Read16(p + i), ']'));
        if (n - i < 16) hits &= (1u << (n - i)) - 1;
        if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(hits));
    }
    if (i >= n) return NO_MARK;
#endif
    const void *hit = std::memchr(p + i, ']', n - i);
    return hit != nullptr ? static_cast<std::size_t>(static_cast<const char *>(hit) - p) : NO_MARK;
}

// A line with a "[" at open: a header when a "]" follows it.
template <class Way>
[[gnu::always_inline]] inline void Parser::HeaderLine(Text line, std::string_view text, std::size_t open) {
    const std::string_view rest(text.data() + open + 1, text.size() - open - 1);
    // Read through its bits, every byte of the line is a character.
    const std::size_t close = std::is_same_v<Way, MaskedLine> ? FindClose(rest) : m_rules.Find(rest, ']');
    if (close == NO_MARK) {
        // "[" without a later "]": no record a lookup, a count or an index
        // sees, only a raw line that the writer gives back as read (and that
        // the next load drops again).
        StoreRawLine(line);
        return;
    }
    EndSection();
    // The name is all a reader sees; the writer gives the whole line back,
    // with whatever stands around the brackets (a byte-order mark,
    // "Name[de]=", "=x[y]z").
    const std::string_view name(rest.data(), close);
    m_outline.AddLoadedSection(Within(name), line);
    NameTag(name);
}

// Stores the item itself: handing its texts back costs a round trip
// through memory on every line.
template <class Way>
[[gnu::always_inline]] inline void Parser::KeyValueLine(std::string_view text, const Way &line,
                                                        const LineMarks &marks) {
    if (marks.eq == NO_MARK) {
        // Reported once the line count is known: the whole line is the value.
        m_noEquals.push_back(m_lineCount - 1);
        m_checkLine = __LINE__;
    }
    const KeyValueCut cut = CutKeyValue(line, marks);
    const auto at = static_cast<uint32_t>(text.data() - m_data);
    std::size_t keyLen = cut.keyEnd;
    if (cut.blanksInKey) {
        // The blanks within the key are taken out. Its bytes belong to no
        // other text, and the split has passed them, so they are compacted
        // where they stand.
        keyLen = m_rules.RemoveBlanks(m_texts.FileBytesToChange() + at, keyLen);
    }
    LineTexts t;
    t.valueAt = at + static_cast<uint32_t>(cut.valueFrom);
    t.keyLen = static_cast<uint32_t>(keyLen);
    t.keyAt = keyLen != 0 ? at : t.valueAt;
    t.valueLen = static_cast<uint32_t>(cut.valueLen);
    t.commentLen = static_cast<uint32_t>(cut.commentLen);
    if constexpr (std::is_same_v<Way, MaskedLine>) {
        // Fewer than 64 bytes: the packed item holds any of its texts.
        *m_items++ = PackedItem::ShortKeyValueLine(t.keyAt, t.keyLen, t.valueAt, t.valueLen, t.commentLen);
        return;
    }
    StoreKeyValue(t);
}

// An item a line, in the arena: packed, or (rarely) wide.
[[gnu::always_inline]] inline void Parser::StoreRawLine(Text line) {
    PackedItem *at = m_items++;
    if (PackedItem::RawLine(line, at)) return;
    Item item;
    item.nType = ItemType::ITEM_RAWLINE;
    item.szComment = line;
    m_outline.ReserveWide(1);
    *at = PackedItem::Wide(m_outline.NewWide(item));
}

[[gnu::always_inline]] inline void Parser::StoreKeyValue(const LineTexts &t) {
    PackedItem *at = m_items++;
    if (PackedItem::KeyValueLine(t.keyAt, t.keyLen, t.valueAt, t.valueLen, t.commentLen, at)) return;
    Item item;
    item.nType = ItemType::ITEM_KEYVALUE;
    if (t.keyLen != 0) item.szKey = Text{t.keyAt, t.keyLen};
    if (t.valueLen != 0) item.szValue = Text{t.valueAt, t.valueLen};
    if (t.commentLen != 0) item.szComment = Text{t.valueAt + t.valueLen + 1, t.commentLen};
    m_outline.ReserveWide(1);
    *at = PackedItem::Wide(m_outline.NewWide(item));
}

// Reported once every line is known: the message gives the line count.
// Past the limit of the place they go to the rest are summed up in one line.
void Parser::ReportNoEquals() const {
    if (m_noEquals.empty()) return;
    const platform::MessageSink sink;
    const std::size_t shown = std::min(m_noEquals.size(), sink.Limit());
    for (std::size_t n = 0; n < shown; ++n) {
        char message[512];
        std::snprintf(message, sizeof message, "Error In %s Ln:%d  i = %d count = %d", __FILE__, m_checkLine,
                      static_cast<int>(m_noEquals[n]), static_cast<int>(m_lineCount));
        sink.Show(message);
    }
    if (shown < m_noEquals.size()) {
        char message[128];
        std::snprintf(message, sizeof message, "... and %llu more lines without '=' (count = %d)",
                      static_cast<unsigned long long>(m_noEquals.size() - shown),
                      static_cast<int>(m_lineCount));
        sink.Show(message);
    }
}

}  // namespace

VELT_LOAD_PATH std::size_t ParseInto(std::string_view bytes, Scan scan, const TextRules &rules,
                                     TextStore &texts, Outline &outline, PiecedTable::Tags *nameTags) {
    // The line splitter counts as the file format does, in a signed 32-bit
    // length; more than it can hold counts as negative.
    const int32_t length = bytes.size() > INT32_MAX ? -1 : static_cast<int32_t>(bytes.size());
    // A small file's load is mostly first touches of code and memory, and
    // the block scan is most of the code a load would touch: below
    // BLOCK_SCAN_FROM bytes the byte way is faster in a fresh process.
    const bool blocks = scan == Scan::BLOCKS || (scan == Scan::BY_SIZE && length >= BLOCK_SCAN_FROM);
    // Texts point into the data, so the document keeps its own copy.
    const char *data = texts.KeepFile(bytes.data(), length);
    outline.Reset();
    texts.ResetEdits();
    // Every line is one item at most, and only an LF (or the end) ends a
    // line, so the arena is made once for them all and never moves.
    const Bounds bounds = length > 0 ? CountBounds(data, length, blocks) : Bounds{1, 1, 0, 0};
    // Every line but the headers and (as a rule) the empty lines is an item,
    // and each header holds a "[".
    const std::size_t notItems = bounds.sections + bounds.empty;
    PackedItem *arena =
        outline.MakeItemArena(bounds.lines, bounds.lines > notItems ? bounds.lines - notItems : 0);
    outline.ReserveSections(bounds.sections);
    if (nameTags != nullptr) nameTags->Clear();
    // Fewer sections build their table from the names at once, fast enough.
    if (bounds.sections < PiecedTable::PIECES_FROM) nameTags = nullptr;
    if (nameTags != nullptr) {
        try {
            nameTags->Reserve(bounds.sections);
        } catch (const std::bad_alloc &) {
            nameTags = nullptr;
        }
    }
    Parser parser(data, data + (length > 0 ? length : 0), arena, rules, texts, outline, nameTags);
    outline.AddLoadedSection();  // the unnamed leading section
    parser.NameTag({});
    split::SplitLines(data, length, bounds.nul, blocks, parser.DoubleByte(), parser);
    parser.EndSection();
    parser.ReportNoEquals();
    return bounds.nul;
}

}  // namespace velt
