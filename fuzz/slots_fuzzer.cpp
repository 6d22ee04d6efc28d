// Loads bytes, then drives the sixteen slots of the table with calls decoded
// from the rest of the input: random indices, names, buffer sizes down to 0
// and texts of any length. After every call no host buffer was written at or
// past its length, a buffer was written only on success, the document still
// renders, and the rendered text settles when loaded again and again (the
// loaded bytes alone are a fixed point at once). One
// call saves the INI bytes through a real file: exactly the document's text
// lands there, or nothing when the load saw a NUL byte. Every lookup and
// index view answers as a plain scan in position order.
//
// Input: the INI bytes, then the two bytes 00 FF, then the calls. Without
// that mark the whole input is INI bytes and no call is made beyond the
// checks.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "VeltPlg.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/ReferenceScan.h"

namespace {

using velt::fuzz::Fail;

constexpr std::size_t GUARD = 32;
constexpr unsigned char FILL = 0x5A, GUARD_BYTE = 0xA5;
constexpr int MAX_CALLS = 64;

// Reads the calls; past its end every byte is 0.
class Calls {
public:
    Calls(const uint8_t *p, const uint8_t *end) : m_p(p), m_end(end) {}
    bool More() const { return m_p < m_end; }
    uint8_t Byte() { return m_p < m_end ? *m_p++ : 0; }

    int32_t Index() {
        uint8_t b = Byte();
        if (b < 200) return static_cast<int32_t>(b % 12) - 1;
        if (b < 250) return static_cast<int32_t>(Byte()) | static_cast<int32_t>(Byte()) << 8;
        static const int32_t ODD[] = {INT32_MIN, INT32_MAX, -2, 1111, 1145, 65536};
        return ODD[b - 250];
    }

    uint32_t BufLen() {
        static const uint32_t LENS[] = {0, 1, 2, 3, 4, 5, 7, 8, 16, 64, 258, 259, 260, 261, 1024, 4096};
        return LENS[Byte() % 16];
    }

    // A text: literal bytes from the input, a name that the document holds
    // (changed a little), a long run, or a text that means something to INI.
    std::string Text(const std::vector<std::string> &names) {
        uint8_t kind = Byte();
        if (kind < 112) {
            std::size_t n = kind % 48;
            std::string s;
            while (n-- > 0 && More()) {
                char ch = static_cast<char>(Byte());
                if (ch == '\0') break;  // the host's text ends there
                s += ch;
            }
            return s;
        }
        if (kind < 192) {
            if (names.empty()) return "s";
            std::string s = names[Byte() % names.size()];
            switch (kind % 4) {
            case 1:
                for (char &ch : s) ch = static_cast<char>(ch ^ ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ? 0x20 : 0));
                break;
            case 2: s = " " + s + "\t"; break;
            case 3: s += "x"; break;
            default: break;
            }
            return s;
        }
        if (kind < 224) {
            std::size_t n = 200 + static_cast<std::size_t>(Byte()) * 8;
            char ch = static_cast<char>(Byte() | 1);
            return std::string(n, ch);
        }
        static const char *SPECIAL[] = {"", " ", "[", "]", ";", "=", "\n", "\r\n", "\r", "a;b", " x ",
                                         "[a]b", "a]b", "k = v ; c", "\xEF\xBB\xBF", "\x81[", "\t", "my key",
                                         "=", ";c", "[]", "  [s]  ", "\xFF", "x\ny", "[s]\r\nk=v", " \t ",
                                         "\x82\x5C", "line", "#", "k=", "a\rb", "\\"};
        return SPECIAL[kind - 224];
    }

private:
    const uint8_t *m_p, *m_end;
};

