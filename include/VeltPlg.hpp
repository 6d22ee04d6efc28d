// VeltPlg.hpp - a header-only C++17 wrapper over the plug-in's table.
//
//   veltplg::Library lib(veltplg::Library::FileName());   // or a full path
//   veltplg::Document doc = lib.Open("app.ini");
//   std::optional<std::string> port = doc.Get("Net", "Port");
//   doc.Set("Net", "Port", "81");
//   for (const veltplg::SectionEntry &s : doc.Sections())
//       for (const veltplg::KeyEntry &k : doc.Keys(s.index)) ...
//   bool written = doc.Save();      // otherwise the destructor drops the edits
//
// Everything goes through the sixteen slots of VeltPlg.h and nothing else.
// The table has no way to delete a key or a section, so neither has this
// wrapper. Texts are byte strings in the process's code page, as the
// library takes them; one containing a NUL byte is refused with
// std::invalid_argument, since the library would only see the part before it.
//
// The library writes the texts of an edit as they are given, so a value such
// as "x[Admin]" would turn its line into a section header on the next load.
// Set, SetAt and SetExact therefore refuse (return false, and Refused() says
// why) any section, key or value that a save and a new load would not give
// back as it was given; CheckText (VeltPlgTexts.hpp, included here) tells
// beforehand. SetRaw(true) writes every text as given, as the library's own
// slots do.
//
// A Library and the Documents opened from it: the Library must outlive them.
// Errors of loading throw veltplg::Error; the reads report "not found" as an
// empty std::optional; nothing else throws but std::bad_alloc and the
// std::invalid_argument above.
//
// The loader's messages (a line without "=": see "Messages" in VeltPlg.h)
// open a box on Windows and go to stderr on Linux. A host that shows them
// its own way routes them to a file of its own with VELTPLG_MESSAGE_FD, set
// before Open, and reads the lines back after it:
//
//   std::FILE *log = std::tmpfile();
//   setenv("VELTPLG_MESSAGE_FD", std::to_string(fileno(log)).c_str(), 1);
//   // Windows: SetEnvironmentVariableA with the value of
//   // _get_osfhandle(_fileno(log)) instead
//   veltplg::Document doc = lib.Open("setup.cfg");
//   std::rewind(log);   // "Error In <source> Ln:<n>  i = <line from 0> count = <lines>"
//
// The variable is the process's: set it once before other threads start
// (setenv is not safe beside a getenv of another thread), or take turns.
#ifndef VELTPLG_HPP
#define VELTPLG_HPP

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "VeltPlg.h"
#include "VeltPlgTexts.hpp"  // CodePage, CheckText: texts as the library reads them

