// velt: reads and edits INI files from the command line through the VeltPlg
// plug-in. It loads the library at run time and uses nothing but the table
// that GetInterface returns (through VeltPlg.hpp), like any other host.
//
// stdout carries only data (values, names, rendered text, diffs), so the
// output can be piped; every message of velt goes to stderr, one line each.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cuchar>
#include <cwchar>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "FileLock.h"
#include "LineDiff.h"
#include "VeltPlg.hpp"

#ifndef VELT_VERSION
#define VELT_VERSION "0.0.0"
#endif
// The plug-in's folder relative to the folder of velt in an installed tree.
#ifndef VELT_REL_LIBDIR
#define VELT_REL_LIBDIR "../lib"
#endif

namespace {

using velt::cli::CommonLineCount;
using velt::cli::Edit;
using velt::cli::ExactClasses;
using velt::cli::FileLock;
using velt::cli::LineHasher;
using velt::cli::LineIds;
using velt::cli::Op;

// Exit codes; the same table is in --help, the manual page and the README.
enum Exit : int {
    OK = 0,
    NOT_FOUND = 1,      // no such section, key or index; check: a save would change the file
    USAGE = 2,          // bad command line
    NO_FILE = 3,        // the file is missing, unreadable or too large
    NO_PLUGIN = 4,      // the plug-in cannot be loaded
    WRITE_FAILED = 5,   // the file could not be written (or rendered)
    WOULD_REWRITE = 6,  // set --strict: the save would rewrite lines not edited
    NOT_READ_BACK = 7,  // set: a text the next load would read differently (--raw writes it)
    NAME_CLASH = 8,     // list --format=sh: two keys would set the same variable
    LOCKED = 9,         // set: another process held the file's lock for all of --wait
};

const char USAGE_TEXT[] =
    "usage: velt [OPTIONS] COMMAND FILE [ARGS...]\n"
    "\n"
    "Reads and edits an INI file through the VeltPlg plug-in. FILE \"-\" is standard\n"
    "input; \"set -\" writes the edited text to standard output.\n"
    "\n"
    "commands:\n"
    "  get FILE SECTION KEY          print the value (section and key ignore case)\n"
    "  get --all FILE SECTION KEY    print every value of KEY in every SECTION, in order\n"
    "  get --index FILE N KEY        value of KEY (exact case) in section index N\n"
    "  get --index --key-index FILE N M\n"
    "                                value of key index M in section index N\n"
    "  get --key-index FILE SECTION M\n"
    "                                print \"key=value\" of key index M in SECTION\n"
    "  set FILE SECTION KEY VALUE    set the value, adding the key or section when\n"
    "                                missing, and save; a missing FILE is created\n"
    "  set --index FILE N KEY VALUE  set KEY (exact case) in section index N; a\n"
    "                                missing key goes behind the section's last key\n"
    "  set --index --key-index FILE N M VALUE\n"
    "                                replace the value of key index M of section N\n"
    "  sections FILE                 print the section names, one a line\n"
    "  keys FILE SECTION             print the keys of SECTION (ignoring case)\n"
    "  keys --index FILE N           print the keys of section index N\n"
    "  list FILE                     print every key as section.key=value; keys\n"
    "                                before the first section have an empty section\n"
    "  dump FILE                     print the text the library renders, byte for byte\n"
    "  check FILE (or diff FILE)     print, as a unified diff, what a save would\n"
    "                                change; exit 0 when nothing, 1 otherwise\n"
    "\n"
    "Keys and sections cannot be deleted: the plug-in has no operation for it, and\n"
    "velt never edits the text behind its back. Set a value to \"\" instead.\n"
    "\n"
    "A save writes the whole file in the library's own spelling: \"key=value\" without\n"
    "blanks around \"=\", a blank line as one blank, CR LF line ends. set says on\n"
    "stderr when that rewrites lines you did not edit; velt check shows them.\n"
    "\n"
    "Case: get, set and keys find SECTION and KEY ignoring case, as the library does\n"
    "(the letters of the locale's code page; double-byte characters as they are);\n"
    "--index finds KEY with its exact case, as the library's index slots do.\n"
    "Section index N and key index M count from 0 over named sections and over\n"
    "keys of one section. \"--\" ends the options (for a VALUE that begins with --).\n"
    "\n"
    "options:\n"
    "  --all            get: every value, not only the first\n"
    "  --existing       set: only when the key is already there (else exit 1)\n"
    "  --strict         set: refuse to save when other lines would be rewritten\n"
    "  --raw            set: write SECTION, KEY and VALUE as given, even where the\n"
    "                   next load reads them differently (\"[\" makes a header,\n"
    "                   \";\" a comment, blanks leave keys, ...); without it such\n"
    "                   a set exits 7 and says why\n"
    "  --format=FORMAT  list: lines (default), sh (NAME='value' for eval, NAME being\n"
    "                   PREFIX then SECTION_KEY with bytes other than letters,\n"
    "                   digits and _ as _), json (sections in order, duplicates\n"
    "                   kept), null (section LF key LF value NUL)\n"
    "  --prefix PREFIX  list --format=sh: the start of every name (default INI_), a\n"
    "                   shell name; two keys that would make the same name exit 8\n"
    "  --quiet, -q      no notes: neither the loader's nor set's\n"
    "  --wait SECONDS   set: how long to wait for another process's lock on FILE\n"
    "                   (default 5; a fraction will do, 0 tries once), then exit 9\n"
    "  --plugin PATH    load this plug-in instead of the one installed with velt\n"
    "  --help, -h       print this help\n"
    "  --version        print the version\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  no such section, key or index; check: a save would change the file\n"
    "  2  usage error\n"
    "  3  the file is missing, unreadable or too large\n"
    "  4  the plug-in cannot be loaded\n"
    "  5  the file (or stdout) could not be written\n"
    "  6  set --strict: not saved, other lines would be rewritten\n"
    "  7  set: not saved, a text would not read back as given (see --raw)\n"
    "  8  list --format=sh: two keys would set the same variable; nothing printed\n"
    "  9  set: not changed, another process held FILE's lock for all of --wait\n";

bool g_quiet = false;

void Message(const std::string &text) {
    std::string line = "velt: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void Note(const std::string &text) {
    if (!g_quiet) Message(text);
}

int Usage(const std::string &text) {
    Message(text);
    std::fputs("Try 'velt --help'.\n", stderr);
    return USAGE;
}

bool WriteOut(std::string_view data) {
    return data.empty() || std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
}

bool WriteLine(const std::string &text) { return WriteOut(text) && std::fputc('\n', stdout) != EOF; }

// --- The plug-in -----------------------------------------------------------

#ifndef _WIN32
// The folder of the running executable, with its trailing slash.
std::string ExeDir() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<std::size_t>(n));
            std::size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        }
        buf.resize(buf.size() * 2);
    }
}

