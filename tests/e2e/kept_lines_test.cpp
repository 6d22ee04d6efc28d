// Header lines with text around their brackets, empty-named headers and
// dropped lines: what every slot sees of them is what the reading rules
// give, a save writes them back as they were read, and the saved file opens
// into the same document again.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

using Probe = std::pair<const char *, const char *>;  // GetString(section, key)

// The document as the slots show it. With the snapshot, every section index
// gives its name and FindSectionIndex of that name; without it (a document
// that edits changed) only what the index views and lookups give.
std::vector<std::string> SlotView(const PluginInterface &api, VELTHANDLE h, const std::vector<Probe> &probes,
                                  bool withSnapshot = true) {
    std::vector<std::string> view;
    const int32_t count = api.GetSectionCount(h);
    view.push_back("sections " + std::to_string(count));
    for (int32_t i = 0; i < count; ++i) {
        std::string line = "[" + std::to_string(i) + "]";
        if (withSnapshot) {
            char name[VELTPLG_NAME_BUFFER_SIZE] = {};
            int64_t r = api.GetSectionName(h, i, name);
            line += r == 0 ? " " + std::string(name) + " find=" + std::to_string(api.FindSectionIndex(h, name))
                           : " #" + std::to_string(r);
        }
        const int32_t keys = api.GetKeyCount(h, i);
        line += " keys=" + std::to_string(keys);
        view.push_back(line);
        for (int32_t j = 0; j < keys; ++j) {
            char key[VELTPLG_NAME_BUFFER_SIZE] = {}, value[512] = {};
            api.GetKeyName(h, i, j, key);
            api.GetValueByIndex(h, i, j, value, sizeof value);
            view.push_back("  " + std::string(key) + "=" + value);
        }
    }
    for (const auto &[sec, key] : probes) {
        char value[512] = {};
        int32_t r = api.GetString(h, sec, key, value, sizeof value);
        view.push_back(std::string("get ") + sec + "/" + key + (r == 1 ? " = " + std::string(value) : " none"));
    }
    return view;
}

struct KeptCase {
    const char *name;
    std::string file;
    std::vector<Probe> probes;
    std::vector<std::string> view;                 // of the file as loaded
    std::function<void(const PluginInterface &, VELTHANDLE)> edit;
    std::string saved;                             // after the edits and Release with save
};
void PrintTo(const KeptCase &c, std::ostream *os) { *os << c.name; }

class KeptLinesTest : public ::testing::TestWithParam<KeptCase> {};

