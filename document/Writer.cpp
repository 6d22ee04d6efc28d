#include "document/Writer.h"

#include "platform/SafeSave.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace velt {

namespace {

// What the writer reads of a document: its outline, and the texts' bytes.
struct Doc {
    const Outline &outline;
    const TextStore &texts;
    std::string_view View(Text t) const { return texts.View(t); }
    std::string_view FileBytes() const { return texts.FileBytes(); }
    const std::vector<Section> &Sections() const { return outline.Sections(); }
    ItemList Items(const Section &section) const { return outline.Items(section); }
    Text NameOf(const Section &section) const { return outline.NameOf(section); }
    Text HeaderLine(const Section &section) const { return outline.HeaderLine(section); }
};

bool EndsWith(std::string_view s, char ch) { return !s.empty() && s.back() == ch; }

// A text of the file that ends the line must not end in a blank (the next
// load trims it) or in an odd run of CRs (the last CR would pair with the
// CR of the line end and take it into the line); the loader's trimming can
// leave either, as in "v\r " read as "v\r".
bool NeedsTabBehind(std::string_view s) {
    if (EndsWith(s, ' ')) return true;
    std::size_t crs = 0;
    while (crs < s.size() && s[s.size() - 1 - crs] == '\r') ++crs;
    return crs % 2 == 1;
}

// The most bytes a line adds to its texts: " \t", "=", "\t", ";", "\t" and
// the line end.
constexpr std::size_t LINE_EXTRA = 8;
constexpr std::string_view LINE_END = "\r\n";

// The most bytes a text takes in a file: one an edit made may hold LFs,
// each of which the file stores as CR LF.
inline std::size_t MostBytes(Text t) { return TextStore::FromFile(t) ? t.len : 2 * std::size_t{t.len}; }

// memcpy inline for the short texts most lines are made of, without
// reading a byte beyond the text. Returns the end of the copy.
inline char *CopyText(char *to, std::string_view text) {
    const char *from = text.data();
    const std::size_t n = text.size();
    if (n >= 8 && n <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n != 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
    return to + n;
}

// Copies text to `to` with every LF as CR LF; to has room for twice its
// bytes. Returns the end of the copy.
char *CopyWithCrLf(char *to, std::string_view text) {
    if (text.empty()) return to;  // an empty text's view may have no data at all
    const char *from = text.data(), *end = from + text.size();
    while (const void *lf = std::memchr(from, '\n', static_cast<std::size_t>(end - from))) {
        const auto n = static_cast<std::size_t>(static_cast<const char *>(lf) - from);
        std::memcpy(to, from, n);
        to += n;
        *to++ = '\r';
        *to++ = '\n';
        from += n + 1;
    }
    const auto n = static_cast<std::size_t>(end - from);
    std::memcpy(to, from, n);
    return to + n;
}

// Gives out every line: at = out.Line(bound) before a line of at most bound
// bytes (MostBytes counts each text), at = Out::Put(at, piece) for each piece the
// writer adds and at = Out::PutText(at, text, fromFile) for each text of the
// document (fromFile: TextStore::FromFile), and out.Done(at). Every line ends in CR LF. The position is a
// local value, so that the bytes stored need not be assumed to change the
// writer's own fields.
//
// A loaded file comes back as a text that loads into the same document and
// renders to itself. Header lines are given back as they were read. Key/value
// lines take the shape "key=value;comment", and where a text of the file
// would lose a blank, a tab or a CR on the next load, one character that the
// trimming takes instead is written beside it: a key that ends in a tab gets
// " \t" (the tab goes with the trailing tabs, the blank with the blanks), a
// value that begins with a blank gets a tab in front, a last text that ends
// in a blank or a lone CR gets a tab behind, and a value ending in a tab that
// had an empty comment keeps its ";". Texts made by edits are written as
// they are.
template <class Out>
void RenderHeader(const Doc &doc, const Section &section, Out &out) {
    if (const Text line = doc.HeaderLine(section); line.len != 0) {
        auto at = out.Line(MostBytes(line) + LINE_EXTRA);
        at = Out::PutText(at, doc.View(line), TextStore::FromFile(line));
        out.Done(Out::Put(at, LINE_END));
    } else if (const Text name = doc.NameOf(section); name.len != 0) {
        auto at = out.Line(MostBytes(name) + LINE_EXTRA);
        at = Out::Put(at, "[");
        at = Out::PutText(at, doc.View(name), TextStore::FromFile(name));
        at = Out::Put(at, "]");
        out.Done(Out::Put(at, LINE_END));
    }
}

// The characters of those rules that a key/value line gets beside its
// texts: what RenderKeyValue writes, and what a line must not need to be
// given back from the file's bytes as it stands.
struct Guards {
    bool keyTab = false;     // " \t" behind the key
    bool valueTab = false;   // "\t" in front of the value
    bool tailTab = false;    // "\t" behind the last text
    bool tailSemi = false;   // ";" behind the value, for an empty comment
    bool Any() const { return keyTab || valueTab || tailTab || tailSemi; }
};

Guards GuardsOf(const Item &item, std::string_view key, std::string_view value, std::string_view comment) {
    const bool fileValue = TextStore::FromFile(item.szValue);
    Guards g;
    g.keyTab = TextStore::FromFile(item.szKey) && EndsWith(key, '\t');
    g.valueTab = fileValue && value[0] == ' ';
    if (!comment.empty())
        g.tailTab = TextStore::FromFile(item.szComment) && NeedsTabBehind(comment);
    else if (fileValue && NeedsTabBehind(value))
        g.tailTab = true;
    else
        g.tailSemi = fileValue && EndsWith(value, '\t');
    return g;
}

template <class Out>
void RenderKeyValue(const Doc &doc, const Item &item, Out &out) {
    const Text keyText = item.szKey, valueText = item.szValue, commentText = item.szComment;
    const std::string_view key = doc.View(keyText), value = doc.View(valueText), comment = doc.View(commentText);
    const Guards g = GuardsOf(item, key, value, comment);
    auto at = out.Line(MostBytes(keyText) + MostBytes(valueText) + MostBytes(commentText) + LINE_EXTRA);
    at = Out::PutText(at, key, TextStore::FromFile(keyText));
    if (g.keyTab) at = Out::Put(at, " \t");
    at = Out::Put(at, "=");
    if (g.valueTab) at = Out::Put(at, "\t");
    at = Out::PutText(at, value, TextStore::FromFile(valueText));
    if (!comment.empty()) {
        at = Out::Put(at, ";");
        at = Out::PutText(at, comment, TextStore::FromFile(commentText));
    }
    if (g.tailTab) at = Out::Put(at, "\t");
    if (g.tailSemi) at = Out::Put(at, ";");
    out.Done(Out::Put(at, LINE_END));
}

// Lines that stand in the file's bytes exactly as they are given out, one
// behind the other, go out as one span of those bytes instead of piece by
// piece. Each line's span is checked to be its pieces: its texts of the
// file, and between and behind them the very delimiters, line end and
// protective characters that the rendering would add (none). So the bytes
// are the rendering's, whatever the file held around them.
class FileRun {
public:
    explicit FileRun(std::string_view file) : m_file(file) {}

    // The file holds `bytes` at `at`.
    bool Holds(std::size_t at, std::string_view bytes) const {
        return at <= m_file.size() && m_file.size() - at >= bytes.size() && m_file.compare(at, bytes.size(), bytes) == 0;
    }
    // Where the next line must start to lengthen the run (NONE: no run).
    std::size_t End() const { return m_end; }

    // The line [from, to) of the file's bytes, behind the run or as the start of a new one.
    template <class Out>
    void Add(std::size_t from, std::size_t to, Out &out) {
        if (from != m_end) {
            Flush(out);
            m_begin = from;
        }
        m_end = to;
    }
    template <class Out>
    void Flush(Out &out) {
        if (m_begin != NONE) out.Span(m_file.data() + m_begin, m_end - m_begin);
        m_begin = m_end = NONE;
    }

    static constexpr std::size_t NONE = ~std::size_t{0};

private:
    std::string_view m_file;
    std::size_t m_begin = NONE, m_end = NONE;
};

// A header line as read, when the file holds it with a CR LF behind.
template <class Out>
bool SpanHeader(const Doc &doc, const Section &section, FileRun &run, Out &out) {
    const Text line = doc.HeaderLine(section);
    if (!TextStore::FromFile(line) || !run.Holds(std::size_t{line.off} + line.len, LINE_END)) return false;
    run.Add(line.off, std::size_t{line.off} + line.len + LINE_END.size(), out);
    return true;
}

// A raw line: its text of the file with a CR LF behind; or any text (the
// one blank of a blank line) that the file holds, with a CR LF, right
// behind the run.
template <class Out>
bool SpanRawLine(const Doc &doc, Text text, FileRun &run, Out &out) {
    if (TextStore::FromFile(text)) {
        if (!run.Holds(std::size_t{text.off} + text.len, LINE_END)) return false;
        run.Add(text.off, std::size_t{text.off} + text.len + LINE_END.size(), out);
        return true;
    }
    const std::size_t at = run.End();
    const std::string_view view = doc.View(text);
    if (at == FileRun::NONE || !run.Holds(at, view) || !run.Holds(at + view.size(), LINE_END)) return false;
    run.Add(at, at + view.size() + LINE_END.size(), out);
    return true;
}

// A key/value line that stands in the file as RenderKeyValue gives it:
// "key=value;comment" (or "key=value", "key=;comment", "key="), needing
// none of the guards, and a CR LF behind.
template <class Out>
bool SpanKeyValue(const Doc &doc, const Item &item, FileRun &run, Out &out) {
    const Text keyText = item.szKey, valueText = item.szValue, commentText = item.szComment;
    if (!TextStore::FromFile(keyText) || (valueText.len != 0 && !TextStore::FromFile(valueText)) ||
        (commentText.len != 0 && !TextStore::FromFile(commentText)))
        return false;
    const std::string_view key = doc.View(keyText), value = doc.View(valueText), comment = doc.View(commentText);
    if (GuardsOf(item, key, value, comment).Any()) return false;
    std::size_t at = std::size_t{keyText.off} + keyText.len;
    if (!run.Holds(at, "=")) return false;
    ++at;
    if (!value.empty()) {
        if (valueText.off != at) return false;
        at += value.size();
    }
    if (!comment.empty()) {
        if (!run.Holds(at, ";") || commentText.off != at + 1) return false;
        at = std::size_t{commentText.off} + commentText.len;
    }
    if (!run.Holds(at, LINE_END)) return false;
    run.Add(keyText.off, at + LINE_END.size(), out);
    return true;
}

// The line as a span of the file's bytes (span: one of the Span functions
// above), when Out takes spans and the file holds the line as it is given
// out; else the run ends there. Only the file's writer takes spans: it
// writes them from where they lie, where SaveToBuffer would copy them,
// and their checks cost about what copying the pieces does.
template <class Out, class Span>
bool AsSpan([[maybe_unused]] FileRun &run, [[maybe_unused]] Out &out, [[maybe_unused]] Span span) {
    if constexpr (Out::TAKES_SPANS) {
        if (span(out)) return true;
        run.Flush(out);
    }
    return false;
}

template <class Out>
void RenderRawLine(const Doc &doc, Text text, FileRun &run, Out &out) {
    if (AsSpan(run, out, [&](auto &o) { return SpanRawLine(doc, text, run, o); })) return;
    auto at = out.Line(MostBytes(text) + LINE_EXTRA);
    at = Out::PutText(at, doc.View(text), TextStore::FromFile(text));
    out.Done(Out::Put(at, LINE_END));
}

template <class Out>
void RenderLines(const Doc &doc, Out &out) {
    FileRun run(doc.FileBytes());
    for (const Section &section : doc.Sections()) {
        if (!AsSpan(run, out, [&](auto &o) { return SpanHeader(doc, section, run, o); }))
            RenderHeader(doc, section, out);
        const ItemList items = doc.Items(section);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item item = items[i];
            if (item.nType != ItemType::ITEM_KEYVALUE)
                RenderRawLine(doc, item.szComment, run, out);
            else if (!AsSpan(run, out, [&](auto &o) { return SpanKeyValue(doc, item, run, o); }))
                RenderKeyValue(doc, item, out);
            for (uint32_t n = items.BlanksAfter(i); n != 0; --n)
                RenderRawLine(doc, TextStore::BLANK_LINE, run, out);
        }
    }
    if constexpr (Out::TAKES_SPANS) run.Flush(out);
}

// Counts the bytes of the text.
struct Counter {
    uint64_t total = 0;
    uint64_t Line(std::size_t) const { return total; }
    static uint64_t Put(uint64_t at, std::string_view piece) { return at + piece.size(); }
    static uint64_t PutText(uint64_t at, std::string_view text, bool) { return at + text.size(); }
    void Done(uint64_t at) { total = at; }
    static constexpr bool TAKES_SPANS = false;
};

// Copies the text into memory that has room for all of it.
struct Filler {
    char *end;
    char *Line(std::size_t) const { return end; }
    static char *Put(char *at, std::string_view piece) { return CopyText(at, piece); }
    // The buffer keeps an LF inside a text as it is.
    static char *PutText(char *at, std::string_view text, bool) { return CopyText(at, text); }
    void Done(char *at) { end = at; }
    static constexpr bool TAKES_SPANS = false;
};

// Gathers whole lines into blocks and hands the file writer one block at a
// time: a few large writes instead of several small ones a line. The file
// stores every LF as CR LF, an LF inside a text that an edit made included
// (a text of the file holds none: the loader cut its lines there), so the
// lines are rendered with their CR LF and only edit-made texts are searched
// for LF; the file writer takes the bytes as they are.
class Blocks {
public:
    explicit Blocks(platform::SafeFileWriter &file) : m_file(file), m_buf(new char[FIRST_BLOCK]) {}

