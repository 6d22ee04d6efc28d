// The C++ wrapper as an installed host uses it: VeltPlg.hpp from the
// installed include folder, the installed plug-in. Each check prints one
// line on failure; the exit code is the number of failures.
// Usage: wrapper PLUGIN WORK_DIR
#include <VeltPlg.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives one loaded plug-in through the wrapper in a sequence of scoped blocks inside main. Most
// blocks write wrapper.ini afresh, open it, and compare what the document answers or what the disk
// holds afterwards. A failed Check is counted here and the run goes on, while an exception that
// reaches main's outer catch skips the remaining blocks and counts as one failure.
int g_failures = 0;

void Check(bool ok, const std::string &what) {
    if (ok) return;
    std::cerr << "FAILED: " << what << "\n";
    ++g_failures;
}

// Binary mode keeps the line ends as given. A file that cannot be opened throws, so later checks
// do not run against a stale one.
void Write(const std::string &path, const std::string &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A missing file reads as an empty string, so the comparison fails instead of throwing.
std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The quotes tell an empty value ('') from a key that was not found.
std::string Show(const std::optional<std::string> &v) { return v ? "'" + *v + "'" : "nullopt"; }

// The lines end in LF while saved text uses CRLF, so a file still equal to SAMPLE has not been
// rewritten. Port appears twice to tell lookup by name from lookup by index.
const std::string SAMPLE =
    "top=0\n"
    "[Net]\n"
    "Host = example.org ; main\n"
    "Port=8080\n"
    "Port=8081\n"
    "[Users]\n"
    "admin=Ada\n";

}  // namespace