// A host buffer with guard bytes behind its length.
class HostBuffer {
public:
    explicit HostBuffer(uint32_t len) : m_len(len), m_bytes(len + GUARD, static_cast<char>(GUARD_BYTE)) {
        std::memset(m_bytes.data(), FILL, len);
    }
    char *Data() { return m_bytes.data(); }
    const char *Bytes() const { return m_bytes.data(); }
    uint32_t Len() const { return m_len; }

    // Whole-buffer comparisons rather than byte loops: the harness itself
    // should not spend the fuzzer's time.
    void CheckGuard(const char *slot) const {
        if (std::memcmp(m_bytes.data() + m_len, Pattern(GUARD_BYTE), GUARD) != 0) Fail(slot);
    }
    bool Untouched() const { return std::memcmp(m_bytes.data(), Pattern(FILL), m_len) == 0; }
    // Success: a NUL-terminated text and nothing but zeros after it.
    bool ClearedText() const {
        const char *nul = static_cast<const char *>(std::memchr(m_bytes.data(), 0, m_len));
        if (nul == nullptr) return false;
        std::size_t rest = static_cast<std::size_t>(m_bytes.data() + m_len - nul);
        return std::memcmp(nul, Pattern(0), rest) == 0;
    }

    static constexpr std::size_t MAX_LEN = 4096;

private:
    static const char *Pattern(unsigned char byte) {
        static const std::vector<char> fill(MAX_LEN, static_cast<char>(FILL)),
            guard(MAX_LEN, static_cast<char>(GUARD_BYTE)), zero(MAX_LEN, 0);
        return byte == FILL ? fill.data() : byte == GUARD_BYTE ? guard.data() : zero.data();
    }

private:
    uint32_t m_len;
    std::vector<char> m_bytes;
};

// A buffer-with-length slot: guard intact; 1 gives a cleared, terminated
// text; 0 leaves the buffer alone.
void CheckLengthBuffer(const HostBuffer &buf, int32_t result, const char *slot) {
    buf.CheckGuard(slot);
    if (result == 1 ? !buf.ClearedText() : !buf.Untouched()) Fail(slot);
    if (result != 0 && result != 1) Fail(slot);
}

// A name slot: at most 259 bytes and the NUL on success, untouched otherwise.
void CheckNameBuffer(const HostBuffer &buf, int64_t result, int64_t failure, const char *slot) {
    buf.CheckGuard(slot);
    if (result == 0) {
        if (std::memchr(buf.Bytes(), 0, buf.Len()) == nullptr) Fail(slot);
    } else if (result != failure || !buf.Untouched()) {
        Fail(slot);
    }
}

velt::Veltor *Doc(VELTHANDLE h) { return reinterpret_cast<velt::Veltor *>(h); }

// The lookups and index views of the document (through its indexes, once
// it is long enough) answer as the plain scans do.
void CheckLookups(VELTHANDLE h, const std::string &sec, const std::string &key) {
    std::string differs = velt::test::ReferenceScan(*Doc(h)).Compare(sec.c_str(), key.c_str());
    if (!differs.empty()) Fail(("a lookup differs from the scan: " + differs).c_str(), sec, key);
}

// A private folder for saves, on tmpfs when there is one (a flush to disk
// there costs nothing).
const std::string &SaveFolder() {
    // Removed with everything in it when the process ends.
    struct Folder {
        std::string path;
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder{[] {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path candidate = base / ("veltplg-fuzz-" + std::to_string(random()));
            if (fs::create_directory(candidate, ec)) return candidate.string();
        }
        Fail("cannot make a folder for saves");
    }()};
    return folder.path;
}

std::string ReadWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bytes Save must write for a document: each line in the writer's shape,
// ended by LF, and every LF, also one inside a field, stored as CR LF.
std::string ExpectedFile(const velt::Veltor &doc) {
    std::string out;
    for (const std::string &line : velt::fuzz::Lines(doc)) {
        for (char ch : line) {
            if (ch == '\n') out += '\r';
            out += ch;
        }
        out += "\r\n";
    }
    return out;
}