bool IsFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
#endif

// The plug-in beside velt (a build tree), else the installed one.
std::optional<veltplg::Library> LoadDefault(std::string &error) {
#ifdef _WIN32
    // The loader looks in the executable's folder first.
    (void)error;
    return veltplg::Library(veltplg::Library::FileName());
#else
    std::string dir = ExeDir();
    std::string candidates[] = {dir + "libVeltPlg.so", dir + VELT_REL_LIBDIR "/libVeltPlg.so"};
    for (const std::string &path : candidates) {
        if (!dir.empty() && IsFile(path)) return veltplg::Library(path);
    }
    error = "cannot find libVeltPlg.so beside velt or in " + dir + VELT_REL_LIBDIR +
            " (use --plugin PATH)";
    return std::nullopt;
#endif
}

// --- Files -------------------------------------------------------------------

enum class FileState { READABLE, MISSING, UNREADABLE };

// Create gives an empty document for a file it cannot read, so velt looks
// first: a read of such a file must fail loudly, and a save must never
// replace a file that could not be loaded.
FileState CheckFile(const std::string &path, std::string &why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return errno == ENOENT ? FileState::MISSING : FileState::UNREADABLE;
    }
    if ((st.st_mode & S_IFMT) == S_IFDIR) {
        why = "is a folder";
        return FileState::UNREADABLE;
    }
    if ((st.st_mode & S_IFMT) != S_IFREG) {
        why = "is not a regular file (use - for a pipe)";  // a FIFO would block the open
        return FileState::UNREADABLE;
    }
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = std::strerror(errno);
        return FileState::UNREADABLE;
    }
    bool sized = std::fseek(f, 0, SEEK_END) == 0;
    long size = sized ? std::ftell(f) : -1;
    std::fclose(f);
    if (size < 0 || size > INT32_MAX) {
        why = "too large, or its size cannot be read";
        return FileState::UNREADABLE;
    }
    return FileState::READABLE;
}

bool ReadStream(std::FILE *f, std::string &out) {
    out.clear();
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    return std::ferror(f) == 0;
}

bool ReadFileBytes(const std::string &path, std::string &out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bool ok = ReadStream(f, out);
    std::fclose(f);
    return ok;
}

// A file of our own in the temporary folder, removed when this ends: the
// library opens documents by path, so standard input goes through one.
class TempFile {
public:
    TempFile() {
        std::random_device rd;
        std::filesystem::path dir = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            std::string p = (dir / ("velt-stdin-" + std::to_string(rd()) + ".ini")).string();
#ifdef _WIN32
            int fd = _open(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
            std::FILE *f = fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
            int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            std::FILE *f = fd < 0 ? nullptr : fdopen(fd, "wb");
#endif
            if (f != nullptr) {
                m_path = p;
                m_file = f;
            }
        }
    }
    ~TempFile() {
        if (m_file != nullptr) std::fclose(m_file);
        if (!m_path.empty()) std::remove(m_path.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::string &Path() const { return m_path; }
    bool Write(const std::string &bytes) {
        if (m_file == nullptr) return false;
        bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
        ok = std::fclose(m_file) == 0 && ok;
        m_file = nullptr;
        return ok;
    }

private:
    std::string m_path;
    std::FILE *m_file = nullptr;
};

// The bytes of a file read in pieces, as line fingerprints: velt compares
// a file with its save without holding either text. False when it cannot
// be read (a missing file reads as empty).
bool HashFile(const std::string &path, LineHasher &out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        out.Finish();
        return false;
    }
    struct stat st;
    if (::fstat(fileno(f), &st) == 0 && st.st_size > 0) out.Reserve(static_cast<uint64_t>(st.st_size));
    std::vector<char> chunk(1 << 16);
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) out.Feed(chunk.data(), n);
    out.Finish();
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// What tells one state of a file from another: a change between two looks
// at it shows in one of these.
struct FileStamp {
    bool there = false;
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime = 0, ctime = 0;
    long mtimeNs = 0, ctimeNs = 0;