namespace veltplg {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Frees a buffer that SaveToBuffer returned, the way VeltPlg.h says a host must.
inline void FreeHostBuffer(char *p) noexcept {
#ifdef _WIN32
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
#else
    std::free(p);
#endif
}

namespace detail {

inline std::string Checked(std::string_view text, const char *what) {
    if (text.find('\0') != std::string_view::npos)
        throw std::invalid_argument(std::string(what) + " holds a NUL byte");
    return std::string(text);
}

// Reads a text through a slot that takes a buffer length. The library cuts
// a text that does not fit at a character boundary, so the buffer grows until
// the text ends well short of its end (such a cut leaves at most a few bytes).
template <typename Read>
std::optional<std::string> ReadWhole(Read read) {
    std::vector<char> buf(512);
    for (;;) {
        if (read(buf.data(), static_cast<uint32_t>(buf.size())) == 0) return std::nullopt;
        std::size_t len = std::strlen(buf.data());
        if (len + 8 < buf.size() || buf.size() >= (std::size_t{1} << 31))
            return std::string(buf.data(), len);
        buf.assign(buf.size() * 4, '\0');
    }
}

// path as the library makes it absolute when it loads: on POSIX the working
// folder in front and nothing resolved, on Windows the system's full path. A
// Document keeps its file this way, so a later change of the working folder
// cannot send the check of a save to another file.
inline std::string AbsolutePath(const std::string &path) {
    if (path.empty()) return path;
#ifdef _WIN32
    std::string out(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(out.size()), &out[0], nullptr);
        if (n == 0) return path;  // no way to tell: keep it as given
        if (n < out.size()) {
            out.resize(n);
            return out;
        }
        out.assign(n, '\0');
    }
#else
    if (path[0] == '/') return path;
    std::string cwd(4096, '\0');
    while (::getcwd(&cwd[0], cwd.size()) == nullptr) {
        if (errno != ERANGE) return path;  // no way to tell: keep it as given
        cwd.assign(cwd.size() * 2, '\0');
    }
    cwd.resize(std::strlen(cwd.c_str()));
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    return cwd + path;
#endif
}

inline bool ReadFile(const std::string &path, std::string &out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// A forward range over the indices [0, count) that yields make(i).
template <typename Entry, typename Make>
class IndexRange {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry *;
        using reference = const Entry &;

        iterator(const Make *make, int32_t i) : m_make(make), m_i(i) {}
        Entry operator*() const { return (*m_make)(m_i); }
        iterator &operator++() {
            ++m_i;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++m_i;
            return old;
        }
        bool operator==(const iterator &o) const { return m_i == o.m_i; }
        bool operator!=(const iterator &o) const { return m_i != o.m_i; }

    private:
        const Make *m_make;
        int32_t m_i;
    };

    IndexRange(int32_t count, Make make) : m_count(count < 0 ? 0 : count), m_make(std::move(make)) {}
    iterator begin() const { return iterator(&m_make, 0); }
    iterator end() const { return iterator(&m_make, m_count); }
    std::size_t size() const { return static_cast<std::size_t>(m_count); }
    bool empty() const { return m_count == 0; }

private:
    int32_t m_count;
    Make m_make;
};

}  // namespace detail

// One named section: its section index and its trimmed name. A section added
// by Set after loading has the name it was added under.
struct SectionEntry {
    int32_t index;
    std::string name;
};

// One key of a section: the section index, the key index and the trimmed key.
struct KeyEntry {
    int32_t section;
    int32_t index;
    std::string name;
};

class Document;

// The loaded plug-in and its table. Move-only; unloads the library when it
// ends, so it must outlive every Document opened from it.
class Library {
public:
    // The plug-in's file name on this platform, for the system's search path.
    static const char *FileName() noexcept {
#ifdef _WIN32
        return "VeltPlg.dll";
#else
        return "libVeltPlg.so";
#endif
    }

    // Loads path, calls GetInterface and checks that every slot is there.
    explicit Library(const std::string &path) {
#ifdef _WIN32
        m_lib = LoadLibraryA(path.c_str());
        if (m_lib == nullptr)
            throw Error("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
        m_get = reinterpret_cast<PFN_GetInterface>(
            reinterpret_cast<void *>(GetProcAddress(m_lib, "GetInterface")));
#else
        m_lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_lib == nullptr) {
            const char *why = dlerror();
            throw Error("cannot load " + (why != nullptr ? std::string(why) : path));
        }
        m_get = reinterpret_cast<PFN_GetInterface>(dlsym(m_lib, "GetInterface"));
#endif
        try {
            if (m_get == nullptr) throw Error(path + " has no GetInterface");
            m_api = m_get();
            if (m_api == nullptr) throw Error(path + ": GetInterface gave no table");
            const void *const slots[] = {
                reinterpret_cast<const void *>(m_api->Create),
                reinterpret_cast<const void *>(m_api->WriteString),
                reinterpret_cast<const void *>(m_api->GetString),
                reinterpret_cast<const void *>(m_api->WriteSectionKey),
                reinterpret_cast<const void *>(m_api->GetKeyValueByIndex),
                reinterpret_cast<const void *>(m_api->SetValueByIndex),
                reinterpret_cast<const void *>(m_api->GetValueByIndex),
                reinterpret_cast<const void *>(m_api->FindSectionIndex),
                reinterpret_cast<const void *>(m_api->SaveToBuffer),
                reinterpret_cast<const void *>(m_api->GetSectionCount),
                reinterpret_cast<const void *>(m_api->GetKeyCount),
                reinterpret_cast<const void *>(m_api->GetSectionName),
                reinterpret_cast<const void *>(m_api->GetKeyName),
                reinterpret_cast<const void *>(m_api->Release),
                reinterpret_cast<const void *>(m_api->GetValue),
                reinterpret_cast<const void *>(m_api->SetValue),
            };
            for (std::size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i) {
                if (slots[i] == nullptr)
                    throw Error(path + ": slot " + std::to_string(i) + " of the table is empty");
            }
        } catch (...) {
            Unload();
            throw;
        }
    }