// The INI bytes saved through a real file: an edit, then Release with save.
// A file the load did not read whole stays as it was; any other gets exactly
// the document's text; no temporary file is left.
void SaveThroughFile(const PluginInterface &api, std::string_view ini, Calls &calls,
                     const std::vector<std::string> &names) {
    const std::string path = SaveFolder() + "/f.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(ini.data(), static_cast<std::streamsize>(ini.size()));
    }
    VELTHANDLE h = api.Create(path.c_str());
    if (h == nullptr) Fail("Create gave null");
    std::string s = calls.Text(names), k = calls.Text(names), v = calls.Text(names);
    api.WriteString(h, s.c_str(), k.c_str(), v.c_str());
    const bool incomplete = ini.find('\0') != std::string_view::npos;
    const std::string expected = incomplete ? std::string(ini) : ExpectedFile(*Doc(h));
    api.Release(h, 1);
    if (ReadWhole(path) != expected) Fail("the saved file is not the document's text", ReadWhole(path), expected);
    std::size_t entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(SaveFolder())) entries += e.path().filename() == "f.ini" ? 1 : 100;
    if (entries != 1) Fail("a save left a file behind");
}

VELTHANDLE Load(std::string_view bytes) {
    auto *doc = new velt::Veltor("");
    doc->Parse(bytes);
    return reinterpret_cast<VELTHANDLE>(doc);
}

// Names the document holds, so that lookups find something.
std::vector<std::string> Names(VELTHANDLE h) {
    std::vector<std::string> names;
    const velt::Veltor &doc = *Doc(h);
    for (const velt::Section &s : doc.Sections()) {
        if (names.size() > 64) break;
        names.emplace_back(doc.View(doc.NameOf(s)));
        for (const velt::Item &item : doc.Items(s)) {
            if (item.nType == velt::ItemType::ITEM_KEYVALUE && names.size() < 64) names.emplace_back(doc.View(item.szKey));
        }
    }
    return names;
}