    static FileStamp Of(const std::string &path) {
        FileStamp s;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return s;
        s.there = true;
        s.dev = static_cast<uint64_t>(st.st_dev);
        s.ino = static_cast<uint64_t>(st.st_ino);
        s.size = static_cast<uint64_t>(st.st_size);
        s.mtime = static_cast<int64_t>(st.st_mtime);
        s.ctime = static_cast<int64_t>(st.st_ctime);
#ifndef _WIN32
        s.mtimeNs = st.st_mtim.tv_nsec;
        s.ctimeNs = st.st_ctim.tv_nsec;
#endif
        return s;
    }
    bool operator==(const FileStamp &o) const {
        return there == o.there && dev == o.dev && ino == o.ino && size == o.size && mtime == o.mtime &&
               ctime == o.ctime && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
    }
    bool operator!=(const FileStamp &o) const { return !(*this == o); }
};

// --- The loader's messages -----------------------------------------------------

// The library reports a line without "=" as
// "Error In <source> Ln:<n>  i = <line index> count = <lines>", 100 of them
// and then "... and <n> more lines without '=' (count = <lines>)", and may
// report other things it finds at a load. While it loads, velt routes them
// through VELTPLG_MESSAGE_FD to a temporary file of its own (so that no
// message box ever opens on Windows and nothing raw reaches stderr), and then
// turns each into "FILE:LINE: line without '=' kept as a keyless item", LINE
// counted from 1; -q drops them.
class LoaderMessages {
public:
    explicit LoaderMessages(std::string name) : m_name(std::move(name)) {
#ifdef _WIN32
        char dir[MAX_PATH + 1], file[MAX_PATH + 1];
        const DWORD n = GetTempPathA(sizeof dir, dir);
        if (n > 0 && n < sizeof dir && GetTempFileNameA(dir, "vlt", 0, file) != 0) {
            m_file = CreateFileA(
                file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (m_file == INVALID_HANDLE_VALUE) DeleteFileA(file);
        }
        if (m_file == INVALID_HANDLE_VALUE) {
            // Nowhere to keep them: the null device, so that no box opens at least.
            m_file = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
            m_kept = false;
        }
        if (m_file != INVALID_HANDLE_VALUE)
            SetEnvironmentVariableA(ROUTE, std::to_string(reinterpret_cast<uintptr_t>(m_file)).c_str());
#else
        m_tmp = std::tmpfile();
        int fd = m_tmp != nullptr ? fileno(m_tmp) : -1;
        if (fd < 0 && g_quiet) fd = m_null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Without either the library writes its own lines to stderr.
        if (fd >= 0) ::setenv(ROUTE, std::to_string(fd).c_str(), 1);
#endif
    }
    ~LoaderMessages() { Finish(); }
    LoaderMessages(const LoaderMessages &) = delete;
    LoaderMessages &operator=(const LoaderMessages &) = delete;

    void Finish() {
        std::string text;
#ifdef _WIN32
        if (m_file == INVALID_HANDLE_VALUE) return;
        SetEnvironmentVariableA(ROUTE, nullptr);
        if (m_kept && SetFilePointer(m_file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) {
            char chunk[65536];
            DWORD got = 0;
            while (ReadFile(m_file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
        }
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
#else
        if (m_tmp == nullptr && m_null < 0) return;
        ::unsetenv(ROUTE);
        if (m_null >= 0) ::close(m_null);
        m_null = -1;
        if (m_tmp != nullptr) {
            std::rewind(m_tmp);
            ReadStream(m_tmp, text);
            std::fclose(m_tmp);
            m_tmp = nullptr;
        }
#endif
        if (!g_quiet) Print(text);
    }

private:
    static constexpr const char *ROUTE = "VELTPLG_MESSAGE_FD";

    void Print(const std::string &text) const {
        static const char MORE[] = "... and ";
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            int ln = 0, index = 0, count = 0;
            char source[256];
            if (std::sscanf(line.c_str(), "Error In %255s Ln:%d i = %d count = %d", source, &ln, &index,
                            &count) == 4) {
                line = m_name + ":" + std::to_string(static_cast<long long>(index) + 1) +
                       ": line without '=' kept as a keyless item";
            } else if (line.compare(0, sizeof MORE - 1, MORE) == 0 &&
                       line.find("more lines without '='") != line.npos) {
                const std::string more =
                    line.substr(sizeof MORE - 1, line.find(' ', sizeof MORE - 1) - (sizeof MORE - 1));
                line = m_name + ": " + more + " more lines without '=' kept as keyless items";
            } else {
                line = m_name + ": " + line;
            }
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
    }

    std::string m_name;
#ifdef _WIN32
    HANDLE m_file = INVALID_HANDLE_VALUE;
    bool m_kept = true;  // false: routed to the null device
#else
    std::FILE *m_tmp = nullptr;
    int m_null = -1;
#endif
};

// --- Rendering --------------------------------------------------------------------

// The text a save would write, in the library's own buffer: read in place,
// never copied.
class Rendered {
public:
    Rendered(const veltplg::Library &lib, const veltplg::Document &doc) {
        m_text = lib.Api().SaveToBuffer(doc.Handle(), &m_size);
        if (m_text == nullptr) throw std::bad_alloc();
    }
    ~Rendered() { veltplg::FreeHostBuffer(m_text); }
    Rendered(const Rendered &) = delete;
    Rendered &operator=(const Rendered &) = delete;

    std::string_view Text() const { return std::string_view(m_text, m_size); }

private:
    char *m_text = nullptr;
    uint32_t m_size = 0;
};

// How many lines of the file (a) a save that writes b rewrites besides the
// edit: the lines of a in no longest common subsequence with b, less the
// line of the key whose value the edit replaced.
std::size_t Untouched(const LineIds &a, const LineIds &b, bool replaced) {
    const std::size_t deleted = a.size() - CommonLineCount(a, b);
    const std::size_t edited = replaced ? 1 : 0;
    return deleted > edited ? deleted - edited : 0;
}

// --- Texts -----------------------------------------------------------------------

bool ParseIndex(const std::string &text, int32_t &out) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Texts with a line break would not read back as the same line.
bool HasLineBreak(const std::string &text) { return text.find_first_of("\r\n") != std::string::npos; }

std::string Trimmed(const std::string &s) {
    const char *ws = " \t\r\n\v\f";
    std::size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Single quotes for sh: safe for eval whatever the text holds.
std::string ShQuote(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool IsShNameByte(unsigned char u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// A name the shell takes for a variable: a letter or _, then letters,
// digits and _ (ASCII only, whatever the locale).
bool IsShIdentifier(const std::string &name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return IsShNameByte(static_cast<unsigned char>(c)); });
}

// A shell variable name: the prefix (a shell identifier), then the section
// and the key with every byte other than a letter, a digit or _ as _. So a
// file can only ever name variables that begin with the prefix.
std::string ShName(const std::string &prefix, const std::string &section, const std::string &key) {
    std::string name = section.empty() ? key : section + "_" + key;
    for (char &c : name)
        if (!IsShNameByte(static_cast<unsigned char>(c))) c = '_';
    return prefix + name;
}

void AppendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A JSON string. Texts are in the locale's code page and JSON is UTF-8, so
// each character is converted; a byte that is no character of the code page
// becomes U+FFFD.
std::string JsonString(const std::string &s) {
    std::string out = "\"";
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c32 = 0;
        std::size_t n = std::mbrtoc32(&c32, s.data() + i, s.size() - i, &state);
        uint32_t cp;
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) ||
            n == static_cast<std::size_t>(-3) || n == 0) {
            state = std::mbstate_t{};
            cp = static_cast<unsigned char>(s[i]) < 0x80 ? static_cast<unsigned char>(s[i]) : 0xFFFD;
            n = 1;
        } else {
            cp = static_cast<uint32_t>(c32);
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        }
        i += n;
        switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (cp < 0x20) {
                char esc[16];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
                out += esc;
            } else {
                AppendUtf8(out, cp);
            }
        }
    }
    return out + "\"";
}

// --- Command line ------------------------------------------------------------

struct Args {
    std::string command;
    double wait = 5;  // set --wait: seconds for the lock
    bool waitGiven = false;
    bool byIndex = false;     // SECTION is a section index
    bool byKeyIndex = false;  // KEY is a key index
    bool all = false;         // get --all
    bool existing = false;    // set --existing
    bool strict = false;      // set --strict
    bool raw = false;         // set --raw
    std::string format;       // list --format
    std::optional<std::string> prefix;  // list --format=sh --prefix
    std::vector<std::string> operands;
};

// One key as velt lists it: its section's name, the key and the value.
struct Entry {
    std::string section, key, value;
};

class Velt {
public:
    Velt(const veltplg::Library &lib, const Args &args) : m_lib(lib), m_args(args) {}