    Library(Library &&other) noexcept
        : m_lib(std::exchange(other.m_lib, nullptr)),
          m_get(std::exchange(other.m_get, nullptr)),
          m_api(std::exchange(other.m_api, nullptr)) {}
    Library &operator=(Library &&other) noexcept {
        if (this != &other) {
            Unload();
            m_lib = std::exchange(other.m_lib, nullptr);
            m_get = std::exchange(other.m_get, nullptr);
            m_api = std::exchange(other.m_api, nullptr);
        }
        return *this;
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    ~Library() { Unload(); }

    const PluginInterface &Api() const noexcept { return *m_api; }
    PFN_GetInterface GetInterfaceFn() const noexcept { return m_get; }

    // Opens path into a new document (a missing file gives an empty one).
    Document Open(const std::string &path) const;

private:
    void Unload() noexcept {
        if (m_lib == nullptr) return;
#ifdef _WIN32
        FreeLibrary(m_lib);
#else
        dlclose(m_lib);
#endif
        m_lib = nullptr;
        m_get = nullptr;
        m_api = nullptr;
    }

#ifdef _WIN32
    HMODULE m_lib = nullptr;
#else
    void *m_lib = nullptr;
#endif
    PFN_GetInterface m_get = nullptr;
    const PluginInterface *m_api = nullptr;
};

// One document: a live handle, released when the Document ends. Release
// saves only when Save() asks for it; a Document that simply goes out of
// scope drops its edits and leaves the file alone. Move-only.
class Document {
public:
    // The path is kept made absolute, as the library keeps it for its save.
    Document(const PluginInterface &api, const std::string &path)
        : m_api(&api), m_path(detail::AbsolutePath(detail::Checked(path, "the path"))) {
        m_handle = api.Create(path.c_str());
        if (m_handle == nullptr) throw std::bad_alloc();
    }
    Document(Document &&other) noexcept
        : m_api(other.m_api), m_handle(std::exchange(other.m_handle, nullptr)),
          m_path(std::move(other.m_path)), m_loadedSections(other.m_loadedSections),
          m_added(std::move(other.m_added)), m_codePage(other.m_codePage), m_raw(other.m_raw),
          m_refused(other.m_refused), m_refusedKind(other.m_refusedKind) {}
    Document &operator=(Document &&other) noexcept {
        if (this != &other) {
            Release();
            m_api = other.m_api;
            m_handle = std::exchange(other.m_handle, nullptr);
            m_path = std::move(other.m_path);
            m_loadedSections = other.m_loadedSections;
            m_added = std::move(other.m_added);
            m_codePage = other.m_codePage;
            m_raw = other.m_raw;
            m_refused = other.m_refused;
            m_refusedKind = other.m_refusedKind;
        }
        return *this;
    }
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    ~Document() { Release(); }

    // False once Release or Save has ended the document.
    explicit operator bool() const noexcept { return m_handle != nullptr; }
    VELTHANDLE Handle() const noexcept { return m_handle; }
    // The file's path, made absolute when the Document was opened.
    const std::string &Path() const noexcept { return m_path; }

    // --- reads (an empty optional: not found) --------------------------------

