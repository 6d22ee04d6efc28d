// Shared by the fuzz harnesses: quiet loading from bytes, rendering, failure
// reports, and a replay main() so that each harness also runs its corpus as
// an ordinary program in the test suite.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "document/Veltor.h"
#include "platform/Platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace velt::fuzz {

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
    uint32_t len = 0;
    char *text = doc.SaveToBuffer(&len);
    if (text == nullptr) Fail("SaveToBuffer gave null");
    std::string out(text, len);
    platform::FreeHostBuffer(text);
    return out;
}

// A document parsed from bytes, with no file behind it.
inline std::string LoadAndRender(std::string_view bytes) {
    Veltor doc("");
    doc.Parse(bytes.data(), static_cast<int32_t>(bytes.size()));
    return Render(doc);
}

// Loading a render again settles it: the loader's normalisations stop
// changing the text after a bounded number of rounds. One round is not always
// enough: a value's end loses one run of blanks and then one run of tabs per
// load ("x \t \t" -> "x \t " -> "x "), and a field that ends in an odd run
// of CRs gains one CR once (the byte after a lone CR is never a line end).
// Each unsettled round drops a byte or adds a CR to a line end at most once,
// so the bound is the text's length plus its lines.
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

}  // namespace velt::fuzz

#ifdef VELTPLG_FUZZ_REPLAY
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Runs every file named, or found in the folders named, through the harness.
int main(int argc, char **argv) {
    namespace fs = std::filesystem;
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