    int Run() {
        const std::string &cmd = m_args.command;
        if (cmd == "get") return Get();
        if (cmd == "set") return Set();
        if (cmd == "sections") return Sections();
        if (cmd == "keys") return Keys();
        if (cmd == "list") return List();
        if (cmd == "check" || cmd == "diff") return Check();
        return Dump();
    }

private:
    const std::string &File() const { return m_args.operands[0]; }
    const std::string &Arg(std::size_t i) const { return m_args.operands[i]; }
    bool FromStdin() const { return File() == "-"; }

    int Count(std::size_t operands) {
        if (m_args.operands.size() == operands) return OK;
        return Usage("'" + m_args.command + "' takes " + std::to_string(operands) + " arguments here, not " +
                     std::to_string(m_args.operands.size()));
    }

    // Looks at the file before the library is involved; "-" is read into a
    // file of our own, which the library then opens.
    int CheckPath(bool allowMissing) {
        if (FromStdin()) {
#ifdef _WIN32
            _setmode(_fileno(stdin), _O_BINARY);
#endif
            if (!ReadStream(stdin, m_original)) {
                Message("cannot read standard input");
                return NO_FILE;
            }
            m_stdin.reset(new TempFile());
            if (!m_stdin->Write(m_original)) {
                Message("cannot keep standard input in a temporary file");
                return NO_FILE;
            }
            return OK;
        }
        std::string why;
        FileState state = CheckFile(File(), why);
        if (state == FileState::MISSING && allowMissing) return OK;
        if (state != FileState::READABLE) {
            Message(File() + ": " + why);
            return NO_FILE;
        }
        return OK;
    }

    const std::string &LoadPath() const { return m_stdin ? m_stdin->Path() : File(); }

    veltplg::Document Open() {
        LoaderMessages messages(File());
        return m_lib.Open(LoadPath());
    }

    int Index(std::size_t operand, int32_t &out, const char *what) {
        if (ParseIndex(m_args.operands[operand], out)) return OK;
        return Usage(std::string("not a ") + what + ": '" + m_args.operands[operand] + "'");
    }

    int NotFound(const std::string &what) {
        Message(File() + ": " + what);
        return NOT_FOUND;
    }

    int Printed(bool ok) {
        if (ok && std::fflush(stdout) == 0) return OK;
        Message("cannot write to stdout");
        return WRITE_FAILED;
    }

    // Section indices of the sections named section, ignoring case as the
    // library's lookups do (its code page's lowering, double-byte
    // characters compared whole): the table has no lookup that gives them all.
    static std::vector<int32_t> Matching(const veltplg::Document &doc, const std::string &section) {
        std::vector<int32_t> found;
        const std::string want = doc.Texts().Folded(Trimmed(section));
        for (const veltplg::SectionEntry &s : doc.Sections())
            if (doc.Texts().Folded(s.name) == want) found.push_back(s.index);
        return found;
    }

    static bool HasSection(const veltplg::Document &doc, const std::string &section) {
        // "" is the part before the first header, which every document has.
        return Trimmed(section).empty() || !Matching(doc, section).empty() || doc.GetPairAt(section, 0);
    }

    // The keys before the first header, through the name lookup ("" reaches
    // the unnamed leading section, which has no section index).
    static std::vector<Entry> LeadingEntries(const veltplg::Document &doc) {
        std::vector<Entry> out;
        for (int32_t k = 0;; ++k) {
            std::optional<std::string> pair = doc.GetPairAt("", k);
            if (!pair) break;
            std::size_t eq = pair->find('=');
            out.push_back({"", Trimmed(pair->substr(0, eq)), eq == std::string::npos ? "" : pair->substr(eq + 1)});
        }
        return out;
    }