    // The value of key in section, both found ignoring case (GetString).
    std::optional<std::string> Get(std::string_view section, std::string_view key) const {
        std::string s = detail::Checked(section, "the section"), k = detail::Checked(key, "the key");
        return detail::ReadWhole(
            [&](char *b, uint32_t n) { return m_api->GetString(m_handle, s.c_str(), k.c_str(), b, n); });
    }
    // The value of key index keyIndex in section index sectionIndex.
    std::optional<std::string> GetAt(int32_t sectionIndex, int32_t keyIndex) const {
        return detail::ReadWhole(
            [&](char *b, uint32_t n) { return m_api->GetValueByIndex(m_handle, sectionIndex, keyIndex, b, n); });
    }
    // The value of key, exact case, in section index sectionIndex (GetValue).
    std::optional<std::string> GetExact(int32_t sectionIndex, std::string_view key) const {
        std::string k = detail::Checked(key, "the key");
        return detail::ReadWhole(
            [&](char *b, uint32_t n) { return m_api->GetValue(m_handle, sectionIndex, k.c_str(), b, n); });
    }
    // "key=value" of key index keyIndex of the first section matching section
    // ignoring case; "" reaches the keys before the first header.
    std::optional<std::string> GetPairAt(std::string_view section, int32_t keyIndex) const {
        std::string s = detail::Checked(section, "the section");
        return detail::ReadWhole([&](char *b, uint32_t n) {
            return m_api->GetKeyValueByIndex(m_handle, s.c_str(), keyIndex, b, n);
        });
    }
    // The section index of the section named exactly section (case counts).
    std::optional<int32_t> FindSection(std::string_view section) const {
        int32_t i = m_api->FindSectionIndex(m_handle, detail::Checked(section, "the section").c_str());
        if (i < 0) return std::nullopt;
        return i;
    }
    int32_t SectionCount() const { return m_api->GetSectionCount(m_handle); }
    int32_t KeyCount(int32_t sectionIndex) const { return m_api->GetKeyCount(m_handle, sectionIndex); }

    // The trimmed name of section index i. The library lists the names it
    // loaded; a section added by Set of this Document has the name it was
    // added under.
    std::optional<std::string> SectionName(int32_t i) const {
        char buf[VELTPLG_NAME_BUFFER_SIZE];
        if (m_api->GetSectionName(m_handle, i, buf) == 0) return std::string(buf);
        if (m_loadedSections >= 0 && i >= m_loadedSections &&
            static_cast<std::size_t>(i - m_loadedSections) < m_added.size())
            return m_added[static_cast<std::size_t>(i - m_loadedSections)];
        return std::nullopt;
    }
    // The trimmed key of key index k of section index s.
    std::optional<std::string> KeyName(int32_t s, int32_t k) const {
        char buf[VELTPLG_NAME_BUFFER_SIZE];
        if (m_api->GetKeyName(m_handle, s, k, buf) != 0) return std::nullopt;
        return std::string(buf);
    }

    // Every named section in order, those added by Set included.
    auto Sections() const {
        auto make = [this](int32_t i) { return SectionEntry{i, SectionName(i).value_or(std::string())}; };
        return detail::IndexRange<SectionEntry, decltype(make)>(SectionCount(), make);
    }
    // The keys of section index s in order (items without a key are not keys).
    auto Keys(int32_t s) const {
        auto make = [this, s](int32_t k) { return KeyEntry{s, k, KeyName(s, k).value_or(std::string())}; };
        return detail::IndexRange<KeyEntry, decltype(make)>(KeyCount(s), make);
    }

    // The document as text (CR LF line ends), as a save would write it.
    std::string Render() const {
        uint32_t len = 0;
        char *p = m_api->SaveToBuffer(m_handle, &len);
        if (p == nullptr) throw std::bad_alloc();
        struct Free {
            char *p;
            ~Free() { FreeHostBuffer(p); }
        } owner{p};
        return std::string(p, len);
    }

    // --- edits ------------------------------------------------------------------

    // Raw: the edits write every text as given, as the library's slots do,
    // whether or not it reads back. Otherwise (the default) an edit whose
    // section, key or value would not read back is refused.
    void SetRaw(bool raw) noexcept { m_raw = raw; }
    bool Raw() const noexcept { return m_raw; }
    // Why the last edit was refused: its first text that would not read
    // back, and that text's kind; ReadBack::SAME when it was not refused.
    ReadBack Refused() const noexcept { return m_refused; }
    TextKind RefusedKind() const noexcept { return m_refusedKind; }
    // The code page the document was opened under: names compare ignoring
    // case with CodePage::SameName as the library's lookups compare them.
    const CodePage &Texts() const noexcept { return m_codePage; }

