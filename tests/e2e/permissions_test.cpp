// Permissions as another user sees them: each case runs as "nobody" (as
// root, in a child process that has given root up), so that a denied read
// or write is really denied; what root keeps of a file another user owns;
// set-ID bits and capabilities through a save; and where root's new file
// goes when that user changes its folder.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"
#include "support/TracedSave.h"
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

// --- Set-ID bits and capabilities, which the kernel takes from a file that -
// --- is written, are the file's again after a save: by its owner (setpriv) -
// --- and by root, on both routes. ------------------------------------------
struct SpecialBits {
    const char *name;
    bool byOwner;   // saved by nobody, who owns it; else by root
    bool hardLink;  // the in-place route
    mode_t mode;
    const char *caps;  // given with setcap, or null
};

void PrintTo(const SpecialBits &c, std::ostream *os) { *os << c.name; }

class SpecialBitsTest : public ::testing::TestWithParam<SpecialBits> {};

std::string Capability(const std::string &path) {
    char value[64];
    const ssize_t n = ::getxattr(path.c_str(), "security.capability", value, sizeof value);
    return n < 0 ? std::string("<none>") : std::string(value, static_cast<std::size_t>(n));
}

TEST_P(SpecialBitsTest, KeptBySave) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user and set capabilities";
    const SpecialBits &c = GetParam();
    Plugin plugin;
    TempDir dir;
    GiveAway(dir.Path());
    const std::string path = dir.File("a.ini");
    WriteBytes(path, OLD_TEXT);
    ASSERT_EQ(::chown(path.c_str(), NobodyUid(), NobodyGid()), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.caps != nullptr &&
        std::system(("setcap " + std::string(c.caps) + " '" + path + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "setcap cannot set capabilities here";
    const std::string caps = Capability(path);
    if (c.hardLink) fs::create_hard_link(path, dir.File("b.ini"));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_EQ(before.st_mode & 07777, c.mode);  // nothing took them yet
    if (c.byOwner) {
        if (!SaveHostRuns()) GTEST_SKIP() << "the save host cannot run here";
        const std::string save = "setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                                 std::string(VELTPLG_SAVE_HOST) + " '" + Plugin::DefaultPath() + "' '" +
                                 path + "' s k new";
        ASSERT_EQ(std::system(save.c_str()), 0);
    } else {
        EditAndSave(plugin, path);
    }
    EXPECT_EQ(ReadBytes(path), NEW_TEXT);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, NobodyUid());
    EXPECT_EQ(after.st_gid, NobodyGid());
    EXPECT_EQ(Capability(path), caps);
    EXPECT_EQ(after.st_ino == before.st_ino, c.hardLink);
}

INSTANTIATE_TEST_SUITE_P(
    Permissions, SpecialBitsTest,
    ::testing::Values(SpecialBits{"SetUidByOwner", true, false, 04644, nullptr},
                      SpecialBits{"SetGidByOwner", true, false, 02674, nullptr},
                      SpecialBits{"SetUidByOwnerInPlace", true, true, 04644, nullptr},
                      SpecialBits{"SetGidByOwnerInPlace", true, true, 02674, nullptr},
                      SpecialBits{"CapabilityByRoot", false, false, 0755, "cap_net_raw+ep"},
                      SpecialBits{"CapabilityByRootInPlace", false, true, 0755, "cap_net_raw+ep"},
                      SpecialBits{"SetUidAndCapabilityByRoot", false, false, 04755, "cap_net_raw+ep"}),
    [](const ::testing::TestParamInfo<SpecialBits> &i) { return std::string(i.param.name); });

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
                             "' && setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c '" + c.shell +
                             "'";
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
