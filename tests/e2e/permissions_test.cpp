// Permissions as another user sees them: each case runs as "nobody" (as
// root, in a child process that has given root up), so that a denied read
// or write is really denied; what root keeps of a file another user owns;
// and where root's new file goes when that user changes its folder.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"
#include "support/Unprivileged.h"

namespace velt::test {
namespace {

namespace fs = std::filesystem;

TEST(Permissions, UnreadableFileUntouched) {
    Plugin plugin;
    TempDir dir;
    GiveAway(dir.Path());
    std::string path = dir.File("a.ini");
    std::string result = RunUnprivileged([&]() -> std::string {
        WriteBytes(path, "[s]\r\nk=old\r\n");
        if (::chmod(path.c_str(), 0200) != 0) return "chmod failed";
        if (::access(path.c_str(), R_OK) == 0) return "";  // cannot be denied
        VELTHANDLE doc = plugin->Create(path.c_str());
        if (doc == nullptr) return "Create gave null";
        CHECK_EQ_OR_SAY(plugin->GetSectionCount(doc), 0);
        plugin->WriteString(doc, "s", "k", "new");
        plugin->Release(doc, 1);
        ::chmod(path.c_str(), 0600);
        CHECK_EQ_OR_SAY(ReadBytes(path), "[s]\r\nk=old\r\n");
        CHECK_EQ_OR_SAY(Listing(dir.Path()).size(), 1u);
        return "";
    });
    EXPECT_EQ(result, "");
}

// A read-only file stays as it is, as an open for writing would leave it,
// although its folder would allow a rename over it.
TEST(Permissions, ReadOnlyFileUntouched) {
    Plugin plugin;
    TempDir dir;
    GiveAway(dir.Path());
    std::string path = dir.File("a.ini");
    std::string result = RunUnprivileged([&]() -> std::string {
        WriteBytes(path, "[s]\r\nk=old\r\n");
        if (::chmod(path.c_str(), 0444) != 0) return "chmod failed";
        EditAndSave(plugin, path);
        CHECK_EQ_OR_SAY(ReadBytes(path), "[s]\r\nk=old\r\n");
        CHECK_EQ_OR_SAY(Listing(dir.Path()).size(), 1u);
        return "";
    });
    EXPECT_EQ(result, "");
}

// The folder takes no new file, so the file is written in place.
TEST(Permissions, LockedFolderWrittenInPlace) {
    Plugin plugin;
    TempDir dir;
    fs::create_directory(dir.Path() / "locked");
    GiveAway(dir.Path() / "locked");
    std::string path = dir.File("locked/a.ini");
    std::string result = RunUnprivileged([&]() -> std::string {
        WriteBytes(path, "[s]\r\nk=old\r\n");
        if (::chmod((dir.Path() / "locked").c_str(), 0555) != 0) return "chmod failed";
        EditAndSave(plugin, path);
        ::chmod((dir.Path() / "locked").c_str(), 0755);
        CHECK_EQ_OR_SAY(ReadBytes(path), "[s]\r\nk=new\r\n");
        CHECK_EQ_OR_SAY(Listing(dir.Path() / "locked"), std::vector<std::string>{"a.ini"});
        // A file that does not exist cannot be made there: nothing appears.
        ::chmod((dir.Path() / "locked").c_str(), 0555);
        EditAndSave(plugin, dir.File("locked/new.ini"));
        ::chmod((dir.Path() / "locked").c_str(), 0755);
        CHECK_EQ_OR_SAY(Listing(dir.Path() / "locked"), std::vector<std::string>{"a.ini"});
        return "";
    });
    EXPECT_EQ(result, "");
}

// A file of another owner, writable by the user: a new file could not carry
// that owner, so it is written in place and keeps its owner.
TEST(Permissions, ForeignOwnerWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner";
    Plugin plugin;
    TempDir dir;
    GiveAway(dir.Path());
    std::string path = dir.File("a.ini");
    WriteBytes(path, "[s]\r\nk=old\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    std::string result = RunUnprivileged([&]() -> std::string {
        EditAndSave(plugin, path);
        CHECK_EQ_OR_SAY(ReadBytes(path), "[s]\r\nk=new\r\n");
        CHECK_EQ_OR_SAY(Listing(dir.Path()).size(), 1u);
        return "";
    });
    EXPECT_EQ(result, "");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

// Root replaces a file of another user and gives the new file that owner.
TEST(Permissions, OwnerKeptByRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file another owner";
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, "[s]\r\nk=old\r\n");
    ASSERT_EQ(::chown(path.c_str(), NobodyUid(), NobodyGid()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    EditAndSave(plugin, path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, NobodyUid());
    EXPECT_EQ(st.st_gid, NobodyGid());
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadBytes(path), "[s]\r\nk=new\r\n");
}

// --- Root creates a new file in another user's folder; between Create and -
// --- the save, that user (setpriv) changes the folder. The save never -----
// --- creates the file in a folder the user could not write. ----------------
struct FolderChange {
    const char *name;
    const char *shell;  // run as nobody in the test's folder
    const char *lands;  // where the file is then ("" for nowhere)
};

void PrintTo(const FolderChange &c, std::ostream *os) { *os << c.name; }

class NewFileFolderTest : public ::testing::TestWithParam<FolderChange> {};

TEST_P(NewFileFolderTest, NeverInAFolderTheUserCannotWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a file for another user";
    const FolderChange &c = GetParam();
    Plugin plugin;
    TempDir dir;
    fs::create_directories(dir.Path() / "user" / "conf");
    GiveAway(dir.Path() / "user");
    GiveAway(dir.Path() / "user" / "conf");
    fs::create_directory(dir.Path() / "rootonly");
    ASSERT_EQ(::chmod((dir.Path() / "rootonly").c_str(), 0700), 0);
    Doc doc(plugin, dir.File("user/conf/new.ini"));
    ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
    const std::string user = "cd '" + dir.Path().string() +
                             "' && setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c '" + c.shell + "'";
    ASSERT_EQ(std::system(user.c_str()), 0) << c.shell;
    doc.Release(1);
    EXPECT_EQ(Listing(dir.Path() / "rootonly"), std::vector<std::string>{});
    if (*c.lands != '\0') {
        EXPECT_EQ(ReadBytes(dir.File(c.lands)), "[s]\r\nk=new\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Permissions, NewFileFolderTest,
    ::testing::Values(
        // The folder held since Create takes it, wherever it went.
        FolderChange{"FolderSwappedForLink", "mv user/conf user/conf.old && ln -s ../rootonly user/conf",
                     "user/conf.old/new.ini"},
        FolderChange{"FolderSwappedForLinkToFolderAbove", "mv user/conf user/conf.old && ln -s .. user/conf",
                     "user/conf.old/new.ini"},
        // A link put where nothing had the name is not followed.
        FolderChange{"LinkPlantedAtName", "ln -s ../../rootonly/new.ini user/conf/new.ini", ""},
        // A folder removed takes no file.
        FolderChange{"FolderRemoved", "rmdir user/conf && ln -s ../rootonly user/conf", ""}),
    [](const ::testing::TestParamInfo<FolderChange> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace velt::test
#endif  // !_WIN32
