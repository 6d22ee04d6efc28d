// velt: reads and edits INI files from the command line through the VeltPlg
// plug-in. It loads the library at run time and uses nothing but the table
// that GetInterface returns, like any other host.
//
// stdout carries only data (values, names, rendered text), so the output can
// be piped; every message of velt goes to stderr, one line each.
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "VeltPlg.h"

#ifndef VELT_VERSION
// Must stay a string literal, also when the build sets it: --version pastes it between "velt " and
// the line end at compile time.
#define VELT_VERSION "0.0.0"
#endif
// The plug-in's folder relative to the folder of velt in an installed tree.
#ifndef VELT_REL_LIBDIR
#define VELT_REL_LIBDIR "../lib"
#endif

namespace {

// Exit codes; the same table is in --help and the README.
enum Exit : int {
    // Inside the program 0 also means "go on": Count, Index and CheckPath return it when nothing
    // is wrong, and the commands pass any other value straight out as the exit code.
    kOk = 0,
    kNotFound = 1,     // no such section, key or index
    kUsage = 2,        // bad command line
    kNoFile = 3,       // the file is missing, unreadable or too large
    kNoPlugin = 4,     // the plug-in cannot be loaded
    // Also returned when the library refuses to store a value and when an exception reaches main.
    kWriteFailed = 5,  // the file could not be written (or rendered)
};

// Kept by hand: a new command, option or exit code has to be added here as well as in Main,
// Velt::Run and the Exit enum.
const char kUsageText[] =
    "usage: velt [--plugin PATH] COMMAND FILE [ARGS...]\n"
    "\n"
    "Reads and edits an INI file through the VeltPlg plug-in.\n"
    "\n"
    "commands:\n"
    "  get FILE SECTION KEY          print the value (section and key ignore case)\n"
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
    "  keys FILE SECTION             print the keys of SECTION (exact case)\n"
    "  keys --index FILE N           print the keys of section index N\n"
    "  list FILE                     print every key as section.key=value; keys\n"
    "                                before the first section have an empty section\n"
    "  dump FILE                     print the text the library renders, byte for byte\n"
    "\n"
    "Section index N and key index M count from 0 over named sections and over\n"
    "keys of one section. \"--\" ends the options (for a VALUE that begins with --).\n"
    "\n"
    "options:\n"
    "  --plugin PATH   load this plug-in instead of the one installed with velt\n"
    "  --help          print this help\n"
    "  --version       print the version\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  no such section, key or index\n"
    "  2  usage error\n"
    "  3  the file is missing, unreadable or too large\n"
    "  4  the plug-in cannot be loaded\n"
    "  5  the file (or stdout) could not be written\n";

// The line is put together first and written in one call, so the text and its line end are not
// separate writes.
void Message(const std::string &text) {
    std::string line = "velt: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Returns kUsage so that a caller can report the mistake and leave in one statement.
int Usage(const std::string &text) {
    Message(text);
    std::fputs("Try 'velt --help'.\n", stderr);
    return kUsage;
}

bool WriteOut(const char *data, std::size_t size) {
    return size == 0 || std::fwrite(data, 1, size, stdout) == size;
}

// The true result only means stdio took the bytes. They may still sit in its buffer, so a command
// ends with Printed, which flushes and finds late errors.
bool WriteLine(const std::string &text) {
    return WriteOut(text.data(), text.size()) && std::fputc('\n', stdout) != EOF;
}

// --- The plug-in -----------------------------------------------------------

class Library {
public:
    Library() = default;
    // Not copyable because the object owns the library handle, and two owners would unload it
    // twice.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    // Also cleans up after a Load that failed late: m_lib is already set when GetInterface is
    // missing or returns null. After the unload the table's functions are gone, so every Document
    // must have been released before this runs.
    ~Library() {
#ifdef _WIN32
        if (m_lib != nullptr) FreeLibrary(m_lib);
#else
        if (m_lib != nullptr) dlclose(m_lib);
#endif
    }

    // Loads path and takes its table; on failure error says why.
    bool Load(const std::string &path, std::string &error) {
#ifdef _WIN32
        // m_lib is stored before anything else is checked, which leaves the unloading to the
        // destructor on every later failure. Load is meant to be called once per object, since a
        // second call would overwrite the handle.
        m_lib = LoadLibraryA(path.c_str());
        if (m_lib == nullptr) {
            error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        auto get = reinterpret_cast<PFN_GetInterface>(
            reinterpret_cast<void *>(GetProcAddress(m_lib, "GetInterface")));
#else
        // RTLD_NOW resolves all the functions the library needs right here, so one that is missing
        // fails the load with a message instead of stopping velt in the middle of a command.
        // RTLD_LOCAL keeps its symbols from serving libraries loaded later.
        m_lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_lib == nullptr) {
            // dlerror may return null, and building a std::string from null is undefined, hence
            // the fallback to the path.
            const char *why = dlerror();
            error = "cannot load " + (why != nullptr ? std::string(why) : path);
            return false;
        }
        auto get = reinterpret_cast<PFN_GetInterface>(dlsym(m_lib, "GetInterface"));
#endif
        if (get == nullptr) {
            error = path + " has no GetInterface";
            return false;
        }
        m_api = get();
        if (m_api == nullptr) {
            error = path + ": GetInterface gave no table";
            return false;
        }
        return true;
    }

    // Valid only after Load returned true; before that m_api is null and this would dereference
    // it.
    const PluginInterface &Api() const { return *m_api; }

private:
#ifdef _WIN32
    HMODULE m_lib = nullptr;
#else
    void *m_lib = nullptr;
#endif
    const PluginInterface *m_api = nullptr;
};

#ifndef _WIN32
// The folder of the running executable, with its trailing slash.
std::string ExeDir() {
    // readlink neither ends the text with a zero nor reports that it cut it. A result that fills
    // the buffer may therefore be cut, so only n below the size is accepted: 4095 bytes in 4096
    // are taken, 4096 bytes lead to another try with 8192.
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        // An empty result means the folder is unknown; LoadDefault then tries no candidate and
        // reports an error.
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<std::size_t>(n));
            std::size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        }
        buf.resize(buf.size() * 2);
    }
}