    static std::vector<Entry> SectionEntries(const veltplg::Document &doc, const veltplg::SectionEntry &s) {
        std::vector<Entry> out;
        for (const veltplg::KeyEntry &k : doc.Keys(s.index))
            out.push_back({s.name, k.name, doc.GetAt(s.index, k.index).value_or(std::string())});
        return out;
    }

    std::string KeyMissing() const {
        return "no key '" + Arg(2) + "' in section '" + Arg(1) + "'";
    }

    int Get() {
        int rc = Count(3);
        if (rc != OK) return rc;
        if (m_args.all && (m_args.byIndex || m_args.byKeyIndex)) return Usage("'get --all' takes no index options");
        int32_t sec = 0, key = 0;
        if (m_args.byIndex && (rc = Index(1, sec, "section index")) != OK) return rc;
        if (m_args.byKeyIndex && (rc = Index(2, key, "key index")) != OK) return rc;
        if ((rc = CheckPath(false)) != OK) return rc;
        veltplg::Document doc = Open();
        if (m_args.all) return GetAll(doc);
        std::optional<std::string> value;
        if (m_args.byIndex && m_args.byKeyIndex) {
            value = doc.GetAt(sec, key);
        } else if (m_args.byIndex) {
            value = doc.GetExact(sec, Arg(2));
        } else if (m_args.byKeyIndex) {
            value = doc.GetPairAt(Arg(1), key);
        } else {
            value = doc.Get(Arg(1), Arg(2));
        }
        if (!value) {
            if (m_args.byIndex) {
                if (sec < 0 || sec >= doc.SectionCount()) return NotFound("no section index " + Arg(1));
                if (m_args.byKeyIndex) return NotFound("no key index " + Arg(2) + " in section index " + Arg(1));
                return NotFound("no key '" + Arg(2) + "' in section index " + Arg(1));
            }
            if (!HasSection(doc, Arg(1))) return NotFound("no section '" + Arg(1) + "'");
            if (m_args.byKeyIndex) return NotFound("no key index " + Arg(2) + " in section '" + Arg(1) + "'");
            return NotFound(KeyMissing());
        }
        return Printed(WriteLine(*value));
    }

    int GetAll(const veltplg::Document &doc) {
        std::vector<Entry> entries;
        if (Trimmed(Arg(1)).empty()) entries = LeadingEntries(doc);
        const std::string section = doc.Texts().Folded(Trimmed(Arg(1)));
        for (const veltplg::SectionEntry &s : doc.Sections()) {
            if (doc.Texts().Folded(s.name) != section) continue;
            for (Entry &e : SectionEntries(doc, s)) entries.push_back(std::move(e));
        }
        // As GetString compares keys: the stored key trimmed, the given one as it is.
        const std::string key = doc.Texts().Folded(Arg(2));
        bool ok = true, any = false;
        for (const Entry &e : entries) {
            if (doc.Texts().Folded(e.key) != key) continue;
            any = true;
            ok = ok && WriteLine(e.value);
        }
        if (!any) return NotFound(HasSection(doc, Arg(1)) ? KeyMissing() : "no section '" + Arg(1) + "'");
        return Printed(ok);
    }

    int Set() {
        int rc = Count(4);
        if (rc != OK) return rc;
        for (std::size_t i = 1; i < 4; ++i) {
            if (HasLineBreak(Arg(i))) return Usage("argument " + std::to_string(i + 1) + " holds a line break");
        }
        int32_t sec = 0, key = 0;
        if (m_args.byIndex && (rc = Index(1, sec, "section index")) != OK) return rc;
        if (m_args.byKeyIndex && (rc = Index(2, key, "key index")) != OK) return rc;
        if (m_args.byKeyIndex && !m_args.byIndex) return Usage("'set --key-index' needs --index as well");
        if (!m_args.raw && (rc = ReadsBack()) != OK) return rc;
        // Everything from the first look at the file on happens under the lock.
        FileLock lock;
        if (!FromStdin() && !lock.Lock(File(), m_args.wait)) return Locked();
        if ((rc = CheckPath(true)) != OK) return rc;
        return EditAndSave(lock);
    }

    // The texts set stores, refused before anything is read when the next
    // load would not give them back as given.
    int ReadsBack() {
        using veltplg::TextKind;
        std::vector<std::pair<TextKind, std::size_t>> texts;
        if (!m_args.byIndex) texts.emplace_back(TextKind::SECTION, 1);
        if (!m_args.byKeyIndex) texts.emplace_back(TextKind::KEY, 2);
        texts.emplace_back(TextKind::VALUE, 3);
        const veltplg::CodePage codePage = veltplg::CodePage::Current();
        for (const auto &[kind, operand] : texts) {
            const veltplg::ReadBack why = veltplg::CheckText(kind, Arg(operand), codePage);
            if (why == veltplg::ReadBack::SAME) continue;
            Message(File() + ": not set: the " + veltplg::TextKindName(kind) + " '" + Arg(operand) +
                    "' would not read back as given: " + veltplg::ReadBackWhy(why, kind) +
                    " (--raw writes it anyway)");
            return NOT_READ_BACK;
        }
        return OK;
    }