    char *Line(std::size_t bound) {
        if (m_cap - m_used < bound) {
            Send();
            // Small to begin with, so that a small file costs no large
            // allocation; twice as large each time up to BLOCK, and a line
            // longer than that gets a block of its own.
            const std::size_t cap = std::max(bound, std::min(2 * m_cap, BLOCK));
            if (cap != m_cap) {
                m_buf.reset(new char[cap]);
                m_cap = cap;
            }
        }
        return m_buf.get() + m_used;
    }
    static char *Put(char *at, std::string_view piece) { return CopyText(at, piece); }
    static char *PutText(char *at, std::string_view text, bool fromFile) {
        return fromFile ? CopyText(at, text) : CopyWithCrLf(at, text);
    }
    void Done(char *at) { m_used = static_cast<std::size_t>(at - m_buf.get()); }
    // Bytes of the file as they are: a short span joins the block, a long
    // one goes to the file writer from where it lies, a block's size at a
    // time (so that the disk starts on it as before).
    static constexpr bool TAKES_SPANS = true;
    void Span(const char *p, std::size_t n) {
        if (n < SPAN_DIRECT) {
            char *at = Line(n);
            std::memcpy(at, p, n);
            Done(at + n);
            return;
        }
        Send();
        for (std::size_t done = 0; done < n && m_ok; done += BLOCK)
            m_ok = m_file.WriteRaw(p + done, std::min(BLOCK, n - done));
    }
    bool Finish() {
        Send();
        return m_ok;
    }

private:
    static constexpr std::size_t FIRST_BLOCK = std::size_t{1} << 14, BLOCK = std::size_t{1} << 18,
                                 SPAN_DIRECT = std::size_t{1} << 16;