// stat follows symbolic links, so a link to a regular file counts as a file, while a folder of
// that name does not.
bool IsFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
#endif

// The plug-in beside velt (a build tree), else the installed one.
bool LoadDefault(Library &lib, std::string &error) {
#ifdef _WIN32
    // The loader looks in the executable's folder first.
    return lib.Load("VeltPlg.dll", error);
#else
    // With velt in /opt/velt/bin/ and the default VELT_REL_LIBDIR, the candidates are
    // /opt/velt/bin/libVeltPlg.so and then /opt/velt/bin/../lib/libVeltPlg.so.
    std::string dir = ExeDir();
    std::string candidates[] = {dir + "libVeltPlg.so", dir + VELT_REL_LIBDIR "/libVeltPlg.so"};
    for (const std::string &path : candidates) {
        // The first file that exists decides. If it does not load, its error is returned and the
        // second candidate is not tried, so a broken build is not hidden by an installed copy.
        if (!dir.empty() && IsFile(path)) return lib.Load(path, error);
    }
    error = "cannot find libVeltPlg.so beside velt or in " + dir + VELT_REL_LIBDIR +
            " (use --plugin PATH)";
    return false;
#endif
}

// Gives back memory that SaveToBuffer handed over. The call has to match the allocator on the
// library's side: the process heap on Windows, malloc elsewhere. Using delete here would be
// undefined.
void FreeHostBuffer(char *p) {
#ifdef _WIN32
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
#else
    std::free(p);
#endif
}

