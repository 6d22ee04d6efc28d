// Shared by the fuzz harnesses: the locale, quiet loading from bytes,
// rendering, failure reports, and a replay main() so that each harness also
// runs its corpus as an ordinary program in the test suite.
#pragma once

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/Veltor.h"
#include "platform/CodePage.h"
#include "platform/DebugChannel.h"
#include "platform/HostBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace velt::fuzz {

// The locale the environment names (LC_ALL, LC_CTYPE, LANG), as a host that
// calls setlocale(LC_ALL, "") runs under, so that a run in a double-byte
// locale (LC_ALL=ja_JP.SJIS) takes the double-byte paths of the text rules
// and the loader. Says which code page the documents get, on stderr; a
// locale that cannot be set ends the run rather than fuzz another one.
inline void TakeEnvironmentLocale() {
    if (std::setlocale(LC_ALL, "") == nullptr) {
        std::fprintf(stderr, "FUZZ FAILURE: the locale the environment names cannot be set\n");
        std::exit(1);
    }
    const bool doubleByte = !platform::CodePage::Current().bSingleByteWalk;
    std::fprintf(stderr, "fuzz: LC_CTYPE %s, %s code page\n", std::setlocale(LC_CTYPE, nullptr),
                 doubleByte ? "double-byte" : "single-byte");
}

// Swallows the loader's trace lines and messages on this thread: fuzzing
// must not drown in them, and they are tested elsewhere.
class Quiet final : public platform::Capture {
public:
    Quiet() { m_previous = platform::SetThreadCapture(this); }
    ~Quiet() { platform::SetThreadCapture(m_previous); }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;
    void OnTrace(const char *) override {}
    void OnMessage(const char *) override {}

private:
    platform::Capture *m_previous = nullptr;
};

[[noreturn]] inline void Fail(const char *what, std::string_view a = {}, std::string_view b = {}) {
    std::fprintf(stderr, "FUZZ FAILURE: %s\n", what);
    auto dump = [](const char *name, std::string_view s) {
        if (s.empty()) return;
        std::fprintf(stderr, "%s (%zu bytes):", name, s.size());
        for (std::size_t i = 0; i < s.size() && i < 400; ++i)
            std::fprintf(stderr, " %02x", static_cast<unsigned char>(s[i]));
        std::fprintf(stderr, "\n");
    };
    dump("first", a);
    dump("second", b);
    std::abort();
}

// The text a document holds, as SaveToBuffer renders it.
inline std::string Render(const Veltor &doc) {
    const std::optional<SavedText> saved = doc.SaveToBuffer(platform::AllocHostBuffer);
    if (!saved) Fail("SaveToBuffer gave null");
    std::string out(saved->pBuf, saved->nLength);
    platform::FreeHostBuffer(saved->pBuf);
    return out;
}

// A document parsed from bytes, with no file behind it.
inline std::string LoadAndRender(std::string_view bytes) {
    Veltor doc("");
    doc.Parse(bytes);
    return Render(doc);
}

// The lines the writer gives a document, without their line ends, built
// here apart from the writer: header lines as read, or "[name]" for a
// section an edit added; "key=value;comment" with the characters that keep a
// text of the file whole through the next load (its trimming, and a lone CR
// at the line's end).
inline std::vector<std::string> Lines(const Veltor &doc) {
    std::vector<std::string> lines;
    auto ends = [](std::string_view s, char ch) { return !s.empty() && s.back() == ch; };
    // Ends in a blank or in an odd run of CRs, which the line end would pair.
    auto tabBehind = [](const std::string &s) {
        std::size_t end = s.find_last_not_of('\r');
        std::size_t crs = s.size() - (end == std::string::npos ? 0 : end + 1);
        return (!s.empty() && s.back() == ' ') || crs % 2 == 1;
    };
    for (const Section &s : doc.Sections()) {
        if (doc.HeaderLine(s).len != 0)
            lines.emplace_back(doc.View(doc.HeaderLine(s)));
        else if (doc.NameOf(s).len != 0)
            lines.push_back("[" + std::string(doc.View(doc.NameOf(s))) + "]");
        for (std::size_t n = 0; n < doc.Items(s).size(); ++n) {
            const Item item = doc.Items(s)[n];
            if (item.nType != ItemType::ITEM_KEYVALUE) {
                lines.emplace_back(doc.View(item.szComment));
                lines.insert(lines.end(), doc.Items(s).BlanksAfter(n), std::string(doc.View(Veltor::BLANK_LINE)));
                continue;
            }
            std::string key(doc.View(item.szKey)), value(doc.View(item.szValue)), comment(doc.View(item.szComment));
            const bool fileKey = Veltor::FromFile(item.szKey), fileValue = Veltor::FromFile(item.szValue),
                       fileComment = Veltor::FromFile(item.szComment);
            std::string line = key + (fileKey && ends(key, '\t') ? " \t" : "") + "=";
            line += (fileValue && value[0] == ' ' ? "\t" : "") + value;
            if (!comment.empty())
                line += ";" + comment + (fileComment && tabBehind(comment) ? "\t" : "");
            else if (fileValue && tabBehind(value))
                line += "\t";
            else if (fileValue && ends(value, '\t'))
                line += ";";
            lines.push_back(std::move(line));
            lines.insert(lines.end(), doc.Items(s).BlanksAfter(n), std::string(doc.View(Veltor::BLANK_LINE)));
        }
    }
    return lines;
}