std::string Rendered(const PluginInterface &api, VELTHANDLE h) {
    uint32_t len = 0xFFFFFFFFu;
    char *text = api.SaveToBuffer(h, &len);
    if (text == nullptr) Fail("SaveToBuffer gave null");
    std::string out(text, len);
    velt::platform::FreeHostBuffer(text);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    velt::fuzz::Quiet quiet;
    const PluginInterface *api = GetInterface();

    std::string_view input(reinterpret_cast<const char *>(data), size);
    std::size_t mark = input.find(std::string_view("\0\xFF", 2));
    std::string_view ini = input.substr(0, mark);
    const uint8_t *callsAt = mark == std::string_view::npos ? data + size : data + mark + 2;
    Calls calls(callsAt, data + size);

    VELTHANDLE doc = Load(ini);
    std::vector<std::string> names = Names(doc);
    velt::fuzz::CheckFixedPoint(ini);

    for (int n = 0; n < MAX_CALLS && calls.More(); ++n) {
        uint8_t slot = calls.Byte() % 18;
        switch (slot) {
        case 0:  // Create: a document without a file, no sections at all
            api->Release(doc, calls.Byte() & 1);
            doc = api->Create("");
            if (doc == nullptr) Fail("Create gave null");
            break;
        case 1: {
            std::string s = calls.Text(names), k = calls.Text(names), v = calls.Text(names);
            CheckLookups(doc, s, k);
            int32_t r = api->WriteString(doc, s.c_str(), k.c_str(), v.c_str());
            if (r != 1) Fail("WriteString did not give 1");
            CheckLookups(doc, s, k);
            break;
        }
        case 2: {
            std::string s = calls.Text(names), k = calls.Text(names);
            HostBuffer buf(calls.BufLen());
            CheckLengthBuffer(buf, api->GetString(doc, s.c_str(), k.c_str(), buf.Data(), buf.Len()), "GetString");
            CheckLookups(doc, s, k);
            break;
        }
        case 3: {
            std::string s = calls.Text(names), v = calls.Text(names);
            // The middle argument is never read: give it something unreadable.
            api->WriteSectionKey(doc, s.c_str(), reinterpret_cast<const void *>(uintptr_t{1}), v.c_str());  // NOLINT(performance-no-int-to-ptr)
            break;
        }
        case 4: {
            std::string s = calls.Text(names);
            int32_t k = calls.Index();
            HostBuffer buf(calls.BufLen());
            CheckLengthBuffer(buf, api->GetKeyValueByIndex(doc, s.c_str(), k, buf.Data(), buf.Len()),
                              "GetKeyValueByIndex");
            break;
        }
        case 5: {
            int32_t i = calls.Index(), k = calls.Index();
            std::string v = calls.Text(names);
            int32_t r = api->SetValueByIndex(doc, i, k, v.c_str());
            if (r != 0 && r != 1) Fail("SetValueByIndex result");
            break;
        }
        case 6: {
            int32_t i = calls.Index(), k = calls.Index();
            HostBuffer buf(calls.BufLen());
            CheckLengthBuffer(buf, api->GetValueByIndex(doc, i, k, buf.Data(), buf.Len()), "GetValueByIndex");
            break;
        }
        case 7: {
            std::string s = calls.Text(names);
            int32_t r = api->FindSectionIndex(doc, s.c_str());
            if (r < -1 || r >= api->GetSectionCount(doc)) Fail("FindSectionIndex out of range");
            break;
        }
        case 8:
            velt::fuzz::CheckSettles(Rendered(*api, doc));
            break;
        case 9:
            if (api->GetSectionCount(doc) < 0) Fail("GetSectionCount negative");
            break;
        case 10:
            if (api->GetKeyCount(doc, calls.Index()) < 0) Fail("GetKeyCount negative");
            break;
        case 11: {
            HostBuffer buf(VELTPLG_NAME_BUFFER_SIZE);
            int64_t r = api->GetSectionName(doc, calls.Index(), buf.Data());
            CheckNameBuffer(buf, r, VELTPLG_SECTION_INDEX_OUT_OF_RANGE, "GetSectionName");
            break;
        }
        case 12: {
            HostBuffer buf(VELTPLG_NAME_BUFFER_SIZE);
            int32_t i = calls.Index(), k = calls.Index();
            int64_t r = api->GetKeyName(doc, i, k, buf.Data());
            CheckNameBuffer(buf, r, VELTPLG_KEY_INDEX_OUT_OF_RANGE, "GetKeyName");
            break;
        }
        case 13:  // Release, then the same bytes again
            api->Release(doc, calls.Byte() & 1);
            doc = Load(ini);
            break;
        case 14: {
            int32_t i = calls.Index();
            std::string k = calls.Text(names);
            HostBuffer buf(calls.BufLen());
            CheckLengthBuffer(buf, api->GetValue(doc, i, k.c_str(), buf.Data(), buf.Len()), "GetValue");
            break;
        }
        case 15: {
            int32_t i = calls.Index();
            std::string k = calls.Text(names), v = calls.Text(names);
            int32_t r = api->SetValue(doc, i, k.c_str(), v.c_str());
            if (r != 0 && r != 1) Fail("SetValue result");
            CheckLookups(doc, names.empty() ? "s" : names[0], k);
            break;
        }
        case 16:
            if (GetInterface() != api) Fail("GetInterface gave another table");
            break;
        default:
            SaveThroughFile(*api, ini, calls, names);
            break;
        }
        // Every call leaves a text that renders; whether it settles when
        // loaded again is checked at each SaveToBuffer call and at the end
        // (checking it after every call costs most of the speed).
        Rendered(*api, doc);
    }
    velt::fuzz::CheckSettles(Rendered(*api, doc));
    api->Release(doc, 0);
    return 0;
}