// Lets unique_ptr free through FreeHostBuffer, so Render gives the buffer back on each way out,
// also when copying the text throws.
struct BufferFree {
    void operator()(char *p) const { FreeHostBuffer(p); }
};
using HostBuffer = std::unique_ptr<char, BufferFree>;

// A document, released at the end of its scope; Release(true) saves.
class Document {
public:
    // Keeps a reference to the table, not a copy, so the Library behind it must outlive the
    // document.
    Document(const PluginInterface &api, const std::string &path)
        : m_api(api), m_handle(api.Create(path.c_str())) {}
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    // Leaving a scope early never saves: a command that returns with an error after changing the
    // document drops the change and leaves the file alone.
    ~Document() { Release(false); }

    explicit operator bool() const { return m_handle != nullptr; }
    VELTHANDLE Handle() const { return m_handle; }
    // Clearing the handle makes a second call do nothing. That is what lets Set save with
    // Release(true) and still run the destructor's Release(false) afterwards. The handle must not
    // be used for anything else after this.
    void Release(bool save) {
        if (m_handle != nullptr) m_api.Release(m_handle, save ? 1 : 0);
        m_handle = nullptr;
    }

    // The rendered text; false only when the library could not render it.
    bool Render(std::string &text) const {
        // The text is copied by its reported length, not up to the first zero byte, so Set can
        // compare it with the file byte for byte.
        uint32_t len = 0;
        HostBuffer buf(m_api.SaveToBuffer(m_handle, &len));
        if (buf == nullptr) return false;
        text.assign(buf.get(), len);
        return true;
    }

private:
    const PluginInterface &m_api;
    VELTHANDLE m_handle;
};

