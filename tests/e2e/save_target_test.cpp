// Which file a save writes: only the one the document read, unchanged since,
// whatever the host, other programs or other users did in between; and what
// the save keeps of it (owner, ACLs, attributes) on every path it can take,
// crash and limits included.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "[s]\r\nk=old\r\n";
const std::string kNew = "[s]\r\nk=new\r\n";
const std::string kTheirs = "[s]\r\nk=theirs\r\n";

// A text of the same length as kOld: only the modification time tells.
const std::string kSameSize = "[s]\r\nk=OLD\r\n";

void Touch(const std::string &path, int seconds) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

// --- What happens between load and save decides whether the save writes: --
// --- a path that no longer leads to the file read, unchanged, is left alone.
struct Between {
    const char *name;
    bool existsAtLoad;
    // Runs after Create and before Release(h, 1), in folder dir, on dir/a.ini.
    std::function<void(const TempDir &dir, const std::string &path)> act;
    bool written;         // the save wrote a.ini
    std::string after;    // a.ini afterwards ("" with exists false: gone)
    bool exists = true;
};

class BetweenTest : public ::testing::TestWithParam<Between> {};

TEST_P(BetweenTest, SaveWritesOnlyTheFileRead) {
    const Between &c = GetParam();
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    if (c.existsAtLoad) WriteBytes(path, kOld);
    Doc doc(plugin, path);
    ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
    c.act(dir, path);
    doc.Release(1);
    EXPECT_EQ(fs::exists(path), c.exists);
    if (c.exists) {
        EXPECT_EQ(ReadBytes(path), c.written ? kNew : c.after);
    }
    // No temporary or backup file is left behind either way.
    for (const std::string &name : Listing(dir.Path())) {
        EXPECT_EQ(name.find("veltplg"), std::string::npos) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SaveTarget, BetweenTest,
    ::testing::Values(
        Between{"Unchanged", true, [](const TempDir &, const std::string &) {}, true, kNew},
        Between{"MissingAtLoadAndSave", false, [](const TempDir &, const std::string &) {}, true, kNew},
        // Another program wrote the file: its change is kept.
        Between{"RewrittenInPlace", true,
                [](const TempDir &, const std::string &p) { WriteBytes(p, kTheirs); }, false, kTheirs},
        // The same size, later modification time.
        Between{"SameSizeLaterTime", true,
                [](const TempDir &, const std::string &p) {
                    WriteBytes(p, kSameSize);
                    Touch(p, 2);
                },
                false, kSameSize},
        Between{"OnlyTheTimeChanged", true, [](const TempDir &, const std::string &p) { Touch(p, -5); },
                false, kOld},
        // Another file renamed over it (the usual way editors save).
        Between{"ReplacedByRename", true,
                [](const TempDir &d, const std::string &p) {
                    WriteBytes(d.File("other"), kTheirs);
                    fs::rename(d.File("other"), p);
                },
                false, kTheirs},
        // A file appeared where there was none: it is not the one read.
        Between{"AppearedSinceLoad", false,
                [](const TempDir &, const std::string &p) { WriteBytes(p, kTheirs); }, false, kTheirs},
        // A file removed since is not brought back.
        Between{"RemovedSinceLoad", true, [](const TempDir &, const std::string &p) { fs::remove(p); },
                false, "", false}),
    [](const ::testing::TestParamInfo<Between> &i) { return std::string(i.param.name); });

// A relative path names the file in the folder it was opened from, even
// when the host has changed folder before the save.
TEST(SaveTarget, RelativePathAfterChdir) {
    Plugin plugin;
    TempDir dir;
    fs::create_directory(dir.Path() / "A");
    fs::create_directory(dir.Path() / "B");
    WriteBytes(dir.File("A/app.ini"), kOld);
    WriteBytes(dir.File("B/app.ini"), kTheirs);
    const fs::path was = fs::current_path();
    fs::current_path(dir.Path() / "A");
    Doc doc(plugin, "app.ini");
    fs::current_path(dir.Path() / "B");
    ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
    doc.Release(1);
    fs::current_path(was);
    EXPECT_EQ(ReadBytes(dir.File("A/app.ini")), kNew);
    EXPECT_EQ(ReadBytes(dir.File("B/app.ini")), kTheirs);
}

// --- Null arguments: every slot gives its failure result, nothing crashes --
// --- and nothing changes. --------------------------------------------------
struct NullCall {
    const char *name;
    std::function<int64_t(const PluginInterface &, VELTHANDLE, char *buf)> call;
    int64_t result;
};

class NullArgumentTest : public ::testing::TestWithParam<NullCall> {};

TEST_P(NullArgumentTest, FailureResult) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, kOld);
    Doc doc(plugin, path);
    char buf[300];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetParam().call(plugin.Api(), doc, buf), GetParam().result);
    EXPECT_EQ(buf[0], 'x');  // no buffer was written
    EXPECT_EQ(doc.Text(), kOld);
}