// The lines as a save writes them: the same text with CR LF line ends.
std::string CrLf(const std::string &lf) {
    std::string out;
    for (char ch : lf) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

TEST_P(KeptLinesTest, SlotsSaveAndReopen) {
    const KeptCase &c = GetParam();
    Plugin plugin;
    const PluginInterface &api = plugin.Api();
    TempDir dir;
    const std::string path = dir.File("a.ini"), copy = dir.File("b.ini");
    WriteBytes(path, c.file);
    WriteBytes(copy, c.file);

    // Loaded and saved unchanged: the file comes back with every line, and
    // opens into the same view again.
    {
        Doc doc(plugin, copy);
        EXPECT_EQ(SlotView(api, doc, c.probes), c.view);
        EXPECT_EQ(doc.Text(), CrLf(c.file));
        doc.Release(1);
        EXPECT_EQ(ReadBytes(copy), CrLf(c.file));
        Doc again(plugin, copy);
        EXPECT_EQ(SlotView(api, again, c.probes), c.view);
        EXPECT_EQ(again.Text(), CrLf(c.file));
    }

    // Edited around the kept lines: the saved bytes, and a reopened file that
    // the slots see as they saw the edited document.
    Doc doc(plugin, path);
    c.edit(api, doc);
    const std::vector<std::string> edited = SlotView(api, doc, c.probes, false);
    doc.Release(1);
    EXPECT_EQ(ReadBytes(path), c.saved);
    Doc again(plugin, path);
    EXPECT_EQ(SlotView(api, again, c.probes, false), edited);
    EXPECT_EQ(again.Text(), c.saved);
}

const std::string DESKTOP_ENTRY = "[Desktop Entry]\nName=Vim\nName[ca]=Vim\nName[de]=Vim\nGenericName[de]=Texteditor\n"
                             "Exec=vim %F\n";
const std::string TOX_INI = "[testenv]\ncommands={envbindir}/unit2 discover []\ndeps = x[test]\npytest==7.0\n"
                         "[flake8]\nmax-line-length=100\n";

INSTANTIATE_TEST_SUITE_P(
    Kept, KeptLinesTest,
    ::testing::Values(
        // Each "Name[xx]=" line reads as the header of section xx.
        KeptCase{"TextAroundBrackets", DESKTOP_ENTRY, {{"Desktop Entry", "Name"}, {"ca", "Name"}, {"de", "Exec"}},
                 {"sections 4", "[0] Desktop Entry find=0 keys=1", "  Name=Vim", "[1] ca find=1 keys=0",
                  "[2] de find=2 keys=0", "[3] de find=2 keys=1", "  Exec=vim %F", "get Desktop Entry/Name = Vim",
                  "get ca/Name none", "get de/Exec = vim %F"},
                 [](const PluginInterface &api, VELTHANDLE h) {
                     api.WriteString(h, "Desktop Entry", "Icon", "gvim");
                     api.WriteString(h, "de", "Exec", "gvim -f %F");  // found in the second "de"
                     api.WriteString(h, "ca", "Comment", "Editor");
                 },
                 "[Desktop Entry]\r\nName=Vim\r\nIcon=gvim\r\nName[ca]=Vim\r\nComment=Editor\r\nName[de]=Vim\r\n"
                 "GenericName[de]=Texteditor\r\nExec=gvim -f %F\r\n"},
        // "[]" inside a value: an empty-named section, without an index, that
        // holds the lines up to the next header.
        KeptCase{"EmptyNameInsideValue", TOX_INI, {{"testenv", "commands"}, {"", "pytest"}, {"test", "pytest"}},
                 {"sections 3", "[0] testenv find=0 keys=0", "[1] test find=1 keys=1", "  pytest==7.0",
                  "[2] flake8 find=2 keys=1", "  max-line-length=100", "get testenv/commands none",
                  "get /pytest none", "get test/pytest = =7.0"},
                 [](const PluginInterface &api, VELTHANDLE h) {
                     api.WriteString(h, "testenv", "x", "1");
                     api.WriteString(h, "flake8", "exclude", ".tox");
                     api.WriteString(h, "new", "k", "v");
                 },
                 "[testenv]\r\nx=1\r\ncommands={envbindir}/unit2 discover []\r\ndeps = x[test]\r\npytest==7.0\r\n"
                 "[flake8]\r\nmax-line-length=100\r\nexclude=.tox\r\n[new]\r\nk=v\r\n"},
        KeptCase{"EmptyNameInLeadingSection", "a=1\nx=y[]\nb=2\n", {{"", "a"}, {"", "b"}, {"", "x"}},
                 {"sections 0", "get /a = 1", "get /b = 2", "get /x none"},
                 [](const PluginInterface &api, VELTHANDLE h) {
                     api.WriteString(h, "", "c", "3");  // the first section named "": the leading one
                     api.WriteString(h, "", "b", "4");  // found behind the "[]" line
                 },
                 "a=1\r\nc=3\r\nx=y[]\r\nb=4\r\n"},
        // "k=v[" is never found, counted or indexed, and stays in its place.
        KeptCase{"DroppedLine", "[s]\nk=v[\na=1\n  [open\n", {{"s", "k"}, {"s", "a"}},
                 {"sections 1", "[0] s find=0 keys=1", "  a=1", "get s/k none", "get s/a = 1"},
                 [](const PluginInterface &api, VELTHANDLE h) {
                     api.SetValue(h, 0, "b", "2");      // behind the last key/value item
                     api.WriteString(h, "s", "k", "x");  // not the dropped line: a new key at the end
                     api.SetValueByIndex(h, 0, 0, "9");
                 },
                 "[s]\r\nk=v[\r\na=9\r\nb=2\r\n  [open\r\nk=x\r\n"},
        KeptCase{"ByteOrderMarkHeader", "\xEF\xBB\xBF[s]\nk=1\n", {{"s", "k"}},
                 {"sections 1", "[0] s find=0 keys=1", "  k=1", "get s/k = 1"},
                 [](const PluginInterface &api, VELTHANDLE h) { api.WriteString(h, "t", "k", "2"); },
                 "\xEF\xBB\xBF[s]\r\nk=1\r\n[t]\r\nk=2\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Real files from the system's packages (desktop entries, whose
// --- "Name[de]=" lines read as headers, and the .ini and .cfg files under
// --- /usr/share and /etc): a save loses no line, keeps every line with a
// --- "[" as it was, and the saved file opens into the same document and
// --- saves to the same bytes again. ---
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(KeptLines, SystemFilesLoseNoLine) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/usr/share/applications", ec))
        if (e.path().extension() == ".desktop" && files.size() < 200) files.push_back(e.path());
#ifndef _WIN32
    // (Not under Wine: its walk through /usr/share alone takes seconds.)
    const std::size_t perRoot = 200;
    for (const char *root : {"/usr/share", "/etc"}) {
        std::size_t found = 0;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator() && found < perRoot; it.increment(ec)) {
            const fs::path &p = it->path();
            if ((p.extension() == ".ini" || p.extension() == ".cfg") && it->is_regular_file(ec) &&
                it->file_size(ec) < (1u << 20)) {
                files.push_back(p);
                ++found;
            }
        }
    }
#endif
    if (files.empty()) GTEST_SKIP() << "no desktop entries, .ini or .cfg files here";
#ifndef _WIN32
    // Their "#" lines have no "=": the loader reports each on stderr.
    struct Quiet {
        int saved = ::dup(2);
        Quiet() {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::close(null);
        }
        ~Quiet() {
            ::dup2(saved, 2);
            ::close(saved);
        }
    } quiet;
#endif
    Plugin plugin;
    const PluginInterface &api = plugin.Api();
    TempDir dir;
    for (const fs::path &file : files) {
        const std::string original = ReadBytes(file.string());
        if (original.find('\0') != std::string::npos || original.find('\r') != std::string::npos) continue;
        const std::string path = dir.File("copy.ini");
        WriteBytes(path, original);
        std::vector<Probe> probes;
        std::vector<std::string> before;
        {
            Doc doc(plugin, path);
            before = SlotView(api, doc, probes);
            doc.Release(1);
        }
        const std::string saved = ReadBytes(path);
        const std::vector<std::string> in = Lines(original), out = Lines(saved);
        ASSERT_EQ(out.size(), in.size()) << file;
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (in[i].find('[') != std::string::npos) {
                ASSERT_EQ(out[i], in[i]) << file << " line " << i + 1;
            }
        }
        Doc again(plugin, path);
        EXPECT_EQ(SlotView(api, again, probes), before) << file;
        EXPECT_EQ(again.Text(), saved) << file;
    }
}

}  // namespace
}  // namespace velt::test
