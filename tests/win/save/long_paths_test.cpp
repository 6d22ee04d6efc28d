// Paths past MAX_PATH load and save, however the host spells them; device
// names are still neither read nor written.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"
#include "win/save/WinFiles.h"

namespace velt::test {
namespace {

// A folder in the temporary folder whose file a.ini has a path of at least
// 330 characters; removed with everything in it.
class DeepFolder {
public:
    DeepFolder() {
        m_root = m_base.Path().string();
        m_folder = m_root;
        for (char c = 'a'; m_folder.size() + 6 < 330; ++c) {
            m_folder += "\\" + std::string(60, c);
            CreateDirectoryW(Long(m_folder).c_str(), nullptr);
        }
    }
    ~DeepFolder() { RemoveTree(Long(m_root + "\\a" + std::string(59, 'a'))); }
    DeepFolder(const DeepFolder &) = delete;
    DeepFolder &operator=(const DeepFolder &) = delete;

    const std::string &Folder() const { return m_folder; }
    std::string File() const { return m_folder + "\\a.ini"; }

private:
    TempDir m_base;
    std::string m_root, m_folder;
};

struct Spelling {
    const char *name;
    bool exists;  // a.ini is there at Create
    std::function<std::string(const DeepFolder &)> path;
};

void PrintTo(const Spelling &s, std::ostream *os) { *os << s.name; }

class LongPathTest : public ::testing::TestWithParam<Spelling> {};

TEST_P(LongPathTest, LoadsAndSaves) {
    const Spelling &c = GetParam();
    Plugin plugin;
    DeepFolder deep;
    ASSERT_GE(deep.File().size(), 330u);
    const std::wstring file = Long(deep.File());
    if (c.exists) {
        ASSERT_TRUE(WriteWide(file, OLD_TEXT));
    }
    {
        Doc doc(plugin, c.path(deep));
        char buf[8] = {};
        EXPECT_EQ(plugin->GetString(doc, "s", "k", buf, sizeof buf), c.exists ? 1 : 0);
        EXPECT_STREQ(buf, c.exists ? "old" : "");
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ReadWide(file), NEW_TEXT);
    EXPECT_EQ(ListWide(Long(deep.Folder())), std::vector<std::string>{"a.ini"});
}

std::string Slashed(std::string s) {
    for (char &ch : s)
        if (ch == '\\') ch = '/';
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    SafeSave, LongPathTest,
    ::testing::Values(
        Spelling{"Plain", true, [](const DeepFolder &d) { return d.File(); }},
        Spelling{"Prefixed", true, [](const DeepFolder &d) { return "\\\\?\\" + d.File(); }},
        Spelling{"ForwardSlashes", true, [](const DeepFolder &d) { return Slashed(d.File()); }},
        Spelling{"DotSegments", true, [](const DeepFolder &d) { return d.Folder() + "\\.\\zz\\..\\a.ini"; }},
        Spelling{"NewFile", false, [](const DeepFolder &d) { return d.File(); }},
        Spelling{"NewFilePrefixed", false, [](const DeepFolder &d) { return "\\\\?\\" + d.File(); }}),
    [](const ::testing::TestParamInfo<Spelling> &i) { return std::string(i.param.name); });

// A device name is no file: nothing is read from it, and a save neither
// writes to it nor makes a file of that name.
TEST(SafeSave, DeviceNamesNeitherReadNorWritten) {
    Plugin plugin;
    TempDir dir;
    const std::string names[] = {"NUL", "\\\\.\\NUL", dir.File("NUL")};
    for (const std::string &name : names) {
        Doc doc(plugin, name);
        EXPECT_EQ(plugin->GetSectionCount(doc), 0) << name;
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ListWide(Long(dir.Path().string())), std::vector<std::string>{});
}

}  // namespace
}  // namespace velt::test