using Api = const PluginInterface &;
const VELTHANDLE kNoDoc = nullptr;

INSTANTIATE_TEST_SUITE_P(
    Slots, NullArgumentTest,
    ::testing::Values(
        NullCall{"CreateNullPath", [](Api a, VELTHANDLE, char *) { return a.Create(nullptr) == nullptr ? 0 : 1; }, 0},
        NullCall{"WriteStringNullSec", [](Api a, VELTHANDLE h, char *) { return a.WriteString(h, nullptr, "k", "v"); }, 0},
        NullCall{"WriteStringNullKey", [](Api a, VELTHANDLE h, char *) { return a.WriteString(h, "s", nullptr, "v"); }, 0},
        NullCall{"WriteStringNullValue", [](Api a, VELTHANDLE h, char *) { return a.WriteString(h, "s", "k", nullptr); }, 0},
        NullCall{"WriteStringNullHandle", [](Api a, VELTHANDLE, char *) { return a.WriteString(kNoDoc, "s", "k", "v"); }, 0},
        NullCall{"GetStringNullSec", [](Api a, VELTHANDLE h, char *b) { return a.GetString(h, nullptr, "k", b, 10); }, 0},
        NullCall{"GetStringNullKey", [](Api a, VELTHANDLE h, char *b) { return a.GetString(h, "s", nullptr, b, 10); }, 0},
        NullCall{"GetStringNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetString(h, "s", "k", nullptr, 10); }, 0},
        NullCall{"GetStringNullHandle", [](Api a, VELTHANDLE, char *b) { return a.GetString(kNoDoc, "s", "k", b, 10); }, 0},
        NullCall{"WriteSectionKeyNullSec", [](Api a, VELTHANDLE h, char *) { return a.WriteSectionKey(h, nullptr, nullptr, "v"); }, 0},
        NullCall{"WriteSectionKeyNullValue", [](Api a, VELTHANDLE h, char *) { return a.WriteSectionKey(h, "s", nullptr, nullptr); }, 0},
        NullCall{"GetKeyValueByIndexNullSec", [](Api a, VELTHANDLE h, char *b) { return a.GetKeyValueByIndex(h, nullptr, 0, b, 10); }, 0},
        NullCall{"GetKeyValueByIndexNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetKeyValueByIndex(h, "s", 0, nullptr, 10); }, 0},
        NullCall{"SetValueByIndexNullValue", [](Api a, VELTHANDLE h, char *) { return a.SetValueByIndex(h, 0, 0, nullptr); }, 0},
        NullCall{"GetValueByIndexNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetValueByIndex(h, 0, 0, nullptr, 10); }, 0},
        NullCall{"FindSectionIndexNullSec", [](Api a, VELTHANDLE h, char *) { return a.FindSectionIndex(h, nullptr); }, -1},
        NullCall{"FindSectionIndexNullHandle", [](Api a, VELTHANDLE, char *) { return a.FindSectionIndex(kNoDoc, "s"); }, -1},
        NullCall{"SaveToBufferNullCount", [](Api a, VELTHANDLE h, char *) { return a.SaveToBuffer(h, nullptr) == nullptr ? 0 : 1; }, 0},
        NullCall{"SaveToBufferNullHandle",
                 [](Api a, VELTHANDLE, char *) {
                     uint32_t n = 7;
                     return a.SaveToBuffer(kNoDoc, &n) == nullptr && n == 0 ? 0 : 1;
                 },
                 0},
        NullCall{"GetSectionCountNullHandle", [](Api a, VELTHANDLE, char *) { return a.GetSectionCount(kNoDoc); }, 0},
        NullCall{"GetKeyCountNullHandle", [](Api a, VELTHANDLE, char *) { return a.GetKeyCount(kNoDoc, 0); }, 0},
        NullCall{"GetSectionNameNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetSectionName(h, 0, nullptr); }, 1111},
        NullCall{"GetSectionNameNullHandle", [](Api a, VELTHANDLE, char *b) { return a.GetSectionName(kNoDoc, 0, b); }, 1111},
        NullCall{"GetKeyNameNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetKeyName(h, 0, 0, nullptr); }, 1145},
        NullCall{"GetValueNullKey", [](Api a, VELTHANDLE h, char *b) { return a.GetValue(h, 0, nullptr, b, 10); }, 0},
        NullCall{"GetValueNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetValue(h, 0, "k", nullptr, 10); }, 0},
        NullCall{"SetValueNullKey", [](Api a, VELTHANDLE h, char *) { return a.SetValue(h, 0, nullptr, "v"); }, 0},
        NullCall{"SetValueNullValue", [](Api a, VELTHANDLE h, char *) { return a.SetValue(h, 0, "k", nullptr); }, 0},
        NullCall{"ReleaseNullHandle", [](Api a, VELTHANDLE, char *) { a.Release(kNoDoc, 1); return 0; }, 0}),
    [](const ::testing::TestParamInfo<NullCall> &i) { return std::string(i.param.name); });

#ifndef _WIN32

uid_t NobodyUid() {
    const passwd *pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

// Runs body in a child process and gives its exit status; body's result is
// the child's exit code. A child that hangs is killed after `seconds`.
int InChild(const std::function<int()> &body, int seconds = 60) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(static_cast<unsigned>(seconds));
        _exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// --- Symbolic links: followed, but a link only someone else could have ----
// --- planted in a shared folder is not, and a link swapped in is not the ---
// --- file read. ------------------------------------------------------------
class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make links of another user";
        m_shared = m_dir.Path() / "tmp";
        fs::create_directory(m_shared);
        ASSERT_EQ(::chmod(m_shared.c_str(), 01777), 0);
        fs::create_directory(m_dir.Path() / "root");
        m_victim = m_dir.File("root/secret");
        WriteBytes(m_victim, "secret=1\r\n");
        ASSERT_EQ(::chmod(m_victim.c_str(), 0600), 0);
        m_path = (m_shared / "app.ini").string();
    }
    // A link at path to the victim, owned by nobody.
    void PlantLink() {
        fs::create_symlink(m_victim, m_path);
        ASSERT_EQ(::lchown(m_path.c_str(), NobodyUid(), static_cast<gid_t>(-1)), 0);
    }
    TempDir m_dir;
    fs::path m_shared;
    std::string m_victim, m_path;
};

// The link was there at load: the file read was the victim, but a link in
// a shared folder from another user is never followed by a save.
TEST_F(SharedFolder, ForeignLinkNotFollowed) {
    Plugin plugin;
    PlantLink();
    Doc doc(plugin, m_path);
    ASSERT_EQ(plugin->WriteString(doc, "evil", "root", "yes"), 1);
    doc.Release(1);
    EXPECT_EQ(ReadBytes(m_victim), "secret=1\r\n");
    EXPECT_TRUE(fs::is_symlink(m_path));
}

// The user's own file, swapped for a link after the load.
TEST_F(SharedFolder, LinkSwappedInAfterLoad) {
    Plugin plugin;
    WriteBytes(m_path, kOld);
    ASSERT_EQ(::chown(m_path.c_str(), NobodyUid(), static_cast<gid_t>(-1)), 0);
    Doc doc(plugin, m_path);
    ASSERT_EQ(plugin->WriteString(doc, "evil", "root", "yes"), 1);
    fs::remove(m_path);
    PlantLink();
    doc.Release(1);
    EXPECT_EQ(ReadBytes(m_victim), "secret=1\r\n");
}

// A link of the process's own user in the same folder is still followed.
TEST_F(SharedFolder, OwnLinkFollowed) {
    Plugin plugin;
    WriteBytes(m_dir.File("root/mine.ini"), kOld);
    fs::create_symlink(m_dir.File("root/mine.ini"), m_path);
    EditAndSave(plugin, m_path);
    EXPECT_EQ(ReadBytes(m_dir.File("root/mine.ini")), kNew);
    EXPECT_TRUE(fs::is_symlink(m_path));
}

// --- Extended attributes and POSIX ACLs survive a save. --------------------

// The access ACL user::rw-, user:UID:r--, group::---, mask::r--, other::---
// in the kernel's xattr form (version 2, then tag, permissions and id).
std::string AclWithReader(uint32_t uid) {
    std::string acl;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        acl += static_cast<char>(tag & 0xFF);
        acl += static_cast<char>(tag >> 8);
        acl += static_cast<char>(perm & 0xFF);
        acl += static_cast<char>(perm >> 8);
        u32(id);
    };
    u32(2);
    entry(0x01, 6, 0xFFFFFFFFu);  // user::rw-
    entry(0x02, 4, uid);          // user:UID:r--
    entry(0x04, 0, 0xFFFFFFFFu);  // group::---
    entry(0x10, 4, 0xFFFFFFFFu);  // mask::r--
    entry(0x20, 0, 0xFFFFFFFFu);  // other::---
    return acl;
}

std::string Attr(const std::string &path, const char *name) {
    char buf[1024];
    ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string("<none>") : std::string(buf, static_cast<std::size_t>(n));
}

// The two ways a save can go: a rename over the file, or, for a file with a
// second name, a write in place.
struct Route {
    const char *name;
    bool hardLink;
};
const auto kRoutes = ::testing::Values(Route{"Replaced", false}, Route{"InPlace", true});
std::string RouteName(const ::testing::TestParamInfo<Route> &i) { return i.param.name; }

class AttributesTest : public ::testing::TestWithParam<Route> {};

TEST_P(AttributesTest, AclAndUserAttributesKept) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const std::string acl = AclWithReader(NobodyUid());
    if (::setxattr(path.c_str(), "user.origin", "kept", 4, 0) != 0 ||
        ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no extended attributes or ACLs here: " << std::strerror(errno);
    if (GetParam().hardLink) fs::create_hard_link(path, dir.File("b.ini"));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), kNew);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // With an ACL the group bits are its mask: r, not the group's rights.
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(Attr(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attr(path, "user.origin"), "kept");
}

INSTANTIATE_TEST_SUITE_P(SafeSave, AttributesTest,
                         kRoutes, RouteName);

// A default ACL of the folder that the target does not have is not given to
// the new file.
TEST(SafeSave, FolderDefaultAclNotAdded) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const std::string acl = AclWithReader(NobodyUid());
    if (::setxattr(dir.Path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), kNew);
    EXPECT_EQ(Attr(path, "system.posix_acl_access"), "<none>");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// --- A file no rename can replace: one bind-mounted over its name. ---------
TEST(SafeSave, BindMountedFileWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to bind-mount";
    Plugin plugin;
    TempDir dir;
    const std::string source = dir.File("source.ini"), path = dir.File("a.ini");
    WriteBytes(source, kOld);
    WriteBytes(path, "");
    if (::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), kNew);
    ::umount(path.c_str());
    EXPECT_EQ(ReadBytes(source), kNew);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"a.ini", "source.ini"}));
}