    void Send() {
        // After a failure the rest is not written: the save fails anyway.
        if (m_ok && m_used != 0) m_ok = m_file.WriteRaw(m_buf.get(), m_used);
        m_used = 0;
    }

    platform::SafeFileWriter &m_file;
    std::unique_ptr<char[]> m_buf;
    std::size_t m_cap = FIRST_BLOCK, m_used = 0;
    bool m_ok = true;
};

}  // namespace

bool WriteFile(const Outline &outline, const TextStore &texts, const char *target,
               const platform::SafeFileWriter::ReadFrom &from) {
    // The file is replaced whole or not at all (see SafeFileWriter); a
    // writer left without Commit, by a failure or a throw, removes its traces.
    platform::SafeFileWriter file;
    if (!file.Open(target, from)) return false;
    Blocks blocks(file);
    RenderLines(Doc{outline, texts}, blocks);
    return blocks.Finish() && file.Commit();
}

std::optional<SavedText> RenderToBuffer(const Outline &outline, const TextStore &texts, Allocate allocate) {
    const Doc doc{outline, texts};
    // Measured first, so that the text is allocated once, at its size.
    Counter counter;
    RenderLines(doc, counter);
    if (counter.total > UINT32_MAX) return std::nullopt;  // the count could not say it
    char *buffer = allocate(static_cast<std::size_t>(counter.total));
    if (buffer == nullptr) return std::nullopt;
    Filler filler{buffer};
    RenderLines(doc, filler);
    return SavedText{buffer, static_cast<uint32_t>(counter.total)};
}

}  // namespace velt
