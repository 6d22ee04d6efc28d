// The check of edit texts (VeltPlgTexts.hpp's CheckText) against the library
// itself: every case of tests/readback/cases.txt is written into a file
// through the table, saved, loaded again and read back. A text the check
// accepts must come back as it was given, one it refuses must not; and
// Document's edits refuse exactly what the check refuses, unless raw.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/Locales.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

using veltplg::TextKind;

struct Case {
    int line;
    TextKind kind;
    std::string codePage;  // any, latin1, sjis
    std::string verdict;   // "same" or a reason, without the "*"
    bool readsBackAnyway;  // the verdict had a "*": not asserted either way
    std::string text;
};

std::string Trim(const std::string &s) {
    const std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "text" with C escapes, then optionally *N.
std::optional<std::string> Unquote(const std::string &field) {
    if (field.size() < 2 || field[0] != '"') return std::nullopt;
    std::string out;
    std::size_t i = 1;
    for (; i < field.size() && field[i] != '"'; ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'v': out += '\v'; break;
        case 'f': out += '\f'; break;
        case 'x': {
            if (i + 2 >= field.size() || Hex(field[i + 1]) < 0 || Hex(field[i + 2]) < 0) return std::nullopt;
            out += static_cast<char>(Hex(field[i + 1]) * 16 + Hex(field[i + 2]));
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    if (i == field.size()) return std::nullopt;
    const std::string rest = Trim(field.substr(i + 1));
    if (rest.empty()) return out;
    if (rest[0] != '*') return std::nullopt;
    const int times = std::stoi(rest.substr(1));
    std::string repeated;
    for (int n = 0; n < times; ++n) repeated += out;
    return repeated;
}

std::vector<Case> ReadCases() {
    std::vector<Case> cases;
    std::FILE *f = std::fopen(VELTPLG_READBACK_CASES, "rb");
    if (f == nullptr) throw std::runtime_error("cannot open " VELTPLG_READBACK_CASES);
    std::string all;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) all.append(chunk, n);
    std::fclose(f);
    int lineNo = 0;
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string line = Trim(all.substr(start, end - start));
        start = end + 1;
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (int k = 0; k < 3; ++k) {
            const std::size_t bar = line.find('|', from);
            if (bar == std::string::npos)
                throw std::runtime_error("cases.txt:" + std::to_string(lineNo) + ": fields");
            fields.push_back(Trim(line.substr(from, bar - from)));
            from = bar + 1;
        }
        Case c{lineNo, TextKind::VALUE, fields[1], fields[2], false, {}};
        if (fields[0] == "section")
            c.kind = TextKind::SECTION;
        else if (fields[0] == "key")
            c.kind = TextKind::KEY;
        else if (fields[0] != "value")
            throw std::runtime_error("cases.txt:" + std::to_string(lineNo) + ": kind " + fields[0]);
        if (!c.verdict.empty() && c.verdict.back() == '*') {
            c.verdict.pop_back();
            c.readsBackAnyway = true;
        }
        std::optional<std::string> text = Unquote(Trim(line.substr(from)));
        if (!text) throw std::runtime_error("cases.txt:" + std::to_string(lineNo) + ": text");
        c.text = *text;
        cases.push_back(std::move(c));
    }
    return cases;
}

// The locale a case runs under, for as long as it lives; Why() says why
// it cannot be had.
class CaseLocale {
public:
    explicit CaseLocale(const std::string &codePage) {
        if (codePage == "any") return;
        std::string name;
        if (codePage == "latin1")
            name = MadeLocale("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1");
        else if (codePage == "sjis")
            name = MadeLocale("ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
        else
            m_why = "unknown code page " + codePage;
        if (name.empty() && m_why.empty()) m_why = "no " + codePage + " locale here";
        if (!name.empty()) {
            m_locale = std::make_unique<CtypeLocale>(name);
            if (!m_locale->ok()) m_why = "cannot switch to " + name;
        }
    }
    const std::string &Why() const { return m_why; }

private:
    std::string m_why;
    std::unique_ptr<CtypeLocale> m_locale;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The document as every host sees it through the table: the keys before the
// first header, and each named section with its keys and values, in order.
struct Snapshot {
    Pairs leading;
    std::vector<std::pair<std::string, Pairs>> sections;
    bool operator==(const Snapshot &o) const { return leading == o.leading && sections == o.sections; }
};

Snapshot Read(const veltplg::Document &doc) {
    Snapshot s;
    for (int32_t k = 0;; ++k) {
        const std::optional<std::string> pair = doc.GetPairAt("", k);
        if (!pair) break;
        const std::size_t eq = pair->find('=');
        s.leading.emplace_back(pair->substr(0, eq), eq == std::string::npos ? "" : pair->substr(eq + 1));
    }
    for (const veltplg::SectionEntry &sec : doc.Sections()) {
        Pairs keys;
        for (const veltplg::KeyEntry &k : doc.Keys(sec.index))
            keys.emplace_back(k.name, doc.GetAt(sec.index, k.index).value_or("<none>"));
        s.sections.emplace_back(sec.name, std::move(keys));
    }
    return s;
}

const char FIXTURE[] = "lead=0\r\n[s]\r\nfirst=1\r\nk=old;note\r\n[t]\r\nafter=2\r\n";

struct Edit {
    std::string section, key, value;
};

// The edits that put a case's text into the fixture, and the document that
// then reads back when every text comes back as given. A value goes into a
// line of its own, into one with a comment behind it, and into a new line.
std::vector<Edit> EditsOf(const Case &c, Snapshot &want) {
    want.leading = {{"lead", "0"}};
    want.sections = {{"s", {{"first", "1"}, {"k", "old"}}}, {"t", {{"after", "2"}}}};
    Pairs &s = want.sections[0].second;
    switch (c.kind) {
    case TextKind::SECTION:
        if (c.text.empty())
            want.leading.emplace_back("k", "v");
        else
            want.sections.push_back({c.text, {{"k", "v"}}});
        return {{c.text, "k", "v"}};
    case TextKind::KEY:
        if (!c.text.empty()) s.emplace_back(c.text, "v");  // an empty key has no key index
        return {{"s", c.text, "v"}};
    case TextKind::VALUE:
        s = {{"first", c.text}, {"k", c.text}, {"new", c.text}};
        return {{"s", "first", c.text}, {"s", "k", c.text}, {"s", "new", c.text}};
    }
    return {};
}

std::string Shown(const std::string &text) {
    std::string out;
    for (unsigned char ch : text.substr(0, 40)) {
        if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", ch);
            out += hex;
        }
    }
    return text.size() > 40 ? out + "..." : out;
}

std::string Where(const Case &c) {
    return "cases.txt:" + std::to_string(c.line) + " " + veltplg::TextKindName(c.kind) + " \"" +
           Shown(c.text) + "\"";
}

TEST(ReadBack, CheckAgreesWithSaveAndLoad) {
    const std::vector<Case> cases = ReadCases();
    ASSERT_FALSE(cases.empty());
    Plugin plugin;
    const PluginInterface &api = plugin.Api();
    TempDir dir;
    const std::string path = dir.File("case.ini");
    std::size_t skipped = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(Where(c));
        CaseLocale locale(c.codePage);
        if (!locale.Why().empty()) {
            ++skipped;
            std::printf("skipped %s: %s\n", Where(c).c_str(), locale.Why().c_str());
            continue;
        }
        EXPECT_EQ(veltplg::ReadBackName(veltplg::CheckText(c.kind, c.text)), c.verdict);

        // The table itself, which writes every text as given.
        WriteBytes(path, FIXTURE);
        Snapshot want;
        const std::vector<Edit> edits = EditsOf(c, want);
        {
            veltplg::Document doc = plugin.Library().Open(path);
            for (const Edit &e : edits)
                ASSERT_EQ(api.WriteString(doc.Handle(), e.section.c_str(), e.key.c_str(), e.value.c_str()),
                          1);
            api.Release(doc.Detach(), 1);
        }
        veltplg::Document again = plugin.Library().Open(path);
        bool same = Read(again) == want;
        for (const Edit &e : edits) same = same && again.Get(e.section, e.key) == e.value;
        if (c.readsBackAnyway) continue;
        EXPECT_EQ(same, c.verdict == "same") << (same ? "reads back, but the check refuses it"
                                                      : "does not read back, but the check accepts it");
    }
    if (skipped != 0) std::printf("%zu of %zu cases skipped\n", skipped, cases.size());
}

// Document's edits refuse what the check refuses, say why, and leave the
// document as it was; SetRaw(true) writes the text as given.
TEST(ReadBack, DocumentRefusesWhatDoesNotReadBack) {
    const std::vector<Case> cases = ReadCases();
    Plugin plugin;
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(Where(c));
        CaseLocale locale(c.codePage);
        if (!locale.Why().empty() || c.text.find('\0') != std::string::npos)
            continue;  // NUL: invalid_argument
        veltplg::Document doc = plugin.Library().Open(dir.File("new.ini"));
        const std::string before = doc.Render();
        bool done = false;
        switch (c.kind) {
        case TextKind::SECTION: done = doc.Set(c.text, "k", "v"); break;
        case TextKind::KEY: done = doc.Set("s", c.text, "v"); break;
        case TextKind::VALUE: done = doc.Set("s", "k", c.text); break;
        }
        EXPECT_EQ(done, c.verdict == "same");
        EXPECT_EQ(veltplg::ReadBackName(doc.Refused()), c.verdict);
        if (!done) {
            EXPECT_EQ(doc.RefusedKind(), c.kind);
            EXPECT_EQ(doc.Render(), before);
            doc.SetRaw(true);
            const bool raw = c.kind == TextKind::SECTION ? doc.Set(c.text, "k", "v")
                             : c.kind == TextKind::KEY   ? doc.Set("s", c.text, "v")
                                                         : doc.Set("s", "k", c.text);
            EXPECT_TRUE(raw);
            EXPECT_EQ(doc.Refused(), veltplg::ReadBack::SAME);
            EXPECT_NE(doc.Render(), before);
        }
    }
    // The index edits check their key and value too.
    TempDir fixture;
    WriteBytes(fixture.File("i.ini"), "[s]\r\nk=1\r\n");
    veltplg::Document doc = plugin.Library().Open(fixture.File("i.ini"));
    EXPECT_FALSE(doc.SetAt(0, 0, "x[y]"));
    EXPECT_EQ(doc.Refused(), veltplg::ReadBack::BRACKET);
    EXPECT_FALSE(doc.SetExact(0, "my key", "1"));
    EXPECT_EQ(doc.Refused(), veltplg::ReadBack::BLANK);
    EXPECT_EQ(doc.RefusedKind(), TextKind::KEY);
    EXPECT_FALSE(doc.SetExact(0, "k", "a;b"));
    EXPECT_EQ(doc.RefusedKind(), TextKind::VALUE);
    EXPECT_EQ(doc.Render(), "[s]\r\nk=1\r\n");
    EXPECT_TRUE(doc.SetAt(0, 0, "2"));
    EXPECT_EQ(doc.Refused(), veltplg::ReadBack::SAME);
}

}  // namespace
}  // namespace velt::test