    // Sets key in section (found ignoring case), appending the key to the
    // section, and the section to the document, when missing (WriteString).
    // False when a text was refused (see Refused) or the library ran out of
    // memory.
    bool Set(std::string_view section, std::string_view key, std::string_view value) {
        std::string s = detail::Checked(section, "the section"), k = detail::Checked(key, "the key"),
                    v = detail::Checked(value, "the value");
        if (!ReadsBack({{TextKind::SECTION, s}, {TextKind::KEY, k}, {TextKind::VALUE, v}})) return false;
        int32_t before = SectionCount();
        // Only Set adds sections, so before the first one the count is the loaded one.
        if (m_loadedSections < 0) m_loadedSections = before;
        bool ok = m_api->WriteString(m_handle, s.c_str(), k.c_str(), v.c_str()) != 0;
        if (SectionCount() > before) m_added.push_back(s);
        return ok;
    }
    // Replaces the value of key index k of section index s; false when
    // either index names nothing (SetValueByIndex) or the value was refused.
    bool SetAt(int32_t s, int32_t k, std::string_view value) {
        std::string v = detail::Checked(value, "the value");
        if (!ReadsBack({{TextKind::VALUE, v}})) return false;
        return m_api->SetValueByIndex(m_handle, s, k, v.c_str()) != 0;
    }
    // Sets key, exact case, in section index s; a missing key goes behind the
    // section's last key (SetValue). True when the key holds value afterwards.
    bool SetExact(int32_t s, std::string_view key, std::string_view value) {
        std::string k = detail::Checked(key, "the key"), v = detail::Checked(value, "the value");
        if (!ReadsBack({{TextKind::KEY, k}, {TextKind::VALUE, v}})) return false;
        m_api->SetValue(m_handle, s, k.c_str(), v.c_str());
        return GetExact(s, k) == v;
    }

    // --- the end ------------------------------------------------------------------

    // Releases the document, writing it back to its file, and tells whether
    // the file now holds exactly the document's text. The library reports
    // nothing from a save, so the file is read back and compared; false means
    // the save did not happen (or the file changed at once after it).
    bool Save() {
        if (m_handle == nullptr) return false;
        std::string text = Render();
        m_api->Release(std::exchange(m_handle, nullptr), 1);
        std::string written;
        return detail::ReadFile(m_path, written) && written == text;
    }
    // Gives up the handle without releasing it, for a host that ends it
    // itself through the table's Release; the Document is empty afterwards.
    VELTHANDLE Detach() noexcept { return std::exchange(m_handle, nullptr); }
    // Releases the document without saving; the edits are dropped.
    void Release() noexcept {
        if (m_handle != nullptr) m_api->Release(std::exchange(m_handle, nullptr), 0);
    }

private:
    struct EditText {
        TextKind kind;
        std::string_view text;
    };
    // Notes the first text that would not read back (none in raw mode).
    bool ReadsBack(std::initializer_list<EditText> texts) noexcept {
        m_refused = ReadBack::SAME;
        if (m_raw) return true;
        for (const EditText &t : texts) {
            m_refused = CheckText(t.kind, t.text, m_codePage);
            m_refusedKind = t.kind;
            if (m_refused != ReadBack::SAME) return false;
        }
        return true;
    }

    const PluginInterface *m_api;
    VELTHANDLE m_handle = nullptr;
    std::string m_path;
    int32_t m_loadedSections = -1;  // the named sections loaded; known from the first Set on
    std::vector<std::string> m_added;  // names of the sections Set added, in order
    CodePage m_codePage = CodePage::Current();  // taken right before Create takes its own
    bool m_raw = false;
    ReadBack m_refused = ReadBack::SAME;
    TextKind m_refusedKind = TextKind::VALUE;
};

inline Document Library::Open(const std::string &path) const { return Document(*m_api, path); }

}  // namespace veltplg

#endif  // VELTPLG_HPP