// Every record of a document with every text it holds, header lines too.
inline std::string Records(const Veltor &doc) {
    std::string out;
    for (const Section &s : doc.Sections()) {
        out.append("[").append(doc.View(doc.NameOf(s))).append("] <").append(doc.View(doc.HeaderLine(s))).append(">\n");
        for (std::size_t n = 0; n < doc.Items(s).size(); ++n) {
            const Item i = doc.Items(s)[n];
            out.append(std::to_string(static_cast<uint32_t>(i.nType))).append(":").append(doc.View(i.szKey)).append("|");
            out.append(doc.View(i.szValue)).append("|").append(doc.View(i.szComment)).append("\n");
            for (uint32_t b = doc.Items(s).BlanksAfter(n); b != 0; --b) out.append("1:|| \n");
        }
    }
    return out;
}

// The byte way and the block scan read any bytes into the same records.
inline void CheckScansAgree(std::string_view bytes) {
    Veltor byBytes(""), byBlocks("");
    byBytes.Parse(bytes, Veltor::Scan::BYTES);
    byBlocks.Parse(bytes, Veltor::Scan::BLOCKS);
    if (Records(byBytes) != Records(byBlocks))
        Fail("the byte way and the block scan read other records", Records(byBytes), Records(byBlocks));
}

// Loading a render again settles it: the loader's normalisations stop
// changing the text after a bounded number of rounds. This is for documents
// that edits changed: an edited text is written as it is, and the next load
// reads its blanks, brackets and line breaks under the reading rules. One
// round is not always enough: a value's end loses one run of blanks and then
// one run of tabs per load ("x \t \t" -> "x \t " -> "x "), and a field that
// ends in an odd run of CRs gains one CR once (the byte after a lone CR is
// never a line end). Each unsettled round drops a byte or adds a CR to a
// line end at most once, so the bound is the text's length plus its lines.
inline void CheckSettles(std::string_view text) {
    std::string current = LoadAndRender(text);
    std::size_t bound = 2 * current.size() + 4;
    for (std::size_t round = 0;; ++round) {
        std::string next = LoadAndRender(current);
        if (next == current) return;
        if (round > bound) Fail("a render does not settle when loaded again", current, next);
        current = std::move(next);
    }
}

// A loaded file is a fixed point: its render loads into the same records,
// and renders to the same bytes, in one round; the render is also exactly
// the writer's lines. Bytes with a NUL were not read whole (a save leaves
// such a file alone), and a field cut at that NUL may end in a lone CR that
// no line end can follow: those only settle.
inline void CheckFixedPoint(std::string_view bytes) {
    Veltor first("");
    first.Parse(bytes);
    const std::string r1 = Render(first);
    std::string joined;
    for (const std::string &line : Lines(first)) joined.append(line).append("\r\n");
    if (r1 != joined) Fail("a render is not the writer's lines", r1, joined);
    if (bytes.find('\0') != std::string_view::npos) {
        CheckSettles(r1);
        return;
    }
    Veltor second("");
    second.Parse(r1);
    if (Records(second) != Records(first)) Fail("a render loads into other records", Records(first), Records(second));
    if (Render(second) != r1) Fail("a second render differs from the first", r1, Render(second));
}

}  // namespace velt::fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    velt::fuzz::TakeEnvironmentLocale();
    return 0;
}

#ifdef VELTPLG_FUZZ_REPLAY
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Runs every file named, or found in the folders named, through the harness.
int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto &e : fs::recursive_directory_iterator(argv[i]))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (fs::is_regular_file(argv[i], ec)) {
            files.emplace_back(argv[i]);
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path &p : files) {
        std::ifstream in(p, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    return files.empty() ? 1 : 0;
}
#endif