    int EditAndSave(FileLock &lock) {
        int32_t sec = 0, key = 0;
        ParseIndex(Arg(1), sec);
        ParseIndex(Arg(2), key);
        const FileStamp loaded = FileStamp::Of(File());
        veltplg::Document doc = Open();
        doc.SetRaw(m_args.raw);  // otherwise checked above already
        // The value the edit replaces: a save that changes it rewrites that
        // key's line, which is not a line "you did not edit".
        const std::optional<std::string> old = m_args.byIndex && m_args.byKeyIndex ? doc.GetAt(sec, key)
                                               : m_args.byIndex                    ? doc.GetExact(sec, Arg(2))
                                                                                   : doc.Get(Arg(1), Arg(2));
        if (m_args.existing && !old) {
            if (m_args.byIndex) return NotFound("no key '" + Arg(2) + "' in section index " + Arg(1));
            return NotFound(HasSection(doc, Arg(1)) ? KeyMissing() : "no section '" + Arg(1) + "'");
        }
        if (m_args.byIndex && m_args.byKeyIndex) {
            if (!doc.SetAt(sec, key, Arg(3)))
                return NotFound("no key index " + Arg(2) + " in section index " + Arg(1));
        } else if (m_args.byIndex) {
            if (!doc.SetExact(sec, Arg(2), Arg(3)))
                return NotFound("section index " + Arg(1) + " names no section with keys to set beside");
        } else if (!doc.Set(Arg(1), Arg(2), Arg(3))) {
            Message(File() + ": the library could not store the value");
            return WRITE_FAILED;
        }
        const bool replaced = old && *old != Arg(3);

        // The one render: what the save has to write. Its lines are kept only
        // where they are compared before the save (--strict, and "-", where
        // there is no save); otherwise the file is compared after the save
        // with what landed, so that the text, the file's lines and the
        // document are never all in memory at once.
        LineHasher rendered(m_args.strict || FromStdin());
        if (FromStdin()) {
            LineHasher input(true);
            input.Reserve(m_original.size());
            input.Feed(m_original.data(), m_original.size());
            input.Finish();
            Rendered text(m_lib, doc);
            rendered.Reserve(text.Text().size());
            rendered.Feed(text.Text().data(), text.Text().size());
            rendered.Finish();
            NoteRewrites(Untouched(input.Lines(), rendered.Lines(), replaced));
            return Printed(WriteOut(text.Text()));
        }
        {
            Rendered text(m_lib, doc);
            rendered.Reserve(text.Text().size());
            rendered.Feed(text.Text().data(), text.Text().size());
            rendered.Finish();
        }
        // This is what the save replaces.
        LineHasher original(true);
        HashFile(File(), original);
        m_changedBeforeRead = FileStamp::Of(File()) != loaded;
        if (m_args.strict) {
            const std::size_t untouched = Untouched(original.Lines(), rendered.Lines(), replaced);
            if (untouched > 0) {
                Message(File() + ": not saved (--strict): the save would also rewrite " + Lines(untouched) +
                        " you did not edit; see velt check " + File());
                return WOULD_REWRITE;
            }
        }

        // The library reports nothing from a save: what landed is read back
        // and compared with the render.
        m_lib.Api().Release(doc.Detach(), 1);
        LineHasher saved(!m_args.strict);
        if (!HashFile(File(), saved) || !saved.SameText(rendered)) {
            Message(File() + ": not saved: " + WhyNotSaved(original, rendered.Bytes()));
            lock.Unlock();
            return WRITE_FAILED;
        }
        if (!m_args.strict) NoteRewrites(Untouched(original.Lines(), saved.Lines(), replaced));
        return OK;
    }

    int Locked() {
        char waited[32];
        std::snprintf(waited, sizeof waited, "%g", m_args.wait);
        Message(File() + ": locked by another process; not changed (waited " + waited +
                " s, --wait sets how long)");
        return LOCKED;
    }