// --- Root and a file nobody may write. -------------------------------------
TEST(SafeSave, NoWriteBitsUntouchedEvenForRoot) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"a.ini"});
}

// --- The file size limit: refused before a byte is written, and never ------
// --- the host killed by SIGXFSZ. -------------------------------------------
class SizeLimitTest : public ::testing::TestWithParam<Route> {};

TEST_P(SizeLimitTest, RefusedWhole) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, kOld);
    if (GetParam().hardLink) fs::create_hard_link(path, dir.File("b.ini"));
    int status = InChild([&] {
        rlimit lim{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 3;
        Doc doc(plugin, path);
        if (plugin->WriteString(doc, "s", "k", std::string(10000, 'n').c_str()) != 1) return 4;
        doc.Release(1);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadBytes(path), kOld);
    std::vector<std::string> expected{"a.ini"};
    if (GetParam().hardLink) expected.push_back("b.ini");
    EXPECT_EQ(Listing(dir.Path()), expected);
}

INSTANTIATE_TEST_SUITE_P(SafeSave, SizeLimitTest,
                         kRoutes, RouteName);

// --- kill -9 in the middle of a save: the file holds the old text or the ---
// --- new one, whole; an in-place write leaves the old content beside it. ---
class KillTest : public ::testing::TestWithParam<Route> {};

TEST_P(KillTest, CrashLeavesOldOrNew) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    const std::string oldText = "[s]\r\nk=" + std::string(48 << 20, 'o') + "\r\n";
    const std::string newText = "[s]\r\nk=" + std::string(48 << 20, 'n') + "\r\n";
    WriteBytes(path, oldText);
    if (GetParam().hardLink) fs::create_hard_link(path, dir.File("b.ini"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);

    pid_t pid = ::fork();
    if (pid == 0) {
        Doc doc(plugin, path);
        plugin->WriteString(doc, "s", "k", std::string(48 << 20, 'n').c_str());
        ::raise(SIGSTOP);  // the parent lets the save begin, then kills it
        doc.Release(1);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    ::kill(pid, SIGCONT);
    // Kill once the save is under way: in place, once the target starts to
    // change; otherwise once the child holds a new file in the folder.
    auto started = [&] {
        if (GetParam().hardLink) {
            struct stat now {};
            return ::stat(path.c_str(), &now) == 0 && (now.st_mtim.tv_sec != st.st_mtim.tv_sec ||
                                                        now.st_mtim.tv_nsec != st.st_mtim.tv_nsec);
        }
        std::error_code ec;
        for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::string target = fs::read_symlink(fd.path(), ec).string();
            if (target.rfind(dir.Path().string(), 0) == 0 && target.find("a.ini") == std::string::npos)
                return true;
        }
        return false;
    };
    for (int i = 0; i < 20000 && !started(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);

    const std::string now = ReadBytes(path);
    std::vector<std::string> names = Listing(dir.Path());
    std::vector<std::string> backups;
    for (const std::string &n : names)
        if (n.find("veltplg") != std::string::npos) backups.push_back(n);
    if (!GetParam().hardLink) {
        // Nothing is left behind: the new file had no name yet.
        EXPECT_TRUE(now == oldText || now == newText);
        EXPECT_EQ(names, std::vector<std::string>{"a.ini"});
        return;
    }
    bool backupHoldsOld = backups.size() == 1 && ReadBytes(dir.File(backups[0])) == oldText;
    EXPECT_TRUE(now == newText || now == oldText || backupHoldsOld)
        << "the file is damaged and no backup holds the old text (" << backups.size() << " backups)";
}

INSTANTIATE_TEST_SUITE_P(SafeSave, KillTest,
                         kRoutes, RouteName);

// --- Create never hangs on a path that flips between a file and a FIFO. ----
TEST(Hostile, FifoSwappedDuringCreate) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini"), file = dir.File("file"), fifo = dir.File("fifo");
    int status = InChild(
        [&] {
            std::thread flipper([&] {
                for (int i = 0; i < 3000; ++i) {
                    WriteBytes(file, kOld);
                    ::rename(file.c_str(), path.c_str());
                    ::mkfifo(fifo.c_str(), 0644);
                    ::rename(fifo.c_str(), path.c_str());
                }
            });
            for (int i = 0; i < 3000; ++i) {
                VELTHANDLE h = plugin->Create(path.c_str());
                plugin->WriteString(h, "s", "k", "new");
                plugin->Release(h, 1);
            }
            flipper.join();
            return 0;
        },
        60);
    ASSERT_TRUE(WIFEXITED(status)) << "hung or crashed (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- Messages on stderr never hold up or kill the host. --------------------
struct StderrCase {
    const char *name;
    bool readerGone;  // else: a pipe nobody reads
};

class MessageStderrTest : public ::testing::TestWithParam<StderrCase> {};

TEST_P(MessageStderrTest, CreateReturns) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "no equals here\n";
    WriteBytes(path, text);
    int status = InChild(
        [&] {
            int p[2];
            if (::pipe(p) != 0) return 3;
            ::dup2(p[1], STDERR_FILENO);
            if (GetParam().readerGone) ::close(p[0]);
            VELTHANDLE h = plugin->Create(path.c_str());
            if (h == nullptr) return 4;
            plugin->Release(h, 0);
            return 0;
        },
        30);
    ASSERT_TRUE(WIFEXITED(status)) << "hung or killed (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageStderrTest,
                         ::testing::Values(StderrCase{"PipeNobodyReads", false}, StderrCase{"ReaderGone", true}),
                         [](const ::testing::TestParamInfo<StderrCase> &i) { return std::string(i.param.name); });

// After 100 messages of one load, one line says how many more there were.
TEST(Messages, HundredThenSummary) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini"), err = dir.File("err");
    std::string text;
    for (int i = 0; i < 250; ++i) text += "no equals\n";
    WriteBytes(path, text);
    int status = InChild([&] {
        int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        VELTHANDLE h = plugin->Create(path.c_str());
        plugin->Release(h, 0);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    const std::string out = ReadBytes(err);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 101);
    EXPECT_NE(out.find("i = 99 count = 250\n"), std::string::npos);
    EXPECT_EQ(out.find("i = 100 count"), std::string::npos);
    EXPECT_NE(out.find("... and 150 more lines without '=' (count = 250)\n"), std::string::npos);
}

// A trace descriptor whose reader has gone raises no SIGPIPE either.
TEST(Messages, TraceToClosedPipe) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, kOld);
    int status = InChild([&] {
        int p[2];
        if (::pipe(p) != 0) return 3;
        ::close(p[0]);
        ::setenv("VELTPLG_TRACE_FD", std::to_string(p[1]).c_str(), 1);
        VELTHANDLE h = plugin->Create(path.c_str());
        plugin->Release(h, 0);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Run only as the probe of the next test: loads one file with the trace
// descriptor the environment names.
TEST(Messages, TraceProbe) {
    const char *file = std::getenv("VELTPLG_TRACE_PROBE");
    if (file == nullptr) GTEST_SKIP() << "only run by Messages.TraceFdIgnoredWhenPrivileged";
    Plugin plugin;
    plugin->Release(plugin->Create(file), 0);
}

// A set-user-ID host ignores VELTPLG_TRACE_FD: whoever starts it must not
// aim trace lines at a descriptor the host holds. The same host without the
// bit still traces.
TEST(Messages, TraceFdIgnoredWhenPrivileged) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a set-user-ID copy";
    TempDir dir;
    struct statvfs vfs {};
    if (::statvfs(dir.Path().c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOSUID))
        GTEST_SKIP() << "the temporary folder is mounted nosuid";
    const std::string ini = dir.File("a.ini"), plugin = dir.File("libVeltPlg.so");
    WriteBytes(ini, kOld);
    fs::copy_file(Plugin::DefaultPath(), plugin);
    fs::copy_file("/proc/self/exe", dir.File("host"));
    fs::copy_file("/proc/self/exe", dir.File("suid-host"));
    ASSERT_EQ(::chmod(dir.File("suid-host").c_str(), 04755), 0);
    ASSERT_EQ(::chmod(dir.File("host").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);

    // The trace lines the host, started as nobody, writes to a pipe it is handed.
    auto traced = [&](const std::string &host) {
        int p[2];
        if (::pipe(p) != 0) return std::string("pipe failed");
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(p[0]);
            const uid_t uid = NobodyUid();
            if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
                _exit(3);
            const std::string fd = "VELTPLG_TRACE_FD=" + std::to_string(p[1]);
            const std::string probe = "VELTPLG_TRACE_PROBE=" + ini, lib = "VELTPLG_PLUGIN=" + plugin;
            char *const argv[] = {const_cast<char *>(host.c_str()), const_cast<char *>("--gtest_filter=Messages.TraceProbe"), nullptr};
            char *const envp[] = {const_cast<char *>(fd.c_str()), const_cast<char *>(probe.c_str()),
                                  const_cast<char *>(lib.c_str()), nullptr};
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execve(host.c_str(), argv, envp);
            _exit(4);
        }
        ::close(p[1]);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        ::close(p[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "<the host failed>";
        return out;
    };
    EXPECT_NE(traced(dir.File("host")).find("BufferLen = 12 \n"), std::string::npos);
    EXPECT_EQ(traced(dir.File("suid-host")), "");
}

#endif  // !_WIN32

}  // namespace
}  // namespace velt::test