// Reads a value through one of the slots that take a buffer length. Values
// are kept whole by the library but cut to fit the buffer, so the buffer
// grows until the text ends well short of its end (a cut at a character
// boundary leaves at most a few bytes free).
template <typename Read>
bool ReadText(Read read, std::string &out) {
    // The callable gets a buffer and its size and returns false when there is no such value. A
    // value of 5000 bytes is cut to just under 4096 on the first round, fails the test below, and
    // is read whole into 8192 bytes on the second.
    std::vector<char> buf(4096);
    for (;;) {
        if (!read(buf.data(), static_cast<uint32_t>(buf.size()))) return false;
        std::size_t len = std::strlen(buf.data());
        // Eight bytes are the margin for a cut at a character boundary. In 4096 bytes a text of
        // 4087 is accepted (4095 < 4096), while one of 4088 is read again even if it was whole.
        // The second test ends the growth at 2^31, before the size could overflow the uint32_t
        // passed to read.
        if (len + 8 < buf.size() || buf.size() >= (std::size_t{1} << 31)) {
            out.assign(buf.data(), len);
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

// --- Files -------------------------------------------------------------------

enum class FileState { kReadable, kMissing, kUnreadable };

// Create gives an empty document for a file it cannot read, so velt looks
// first: a read of such a file must fail loudly, and a save must never
// replace a file that could not be loaded.
FileState CheckFile(const std::string &path, std::string &why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return errno == ENOENT ? FileState::kMissing : FileState::kUnreadable;
    }
    if ((st.st_mode & S_IFMT) == S_IFDIR) {
        why = "is a folder";
        return FileState::kUnreadable;
    }
    // Opening the file is the real test of read access; the mode bits from stat would not tell
    // whether this process may read it.
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = std::strerror(errno);
        return FileState::kUnreadable;
    }
    // A failed seek or ftell gives -1 and is refused together with sizes above INT32_MAX, so a
    // size that is unknown is treated like one that is too large.
    bool sized = std::fseek(f, 0, SEEK_END) == 0;
    long size = sized ? std::ftell(f) : -1;
    std::fclose(f);
    if (size < 0 || size > INT32_MAX) {
        why = "too large, or its size cannot be read";
        return FileState::kUnreadable;
    }
    return FileState::kReadable;
}

bool ReadFileBytes(const std::string &path, std::string &out) {
    // Binary mode matters on Windows, where text mode would turn "\r\n" into "\n" and make Set's
    // comparison with the rendered text fail.
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells a complete
    // read from one that broke off.
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// --- Command line ------------------------------------------------------------

struct Args {
    std::string command;
    bool byIndex = false;     // SECTION is a section index
    bool byKeyIndex = false;  // KEY is a key index
    // FILE comes first, then the command's own arguments in the order typed. Options are not in
    // here, wherever they stood on the command line.
    std::vector<std::string> operands;
};

bool ParseIndex(const std::string &text, int32_t &out) {
    // Needed because strtoll reads "" as 0 and leaves end on the closing zero, which would pass
    // the test below as index 0.
    if (text.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for one of its own.
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number that fits int32_t: "3x" stops at the x and 4294967296 fits
    // long long but not int32_t, so both are refused. "-1" passes, since whether an index exists
    // is settled later against the document.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Texts with a line break would not read back as the same line.
bool HasLineBreak(const std::string &text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Runs one command. Each command checks the number of operands, parses indexes, looks at the file
// and only then opens a document, so a usage error is reported as such even when the file is
// missing too. The table and the arguments are held by reference and must outlive the object.
class Velt {
public:
    Velt(const PluginInterface &api, const Args &args) : m_api(api), m_args(args) {}

    // Dump is the fallback, which is right only because Main has already refused names outside its
    // kCommands. A new command needs an entry there and a line here.
    int Run() {
        const std::string &cmd = m_args.command;
        if (cmd == "get") return Get();
        if (cmd == "set") return Set();
        if (cmd == "sections") return Sections();
        if (cmd == "keys") return Keys();
        if (cmd == "list") return List();
        return Dump();
    }

private:
    // Neither this nor Arg checks bounds: Count must have succeeded first.
    const std::string &File() const { return m_args.operands[0]; }
    const char *Arg(std::size_t i) const { return m_args.operands[i].c_str(); }

    int Count(std::size_t operands) {
        if (m_args.operands.size() == operands) return kOk;
        return Usage("'" + m_args.command + "' takes " + std::to_string(operands) +
                     " arguments here, not " + std::to_string(m_args.operands.size()));
    }

    // Looks at the file before the library is involved.
    int CheckPath(bool allowMissing) {
        std::string why;
        FileState state = CheckFile(File(), why);
        if (state == FileState::kMissing && allowMissing) return kOk;
        if (state != FileState::kReadable) {
            Message(File() + ": " + why);
            return kNoFile;
        }
        return kOk;
    }

    // operand is a position in the operands, where 0 is FILE; what goes into the error message.
    int Index(std::size_t operand, int32_t &out, const char *what) {
        if (ParseIndex(m_args.operands[operand], out)) return kOk;
        return Usage(std::string("not a ") + what + ": '" + m_args.operands[operand] + "'");
    }

    bool Open(std::unique_ptr<Document> &doc) {
        doc.reset(new Document(m_api, File()));
        if (*doc) return true;
        Message(File() + ": the library could not open a document");
        return false;
    }

    int NotFound(const std::string &what) {
        Message(File() + ": " + what);
        return kNotFound;
    }

    // The last step of each command that prints. A full disk or closed pipe may show only when the
    // buffer is flushed, so without the fflush here velt could exit with 0 after losing output.
    int Printed(bool ok) {
        if (ok && std::fflush(stdout) == 0) return kOk;
        Message("cannot write to stdout");
        return kWriteFailed;
    }

    int Get() {
        int rc = Count(3);
        if (rc != kOk) return rc;
        // An index that was not asked for stays 0 and is not used, because the branches below
        // choose the call by the same two flags.
        int32_t sec = 0, key = 0;
        if (m_args.byIndex && (rc = Index(1, sec, "section index")) != kOk) return rc;
        if (m_args.byKeyIndex && (rc = Index(2, key, "key index")) != kOk) return rc;
        if ((rc = CheckPath(false)) != kOk) return rc;
        std::unique_ptr<Document> doc;
        if (!Open(doc)) return kNoFile;
        VELTHANDLE h = doc->Handle();
        const PluginInterface &api = m_api;
        const char *secName = Arg(1);
        const char *keyName = Arg(2);
        std::string value;
        bool found;
        if (m_args.byIndex && m_args.byKeyIndex) {
            found = ReadText([&](char *b, uint32_t n) { return api.GetValueByIndex(h, sec, key, b, n) != 0; }, value);
        } else if (m_args.byIndex) {
            found = ReadText([&](char *b, uint32_t n) { return api.GetValue(h, sec, keyName, b, n) != 0; }, value);
        } else if (m_args.byKeyIndex) {
            found = ReadText([&](char *b, uint32_t n) { return api.GetKeyValueByIndex(h, secName, key, b, n) != 0; }, value);
        } else {
            found = ReadText([&](char *b, uint32_t n) { return api.GetString(h, secName, keyName, b, n) != 0; }, value);
        }
        if (!found)
            return NotFound("no key '" + m_args.operands[2] + "' in section '" + m_args.operands[1] + "'");
        return Printed(WriteLine(value));
    }

    int Set() {
        int rc = Count(4);
        if (rc != kOk) return rc;
        // Starts behind FILE, which is not written into the document. The message counts from 1,
        // so a line break in VALUE, operand 3, is reported as argument 4.
        for (std::size_t i = 1; i < 4; ++i) {
            if (HasLineBreak(m_args.operands[i]))
                return Usage("argument " + std::to_string(i + 1) + " holds a line break");
        }
        int32_t sec = 0, key = 0;
        if (m_args.byIndex && (rc = Index(1, sec, "section index")) != kOk) return rc;
        if (m_args.byKeyIndex && (rc = Index(2, key, "key index")) != kOk) return rc;
        // Without this, 'set --key-index f s 2 v' would reach WriteString below and store v under
        // a key named "2".
        if (m_args.byKeyIndex && !m_args.byIndex)
            return Usage("'set --key-index' needs --index as well");
        // Only set accepts a missing file. One that exists but cannot be read still stops here,
        // before an empty document could be saved over it.
        if ((rc = CheckPath(true)) != kOk) return rc;

        std::unique_ptr<Document> doc;
        if (!Open(doc)) return kNoFile;
        VELTHANDLE h = doc->Handle();
        if (m_args.byIndex && m_args.byKeyIndex) {
            // Returning here drops the document unsaved, so a wrong index does not touch the file.
            if (m_api.SetValueByIndex(h, sec, key, Arg(3)) == 0)
                return NotFound("no key index " + std::to_string(key) + " in section index " +
                                std::to_string(sec));
        } else if (m_args.byIndex) {
            // 0 means inserted as well as not found: read the key back to tell.
            m_api.SetValue(h, sec, Arg(2), Arg(3));
            // One byte is enough, since only the return value matters and the text is thrown away.
            char probe[1];
            if (m_api.GetValue(h, sec, Arg(2), probe, sizeof probe) == 0)
                return NotFound("section index " + std::to_string(sec) +
                                " names no section with keys to set beside");
        } else if (m_api.WriteString(h, Arg(1), Arg(2), Arg(3)) == 0) {
            Message(File() + ": the library could not store the value");
            return kWriteFailed;
        }

        // The save reports nothing, so compare the file with what it should hold.
        std::string expected, written;
        // Has to come before the release, which ends the handle. What is rendered here, with the
        // new value in it, is what the file must hold afterwards.
        if (!doc->Render(expected)) {
            Message(File() + ": the library could not render the document");
            return kWriteFailed;
        }
        // The file is written during this call, so reading it back makes sense only after it.
        doc->Release(true);
        if (!ReadFileBytes(File(), written) || written != expected) {
            Message(File() + ": not saved: it could not be written, or the library would not "
                             "replace it (a file it did not read whole)");
            return kWriteFailed;
        }
        return kOk;
    }

    // The names as the library lists them for a freshly loaded file.
    bool SectionNames(VELTHANDLE h, std::vector<std::string> &names) {
        int32_t count = m_api.GetSectionCount(h);
        for (int32_t i = 0; i < count; ++i) {
            char name[VELTPLG_NAME_BUFFER_SIZE];
            // The name calls return 0 for success, the opposite of GetValue and GetString. The
            // loop stops at a failure instead of skipping the name, which keeps names[i] the name
            // of section index i, as List needs.
            if (m_api.GetSectionName(h, i, name) != 0) return false;
            names.emplace_back(name);
        }
        return true;
    }

    int Sections() {
        int rc = Count(1);
        if (rc == kOk) rc = CheckPath(false);
        if (rc != kOk) return rc;
        std::unique_ptr<Document> doc;
        if (!Open(doc)) return kNoFile;
        std::vector<std::string> names;
        SectionNames(doc->Handle(), names);
        bool ok = true;
        // After the first failed write ok stays false and the remaining names are not written;
        // Printed then reports it once.
        for (const std::string &name : names) ok = ok && WriteLine(name);
        return Printed(ok);
    }

    int Keys() {
        int rc = Count(2);
        if (rc != kOk) return rc;
        if (m_args.byKeyIndex) return Usage("'keys' takes no --key-index");
        int32_t sec = 0;
        if (m_args.byIndex && (rc = Index(1, sec, "section index")) != kOk) return rc;
        if ((rc = CheckPath(false)) != kOk) return rc;
        std::unique_ptr<Document> doc;
        if (!Open(doc)) return kNoFile;
        VELTHANDLE h = doc->Handle();
        // A name that is not found has to come back as a negative index; the range check below
        // then handles it together with an index typed by the user that is negative or too high.
        if (!m_args.byIndex) sec = m_api.FindSectionIndex(h, Arg(1));
        if (sec < 0 || sec >= m_api.GetSectionCount(h))
            return NotFound("no section '" + m_args.operands[1] + "'");
        bool ok = true;
        int32_t count = m_api.GetKeyCount(h, sec);
        for (int32_t k = 0; k < count; ++k) {
            char name[VELTPLG_NAME_BUFFER_SIZE];
            if (m_api.GetKeyName(h, sec, k, name) == 0) ok = ok && WriteLine(name);
        }
        return Printed(ok);
    }

    int List() {
        int rc = Count(1);
        if (rc == kOk) rc = CheckPath(false);
        if (rc != kOk) return rc;
        std::unique_ptr<Document> doc;
        if (!Open(doc)) return kNoFile;
        VELTHANDLE h = doc->Handle();
        const PluginInterface &api = m_api;
        bool ok = true;

        // Keys before the first header: the unnamed leading section has no
        // section index, but its name "" reaches it through the name lookup.
        std::string pair;
        // This section has no index to ask a key count for, so the loop runs until the library
        // finds no key k. The pair arrives as "key=value", so a=1 before the first header prints
        // as ".a=1", with the empty section name in front of the dot.
        for (int32_t k = 0; ok; ++k) {
            if (!ReadText([&](char *b, uint32_t n) { return api.GetKeyValueByIndex(h, "", k, b, n) != 0; }, pair))
                break;
            ok = WriteLine("." + pair);
        }
        std::vector<std::string> names;
        SectionNames(h, names);
        for (int32_t s = 0; ok && s < static_cast<int32_t>(names.size()); ++s) {
            int32_t count = api.GetKeyCount(h, s);
            for (int32_t k = 0; ok && k < count; ++k) {
                char key[VELTPLG_NAME_BUFFER_SIZE];
                std::string value;
                // A key whose name or value cannot be read is left out and the listing goes on;
                // only a failed write ends the loops.
                if (api.GetKeyName(h, s, k, key) != 0) continue;
                if (!ReadText([&](char *b, uint32_t n) { return api.GetValueByIndex(h, s, k, b, n) != 0; }, value))
                    continue;
                ok = WriteLine(names[static_cast<std::size_t>(s)] + "." + key + "=" + value);
            }
        }
        return Printed(ok);
    }

    int Dump() {
        int rc = Count(1);
        if (rc == kOk) rc = CheckPath(false);
        if (rc != kOk) return rc;
        std::unique_ptr<Document> doc;
        if (!Open(doc)) return kNoFile;
        std::string text;
        if (!doc->Render(text)) {
            Message(File() + ": the library could not render the document");
            return kWriteFailed;
        }
        // WriteOut instead of WriteLine, because an added line end would make the output differ
        // from the rendered text.
        return Printed(WriteOut(text.data(), text.size()));
    }

    const PluginInterface &m_api;
    const Args &m_args;
};

int Main(int argc, char **argv) {
    Args args;
    std::string plugin;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The size test leaves a bare "--" to the next branch. Options are accepted anywhere
        // before it, also behind operands, and a text with a single dash such as -5 is an ordinary
        // argument.
        if (!optionsDone && a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (a == "--help") {
                std::fputs(kUsageText, stdout);
                return std::fflush(stdout) == 0 ? kOk : kWriteFailed;
            }
            if (a == "--version") {
                std::fputs("velt " VELT_VERSION "\n", stdout);
                return std::fflush(stdout) == 0 ? kOk : kWriteFailed;
            }
            if (a == "--plugin") {
                if (i + 1 >= argc) return Usage("--plugin needs a PATH");
                // Takes the next argument whatever it looks like, and ++i keeps the loop from
                // reading it again. When the option is repeated the last PATH counts.
                plugin = argv[++i];
            } else if (a == "--index") {
                args.byIndex = true;
            } else if (a == "--key-index") {
                args.byKeyIndex = true;
            } else {
                return Usage("unknown option '" + a + "'");
            }
        } else if (!optionsDone && a == "--") {
            // Only the first "--" is swallowed: 'set f s k -- --x' stores the value --x, and a
            // second "--" would be an operand itself.
            optionsDone = true;
        } else if (args.command.empty()) {
            args.command = a;
        } else {
            args.operands.push_back(a);
        }
    }
    if (args.command.empty()) return Usage("no command given");
    static const char *const kCommands[] = {"get", "set", "sections", "keys", "list", "dump"};
    bool known = false;
    for (const char *c : kCommands) known = known || args.command == c;
    if (!known) return Usage("unknown command '" + args.command + "'");
    // keys passes here with either option, although it supports only --index; Keys refuses
    // --key-index itself.
    if ((args.byIndex || args.byKeyIndex) && args.command != "get" && args.command != "set" &&
        args.command != "keys")
        return Usage("'" + args.command + "' takes no index options");

    // Texts are in the process's code page: take the user's.
    std::setlocale(LC_CTYPE, "");
#ifdef _WIN32
    // Otherwise Windows would write each "\n" as "\r\n", and dump would no longer match the
    // rendered text byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
#endif

    // Declared before the command runs and destroyed after it, so the documents inside Run are
    // released while the library is still loaded.
    Library lib;
    std::string error;
    if (!(plugin.empty() ? LoadDefault(lib, error) : lib.Load(plugin, error))) {
        Message(error);
        return kNoPlugin;
    }
    return Velt(lib.Api(), args).Run();
}

}  // namespace

int main(int argc, char **argv) {
    // Catches what the standard library may throw, such as bad_alloc for a huge value, so that
    // velt ends with a message and exit code 5 instead of being aborted.
    try {
        return Main(argc, argv);
    } catch (const std::exception &e) {
        Message(std::string("failed: ") + e.what());
    } catch (...) {
        Message("failed");
    }
    return kWriteFailed;
}