    static std::string Lines(std::size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

    void NoteRewrites(std::size_t untouched) {
        if (untouched > 0)
            Note(File() + ": the save also rewrites " + Lines(untouched) +
                 " you did not edit; see velt check " + File());
    }

    // The library reports nothing from a save, so velt finds the cause itself.
    std::string WhyNotSaved(const LineHasher &original, uint64_t size) {
        LineHasher now(false);
        bool readable = HashFile(File(), now);
        if (m_changedBeforeRead || (readable && !now.SameText(original)))
            return "changed on disk since it was read";
        if (original.HasNul())
            return "it holds a NUL byte, so the library did not read it whole and keeps it as it is";
        std::string folder = std::filesystem::path(File()).parent_path().string();
        if (folder.empty()) folder = ".";
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) return std::strerror(ENOENT);
#ifndef _WIN32
        struct stat st;
        if (::stat(File().c_str(), &st) != 0) {
            // To be created: the folder must exist and take new files.
            if (::access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
        } else {
            if (::access(File().c_str(), W_OK) != 0) return std::strerror(errno);
            if ((st.st_mode & 0222) == 0) return std::string(std::strerror(EACCES)) + " (the file is read-only)";
        }
        // Write as many bytes beside the file to hear what the system says.
        std::string probe = File() + ".velt-probe-XXXXXX";
        std::vector<char> name(probe.begin(), probe.end());
        name.push_back('\0');
        int fd = ::mkstemp(name.data());
        if (fd < 0) {
            if (errno != EACCES && errno != EROFS) return std::strerror(errno);
        } else {
            int err = 0;
            const std::vector<char> zeros(1 << 16, '\0');
            uint64_t done = 0;
            while (err == 0 && done < size) {
                const std::size_t piece =
                    static_cast<std::size_t>(std::min<uint64_t>(zeros.size(), size - done));
                ssize_t n = ::write(fd, zeros.data(), piece);
                if (n < 0 && errno != EINTR) err = errno;
                if (n > 0) done += static_cast<uint64_t>(n);
            }
            if (err == 0 && ::fsync(fd) != 0) err = errno;
            if (::close(fd) != 0 && err == 0) err = errno;
            ::unlink(name.data());
            if (err != 0) return std::strerror(err);
        }
#else
        (void)size;
#endif
        return "the library did not write it";
    }

    int Sections() {
        int rc = Count(1);
        if (rc == OK) rc = CheckPath(false);
        if (rc != OK) return rc;
        veltplg::Document doc = Open();
        bool ok = true;
        for (const veltplg::SectionEntry &s : doc.Sections()) ok = ok && WriteLine(s.name);
        return Printed(ok);
    }

    int Keys() {
        int rc = Count(2);
        if (rc != OK) return rc;
        if (m_args.byKeyIndex) return Usage("'keys' takes no --key-index");
        int32_t sec = 0;
        if (m_args.byIndex && (rc = Index(1, sec, "section index")) != OK) return rc;
        if ((rc = CheckPath(false)) != OK) return rc;
        veltplg::Document doc = Open();
        std::vector<int32_t> sections;
        if (m_args.byIndex) {
            if (sec >= 0 && sec < doc.SectionCount()) sections.push_back(sec);
        } else {
            sections = Matching(doc, Arg(1));
        }
        if (sections.empty()) {
            if (m_args.byIndex) return NotFound("no section index " + Arg(1));
            if (!Trimmed(Arg(1)).empty()) return NotFound("no section '" + Arg(1) + "'");
        }
        bool ok = true;
        if (!m_args.byIndex && Trimmed(Arg(1)).empty())
            for (const Entry &e : LeadingEntries(doc)) ok = ok && WriteLine(e.key);
        for (int32_t s : sections)
            for (const veltplg::KeyEntry &k : doc.Keys(s)) ok = ok && WriteLine(k.name);
        return Printed(ok);
    }

    int List() {
        const std::string &format = m_args.format;
        if (!format.empty() && format != "lines" && format != "sh" && format != "json" && format != "null")
            return Usage("unknown --format '" + format + "' (lines, sh, json or null)");
        int rc = Count(1);
        if (rc == OK) rc = CheckPath(false);
        if (rc != OK) return rc;
        veltplg::Document doc = Open();

        std::vector<std::pair<std::string, std::vector<Entry>>> sections;
        std::vector<Entry> leading = LeadingEntries(doc);
        if (!leading.empty()) sections.emplace_back("", std::move(leading));
        for (const veltplg::SectionEntry &s : doc.Sections()) sections.emplace_back(s.name, SectionEntries(doc, s));

        std::string out;
        if (format == "sh") return ListSh(sections);
        if (format == "json") {
            out = "[";
            for (std::size_t i = 0; i < sections.size(); ++i) {
                out += i == 0 ? "\n" : ",\n";
                out += "  {\"section\": " + JsonString(sections[i].first) + ", \"keys\": [";
                const auto &entries = sections[i].second;
                for (std::size_t k = 0; k < entries.size(); ++k) {
                    out += k == 0 ? "" : ", ";
                    out += "[" + JsonString(entries[k].key) + ", " + JsonString(entries[k].value) + "]";
                }
                out += "]}";
            }
            out += sections.empty() ? "]\n" : "\n]\n";
        } else {
            for (const auto &section : sections) {
                for (const Entry &e : section.second) {
                    if (format == "null") {
                        out += e.section + "\n" + e.key + "\n" + e.value;
                        out += '\0';
                    } else {
                        out += e.section + "." + e.key + "=" + e.value + "\n";
                    }
                }
            }
        }
        return Printed(WriteOut(out));
    }

    // NAME='value' lines for eval; nothing at all when two keys would set
    // the same variable, of which eval would keep only the last.
    int ListSh(const std::vector<std::pair<std::string, std::vector<Entry>>> &sections) {
        const std::string prefix = m_args.prefix.value_or("INI_");
        std::unordered_map<std::string, const Entry *> named;
        std::string out;
        for (const auto &section : sections) {
            for (const Entry &e : section.second) {
                const std::string name = ShName(prefix, e.section, e.key);
                const auto [at, added] = named.emplace(name, &e);
                if (!added) {
                    const Entry &first = *at->second;
                    Message(File() + ": section '" + first.section + "' key '" + first.key + "' and section '" +
                            e.section + "' key '" + e.key + "' would both set " + name +
                            "; nothing printed (--format=json or null lists every key)");
                    return NAME_CLASH;
                }
                out += name + "=" + ShQuote(e.value) + "\n";
            }
        }
        return Printed(WriteOut(out));
    }

    int Dump() {
        int rc = Count(1);
        if (rc == OK) rc = CheckPath(false);
        if (rc != OK) return rc;
        veltplg::Document doc = Open();
        return Printed(WriteOut(doc.Render()));
    }

    int Check() {
        int rc = Count(1);
        if (rc == OK) rc = CheckPath(false);
        if (rc != OK) return rc;
        if (!FromStdin() && !ReadFileBytes(File(), m_original)) {
            Message(File() + ": " + std::strerror(errno));
            return NO_FILE;
        }
        veltplg::Document doc = Open();
        const Rendered text(m_lib, doc);
        const std::vector<std::string_view> a = velt::cli::SplitLines(m_original),
                                            b = velt::cli::SplitLines(text.Text());
        const ExactClasses ids(a, b);
        const std::vector<Edit> edits =
            velt::cli::EditsFrom(velt::cli::CommonLines(ids.a, ids.b), a.size(), b.size());
        std::size_t changed = 0, endsOnly = 0;
        bool differs = false;
        for (const Edit &e : edits) {
            differs = differs || e.op != Op::SAME;
            if (e.op != Op::DEL) continue;
            ++changed;
            // An LF line that comes back as the same line with CR LF.
            const std::string_view line = a[e.a];
            if (!line.empty() && line.back() == '\n' && (line.size() < 2 || line[line.size() - 2] != '\r')) {
                std::string crlf(line.substr(0, line.size() - 1));
                crlf += "\r\n";
                const uint64_t id = ids.Find(crlf);
                endsOnly += id != 0 && ids.inB[id];
            }
        }
        if (!differs) return Printed(true);
        const bool written = velt::cli::UnifiedDiff(File(), a, b, edits,
                                                    [](const std::string &hunk) { return WriteOut(hunk); });
        if (Printed(written) != OK) return WRITE_FAILED;
        std::string note = File() + ": a save would rewrite " + std::to_string(changed) + " of " +
                           std::to_string(a.size()) + " lines";
        if (endsOnly > 0) note += " (" + std::to_string(endsOnly) + " only from LF to CR LF)";
        Note(note);
        return NOT_FOUND;
    }

    const veltplg::Library &m_lib;
    const Args &m_args;
    std::string m_original;  // check, and set -: the bytes of the file (or stdin) as read
    std::unique_ptr<TempFile> m_stdin;
    bool m_changedBeforeRead = false;  // set: the file changed between the load and velt's read
};

// Reads one "--" option (argv[i], already spelled long) into args; may take
// the next argument. An exit code when the command line ends here.
std::optional<int> TakeOption(const std::string &a, int argc, char **argv, int &i, Args &args,
                              std::string &plugin) {
    if (a == "--help") {
        std::fputs(USAGE_TEXT, stdout);
        return std::fflush(stdout) == 0 ? OK : WRITE_FAILED;
    }
    if (a == "--version") {
        std::fputs("velt " VELT_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? OK : WRITE_FAILED;
    }
    if (a == "--plugin") {
        if (i + 1 >= argc) return Usage("--plugin needs a PATH");
        plugin = argv[++i];
    } else if (a == "--wait" || a.compare(0, 7, "--wait=") == 0) {
        if (a == "--wait" && i + 1 >= argc) return Usage("--wait needs a number of SECONDS");
        const std::string text = a == "--wait" ? argv[++i] : a.substr(7);
        char *end = nullptr;
        errno = 0;
        const double seconds = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < 0)
            return Usage("--wait needs a number of SECONDS, not '" + text + "'");
        args.wait = seconds;
        args.waitGiven = true;
    } else if (a == "--index") {
        args.byIndex = true;
    } else if (a == "--key-index") {
        args.byKeyIndex = true;
    } else if (a == "--all") {
        args.all = true;
    } else if (a == "--existing") {
        args.existing = true;
    } else if (a == "--strict") {
        args.strict = true;
    } else if (a == "--raw") {
        args.raw = true;
    } else if (a == "--quiet") {
        g_quiet = true;
    } else if (a == "--format") {
        if (i + 1 >= argc) return Usage("--format needs a FORMAT");
        args.format = argv[++i];
    } else if (a.compare(0, 9, "--format=") == 0) {
        args.format = a.substr(9);
    } else if (a == "--prefix") {
        if (i + 1 >= argc) return Usage("--prefix needs a PREFIX");
        args.prefix = argv[++i];
    } else if (a.compare(0, 9, "--prefix=") == 0) {
        args.prefix = a.substr(9);
    } else {
        return Usage("unknown option '" + a + "'");
    }
    return std::nullopt;
}

// The command line into args and the plug-in's path; an exit code when it
// ends the run (help, version, or a usage error).
std::optional<int> ParseCommandLine(int argc, char **argv, Args &args, std::string &plugin) {
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!optionsDone && (a == "-h" || a == "-q")) a = a == "-h" ? "--help" : "--quiet";
        if (!optionsDone && a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (std::optional<int> exit = TakeOption(a, argc, argv, i, args, plugin)) return exit;
        } else if (!optionsDone && a == "--") {
            optionsDone = true;
        } else if (args.command.empty()) {
            args.command = a;
        } else {
            args.operands.push_back(a);
        }
    }
    return std::nullopt;
}

// A usage error when the command is unknown or an option is not its own.
std::optional<int> CheckCommand(const Args &args) {
    if (args.command.empty()) return Usage("no command given");
    static const char *const COMMANDS[] = {"get", "set", "sections", "keys", "list", "dump", "check", "diff"};
    bool known = false;
    for (const char *c : COMMANDS) known = known || args.command == c;
    if (!known) return Usage("unknown command '" + args.command + "'");
    if (args.waitGiven && args.command != "set") return Usage("--wait is an option of set");
    const std::string &cmd = args.command;
    if ((args.byIndex || args.byKeyIndex) && cmd != "get" && cmd != "set" && cmd != "keys")
        return Usage("'" + cmd + "' takes no index options");
    if (args.all && cmd != "get") return Usage("--all is an option of get");
    if ((args.existing || args.strict || args.raw) && cmd != "set")
        return Usage("--existing, --strict and --raw are options of set");
    if (!args.format.empty() && cmd != "list") return Usage("--format is an option of list");
    if (args.prefix && args.format != "sh") return Usage("--prefix is an option of list --format=sh");
    if (args.prefix && !IsShIdentifier(*args.prefix))
        return Usage("--prefix '" + *args.prefix + "' is not a shell name (a letter or _, then letters, digits, _)");
    return std::nullopt;
}

// The plug-in named by --plugin, or the one installed beside velt; a
// message when there is none.
std::optional<veltplg::Library> LoadPlugin(const std::string &plugin) {
    std::optional<veltplg::Library> lib;
    try {
        std::string error;
        if (plugin.empty())
            lib = LoadDefault(error);
        else
            lib.emplace(plugin);
        if (!lib) Message(error);
    } catch (const veltplg::Error &e) {
        Message(e.what());
    }
    return lib;
}

int Main(int argc, char **argv) {
    Args args;
    std::string plugin;
    if (std::optional<int> exit = ParseCommandLine(argc, argv, args, plugin)) return *exit;
    if (std::optional<int> exit = CheckCommand(args)) return *exit;

    // Texts are in the process's code page: take the user's.
    std::setlocale(LC_CTYPE, "");
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif

    std::optional<veltplg::Library> lib = LoadPlugin(plugin);
    if (!lib) return NO_PLUGIN;
    return Velt(*lib, args).Run();
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception &e) {
        Message(std::string("failed: ") + e.what());
    } catch (...) {
        Message("failed");
    }
    return WRITE_FAILED;
}
