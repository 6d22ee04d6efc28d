// What a save keeps of the file it replaces: its other names (hard links),
// its permission bits, the symbolic links that lead to it, a mount over its
// name, and a read-only file left as it is.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

namespace fs = std::filesystem;

// A file with two names keeps both: it is written in place.
TEST(SafeSave, HardLinkWrittenInPlace) {
    Plugin plugin;
    TempDir dir;
    std::string a = dir.File("a.ini"), b = dir.File("b.ini");
    WriteBytes(a, "[s]\r\nk=old\r\n; a long comment that the new text is shorter than\r\n");
    fs::create_hard_link(a, b);
    {
        Doc doc(plugin, a);
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ReadBytes(b), "[s]\r\nk=new\r\n; a long comment that the new text is shorter than\r\n");
#ifndef _WIN32
    EXPECT_EQ(fs::hard_link_count(a), 2u);  // the Windows C runtime always reports one
#endif
    WriteBytes(a, "[s]\r\nk=1234567890\r\n");
    {
        Doc doc(plugin, a);
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ReadBytes(b), "[s]\r\nk=new\r\n");  // cut to the shorter text
#ifndef _WIN32
    EXPECT_EQ(fs::hard_link_count(b), 2u);
#endif
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"a.ini", "b.ini"}));
}

#ifdef _WIN32
// A read-only file stays as it is, as an open for writing would leave it.
TEST(SafeSave, ReadOnlyFileUntouched) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, "[s]\r\nk=old\r\n");
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        Doc doc(plugin, path);
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ReadBytes(path), "[s]\r\nk=old\r\n");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"a.ini"});
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}
#endif

#ifndef _WIN32

TEST(SafeSave, KeepsPermissionBits) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, "[s]\r\nk=old\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), "[s]\r\nk=new\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"a.ini"});
}

// A symbolic link is written through: its file gets the text, the link
// stays a link, relative or absolute, and a dangling link creates its file.
TEST(SafeSave, SymlinkWrittenThrough) {
    Plugin plugin;
    TempDir dir;
    fs::create_directory(dir.Path() / "real");
    WriteBytes(dir.File("real/a.ini"), "[s]\r\nk=old\r\n");
    fs::create_symlink("real/a.ini", dir.Path() / "rel.ini");
    fs::create_symlink(dir.Path() / "rel.ini", dir.Path() / "abs.ini");
    EditAndSave(plugin, dir.File("abs.ini"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "abs.ini"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "rel.ini"));
    EXPECT_EQ(ReadBytes(dir.File("real/a.ini")), "[s]\r\nk=new\r\n");
    EXPECT_EQ(Listing(dir.Path() / "real"), std::vector<std::string>{"a.ini"});

    fs::create_symlink("real/b.ini", dir.Path() / "dangling.ini");
    EditAndSave(plugin, dir.File("dangling.ini"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "dangling.ini"));
    EXPECT_EQ(ReadBytes(dir.File("real/b.ini")), "[s]\r\nk=new\r\n");
}

// --- A file no rename can replace: one bind-mounted over its name. ---------
TEST(SafeSave, BindMountedFileWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to bind-mount";
    Plugin plugin;
    TempDir dir;
    const std::string source = dir.File("source.ini"), path = dir.File("a.ini");
    WriteBytes(source, OLD_TEXT);
    WriteBytes(path, "");
    if (::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), NEW_TEXT);
    ::umount(path.c_str());
    EXPECT_EQ(ReadBytes(source), NEW_TEXT);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"a.ini", "source.ini"}));
}

// --- Root and a file nobody may write. -------------------------------------
TEST(SafeSave, NoWriteBitsUntouchedEvenForRoot) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, OLD_TEXT);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), OLD_TEXT);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"a.ini"});
}

#endif  // !_WIN32

}  // namespace
}  // namespace velt::test