int main(int argc, char **argv) {
    // 100 is above the number of checks, so a usage error cannot be taken for a failure count.
    if (argc != 3) return 100;
    const std::string plugin = argv[1], work = argv[2];
    try {
        // Loading: a missing library is an Error, not a crash.
        bool threw = false;
        try {
            veltplg::Library missing(work + "/no-such-plugin.so");
        } catch (const veltplg::Error &) {
            threw = true;
        }
        Check(threw, "a missing plug-in throws veltplg::Error");

        veltplg::Library lib(plugin);
        // The null test comes first because the pointer is called right after it; the addresses
        // are compared, not the contents.
        Check(lib.GetInterfaceFn() != nullptr && &lib.Api() == lib.GetInterfaceFn()(),
              "the table is the one GetInterface gives");

        const std::string path = work + "/wrapper.ini";
        const std::string big(100000, 'x');
        Write(path, SAMPLE + "[Big]\nv=" + big + "\n");
        {
            veltplg::Document doc = lib.Open(path);
            // section | key | expected (nullopt: not found)
            struct Row {
                const char *section, *key;
                std::optional<std::string> want;
            };
            // The first of two equal keys wins (8080, not 8081), names match in either case, and
            // "" reaches the keys before the first header. The space before the comment stays in
            // Host's value, and admin is not found through Net although Users has it.
            const Row reads[] = {
                {"Net", "Port", "8080"},        {"net", "PORT", "8080"},
                {"Net", "Host", "example.org "}, {"", "top", "0"},
                {"Net", "admin", std::nullopt}, {"Nowhere", "Port", std::nullopt},
                {"Big", "v", big},
            };
            for (const Row &r : reads) {
                auto got = doc.Get(r.section, r.key);
                // The cut to 40 characters keeps a failure on the 100000-byte value readable.
                Check(got == r.want, std::string("Get(") + r.section + ", " + r.key + ") gave " +
                                         Show(got).substr(0, 40));
            }
            // Section indexes skip the unnamed lines at the top, so 0 is Net; its items are Host
            // (0), Port=8080 (1) and Port=8081 (2).
            Check(doc.GetAt(0, 2) == std::string("8081"), "GetAt(0, 2)");
            Check(doc.GetExact(0, "port") == std::nullopt, "GetExact is case-sensitive");
            // The section is matched in either case, and the pair is joined without the spaces the
            // file has around "=".
            Check(doc.GetPairAt("net", 0) == std::string("Host=example.org "), "GetPairAt");
            Check(doc.FindSection("Users") == 1 && !doc.FindSection("users"), "FindSection");

            // Ranges, with a section added in this session.
            Check(doc.Set("Cache", "Size", "64"), "Set adds a section");
            std::vector<std::string> names;
            for (const veltplg::SectionEntry &s : doc.Sections()) names.push_back(s.name);
            // Named sections come in file order with the new one last; the unnamed one holding top
            // is left out.
            Check(names == std::vector<std::string>{"Net", "Users", "Big", "Cache"}, "Sections()");
            std::vector<std::string> keys;
            for (const veltplg::KeyEntry &k : doc.Keys(0)) keys.push_back(k.name);
            Check(keys == std::vector<std::string>{"Host", "Port", "Port"}, "Keys(0) keeps duplicates");
            Check(doc.Keys(9).empty(), "Keys of no section is empty");
            Check(doc.Render().find("[Cache]\r\nSize=64\r\n") != std::string::npos, "Render");

            // Move-only: the moved-from Document is empty, the other lives on.
            veltplg::Document moved = std::move(doc);
            // The unsaved Size=64 must travel with the move.
            Check(!doc && moved && moved.Get("cache", "size") == std::string("64"), "move");

            threw = false;
            try {
                // The explicit length is needed: built from the bare literal, the string would end
                // at the NUL and be just "a".
                moved.Set("Net", std::string("a\0b", 3), "v");
            } catch (const std::invalid_argument &) {
                threw = true;
            }
            Check(threw, "a NUL byte in a key throws std::invalid_argument");
        }
        // The block above has ended, so the document and its unsaved Cache section are already
        // released when the file is read.
        Check(Read(path) == SAMPLE + "[Big]\nv=" + big + "\n", "a Document dropped without Save leaves the file");

        Write(path, SAMPLE);
        {
            veltplg::Document doc = lib.Open(path);
            doc.Set("Net", "Port", "81");
            // Rendered before Save, because Save empties the document.
            const std::string text = doc.Render();
            Check(doc.Save(), "Save reports a written file");
            Check(!doc, "Save ends the document");
            Check(Read(path) == text, "the saved file is the rendered text");
            Check(!doc.Save(), "a second Save writes nothing");
        }
        {
            veltplg::Document doc = lib.Open(work + "/no/such/folder/x.ini");
            doc.Set("s", "k", "v");
            // Opening under a missing folder still gives an editable document; the failure shows
            // only here.
            Check(!doc.Save(), "Save into a missing folder reports false");
        }
        {
            // A file changed by another program since the load is not overwritten.
            Write(path, SAMPLE);
            veltplg::Document doc = lib.Open(path);
            doc.Set("Net", "Port", "82");
            // This must come after Open, so that the document holds the older state of the file.
            Write(path, SAMPLE + "late=1\n");
            Check(!doc.Save(), "Save over a file changed since the load reports false");
            Check(Read(path) == SAMPLE + "late=1\n", "the changed file is kept");
        }
        {
            // A relative path, then a change of working folder: the Save lands
            // in the file that was read and is checked there, not beside the
            // new working folder (where a file of the same name waits).
            const std::string elsewhere = work + "/elsewhere";
            ::mkdir(elsewhere.c_str(), 0755);
            Write(path, SAMPLE);
            Write(elsewhere + "/wrapper.ini", SAMPLE);
            char cwd[4096];
            // The old folder is read before chdir so that the block can return to it. WORK_DIR
            // must be absolute: path is compared with Path() and read again from another folder.
            Check(::getcwd(cwd, sizeof cwd) != nullptr && ::chdir(work.c_str()) == 0,
                  "chdir to the work folder");
            veltplg::Document doc = lib.Open("wrapper.ini");
            Check(doc.Path() == path, "Path() is absolute: " + doc.Path());
            Check(::chdir(elsewhere.c_str()) == 0, "chdir elsewhere");
            doc.Set("Net", "Port", "83");
            Check(doc.Save(), "Save after a change of working folder reports the written file");
            Check(Read(path).find("Port=83\r\n") != std::string::npos, "the file read is the file saved");
            Check(Read(elsewhere + "/wrapper.ini") == SAMPLE, "the file of the same name elsewhere is left");
            Check(::chdir(cwd) == 0, "chdir back");
        }
        {
            // The loader's messages routed as the header's comment shows: into
            // the host's file, and nothing on stderr.
            Write(path, "[s]\nno equals\nk=v\n# note\n");
            std::FILE *log = std::tmpfile(), *err = std::tmpfile();
            Check(log != nullptr && err != nullptr, "tmpfile");
            // Text still buffered must leave before descriptor 2 is redirected, or it would land
            // in the temporary file and fail the check for silence.
            std::fflush(stderr);
            int saved = ::dup(2);
            ::dup2(fileno(err), 2);
            ::setenv("VELTPLG_MESSAGE_FD", std::to_string(fileno(log)).c_str(), 1);
            {
                // Opened and released while the redirection and the variable are both in force;
                // they are undone before any check prints.
                veltplg::Document doc = lib.Open(path);
            }
            ::unsetenv("VELTPLG_MESSAGE_FD");
            ::dup2(saved, 2);
            ::close(saved);
            // The messages were written through the descriptors, which leaves the shared offset at
            // the end, hence the rewind. Closing deletes a tmpfile, so each can be read only once.
            auto all = [](std::FILE *f) {
                std::string text;
                std::rewind(f);
                for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
                std::fclose(f);
                return text;
            };
            const std::string lines = all(log), stderrText = all(err);
            // Of the four lines, "no equals" and "# note" are reported, with zero-based indexes 1
            // and 3. The newline count rules out a third message.
            Check(lines.find(" i = 1 count = 4\n") != std::string::npos &&
                      lines.find(" i = 3 count = 4\n") != std::string::npos &&
                      std::count(lines.begin(), lines.end(), '\n') == 2,
                  "the two messages in the host's file: " + lines);
            Check(stderrText.empty(), "nothing on stderr: " + stderrText);
        }
        {
            // Move assignment releases the document it replaces, unsaved.
            Write(path, SAMPLE);
            veltplg::Document a = lib.Open(path), b = lib.Open(path);
            a.Set("Net", "Port", "1");
            a = std::move(b);
            // Reading 8080 shows that a now holds b's document, and the unchanged file shows that
            // the edit to Port=1 was dropped.
            Check(Read(path) == SAMPLE && a.Get("Net", "Port") == std::string("8080"), "move assignment");
        }
    } catch (const std::exception &e) {
        std::cerr << "FAILED: unexpected exception: " << e.what() << "\n";
        ++g_failures;
    }
    if (g_failures == 0) std::cout << "wrapper: all checks passed\n";
    return g_failures;
}
