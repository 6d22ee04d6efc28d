// Permissions as another user sees them: each case runs as "nobody" (as
// root, in a child process that has given root up), so that a denied read
// or write is really denied; and what root keeps of a file another user
// owns.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace velt::test
#endif  // !_WIN32
