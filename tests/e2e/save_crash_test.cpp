// A save cut short: by the file size limit (refused before a byte is
// written, and never the host killed by SIGXFSZ) or by kill -9 in the
// middle (the file holds the old text or the new one, whole), on both
// routes a save can take; at a system call the test picks, and what the
// next load and the next save make of what it left; and another program's
// change while an in-place save makes its backup.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Child.h"
#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/SaveRoutes.h"
#include "support/Stderr.h"
#include "support/TestFiles.h"
#include "support/TracedSave.h"
#include "support/Unprivileged.h"

namespace velt::test {
namespace {

namespace fs = std::filesystem;

// --- The file size limit: refused before a byte is written, and never ------
// --- the host killed by SIGXFSZ. -------------------------------------------
class SizeLimitTest : public ::testing::TestWithParam<Route> {};

TEST_P(SizeLimitTest, RefusedWhole) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, OLD_TEXT);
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
    EXPECT_EQ(ReadBytes(path), OLD_TEXT);
    std::vector<std::string> expected{"a.ini"};
    if (GetParam().hardLink) expected.push_back("b.ini");
    EXPECT_EQ(Listing(dir.Path()), expected);
}

INSTANTIATE_TEST_SUITE_P(SafeSave, SizeLimitTest,
                         SAVE_ROUTES, RouteName);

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
                         SAVE_ROUTES, RouteName);

// --- A save interrupted at a system call the test picks (strace's fault ---
// --- injection), and what the file, its folder and the next load show. ----
// The text the saves below make (k=n) is shorter than the old one: a file
// cut off between the write and the truncation holds the new text and the
// old tail.
const std::string LONG_OLD = "[s]\r\nk=old\r\n; a tail that the new text is shorter than\r\n";
const std::string LONG_NEW = "[s]\r\nk=n\r\n; a tail that the new text is shorter than\r\n";

std::string Hex16(uint64_t v) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(v));
    return digits;
}

// The names in dir that a save made: backups and new files.
std::vector<std::string> SaveLeftovers(const fs::path &dir) {
    std::vector<std::string> out;
    for (const std::string &n : Listing(dir))
        if (n.find("veltplg") != std::string::npos) out.push_back(n);
    return out;
}

struct Interruption {
    const char *name;
    bool hardLink;  // the in-place route
    HostAs as;      // NOBODY_WITHOUT_PROC: the named new file
    const char *inject;
    enum Left { OLD, TORN, NEW } file;
    bool backupLeft;  // the old content stays beside the file
    bool tempLeft;    // a named new file stays
};

void PrintTo(const Interruption &c, std::ostream *os) { *os << c.name; }

class InterruptionTest : public ::testing::TestWithParam<Interruption> {};

TEST_P(InterruptionTest, WhatIsLeftAndWhoHearsOfIt) {
    const Interruption &c = GetParam();
    const std::string missing = TracedSavesMissing(c.as);
    if (!missing.empty()) GTEST_SKIP() << missing;
    Plugin plugin;
    TempDir dir;
    GiveAway(dir.Path());
    const std::string path = dir.File("a.ini");
    WriteBytes(path, LONG_OLD);
    // Another user's file: the backup must be that user's too.
    ASSERT_EQ(::chown(path.c_str(), NobodyUid(), NobodyGid()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    if (c.hardLink) fs::create_hard_link(path, dir.File("b.ini"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);

    int status = TracedSave(c.inject, path, "n", c.as).Wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    const std::string torn = LONG_NEW + LONG_OLD.substr(LONG_NEW.size());
    EXPECT_EQ(ReadBytes(path), c.file == Interruption::OLD   ? LONG_OLD
                               : c.file == Interruption::NEW ? LONG_NEW
                                                             : torn);

    const std::string backup = ".a.ini." + Hex16(st.st_ino) + ".veltplg-old";
    const std::vector<std::string> left = SaveLeftovers(dir.Path());
    if (c.backupLeft) {
        ASSERT_EQ(left, std::vector<std::string>{backup});
        EXPECT_EQ(ReadBytes(dir.File(backup)), LONG_OLD);
        struct stat b {};
        ASSERT_EQ(::stat(dir.File(backup).c_str(), &b), 0);
        EXPECT_EQ(b.st_uid, NobodyUid());
        EXPECT_EQ(b.st_gid, NobodyGid());
        EXPECT_EQ(b.st_mode & 07777, 0640u);
        // The next load names it.
        const std::string said = StderrOf([&] { Doc doc(plugin, path); });
        EXPECT_EQ(said,
                  path + ": a save of this file was interrupted; its content from before that save is in " +
                      dir.File(backup) + "\n");
        // A save it did not make leaves it alone.
        StderrOf([&] { EditAndSave(plugin, path); });
        EXPECT_EQ(SaveLeftovers(dir.Path()), std::vector<std::string>{backup});
        EXPECT_EQ(ReadBytes(dir.File(backup)), LONG_OLD);
    } else if (c.tempLeft) {
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].size(), 25u) << left[0];
        EXPECT_EQ(left[0].rfind(".veltplg-", 0), 0u) << left[0];
        // Another save under way holds its new file locked: that one stays.
        const std::string live = dir.File(".veltplg-0123456789abcdef");
        WriteBytes(live, "");
        ASSERT_EQ(::chown(live.c_str(), NobodyUid(), NobodyGid()), 0);
        const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        // The next save the same way removes what the crash left.
        status = TracedSave("", path, "n", c.as).Wait();
        ::close(held);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(ReadBytes(path), LONG_NEW);
        EXPECT_EQ(SaveLeftovers(dir.Path()), std::vector<std::string>{".veltplg-0123456789abcdef"});
    } else {
        EXPECT_EQ(left, std::vector<std::string>{});
        const std::string said = StderrOf([&] { Doc doc(plugin, path); });
        EXPECT_EQ(said, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    SafeSave, InterruptionTest,
    ::testing::Values(
        // In place: killed before the cut, the file holds the new text and the old tail.
        Interruption{"InPlaceKilledAtTruncate", true, HostAs::ROOT, "ftruncate:signal=KILL",
                     Interruption::TORN, true, false},
        // Killed once the backup is synced (the folder's fsync), before the first byte.
        Interruption{"InPlaceKilledOnceBackedUp", true, HostAs::ROOT, "fsync:signal=KILL:when=2",
                     Interruption::OLD, true, false},
        // Killed at the file's own fsync: the text is whole, the backup not yet removed.
        Interruption{"InPlaceKilledAtItsSync", true, HostAs::ROOT, "fsync:signal=KILL:when=3",
                     Interruption::NEW, true, false},
        // The unnamed new file leaves nothing behind.
        Interruption{"ReplaceKilledAtSync", false, HostAs::ROOT, "fsync:signal=KILL", Interruption::OLD,
                     false, false},
        // Without /proc a user's new file has a name from the start.
        Interruption{"NamedKilledAtSync", false, HostAs::NOBODY_WITHOUT_PROC, "fsync:signal=KILL",
                     Interruption::OLD, false, true},
        Interruption{"NamedKilledAtRename", false, HostAs::NOBODY_WITHOUT_PROC,
                     "?rename,?renameat,renameat2:signal=KILL", Interruption::OLD, false, true}),
    [](const ::testing::TestParamInfo<Interruption> &i) { return std::string(i.param.name); });

// --- A leftover found by the next load, wherever the file is: its folder's --
// --- name short or longer than the room the load keeps on its stack for ----
// --- it, the path as given or relative to a working folder of that length. -
TEST(Leftover, ReportedForAnyLengthOfFolder) {
    Plugin plugin;
    TempDir dir;
    struct Case {
        int levels;     // folders of 200 bytes below dir
        bool relative;  // loaded as "a.ini" from its folder
    };
    for (const Case c : {Case{0, false}, Case{2, false}, Case{6, false}, Case{0, true}, Case{6, true}}) {
        SCOPED_TRACE(std::to_string(c.levels) + (c.relative ? " levels, relative" : " levels"));
        fs::path folder = dir.Path() / (c.relative ? "r" : "a");
        for (int i = 0; i < c.levels; ++i) folder /= std::string(200, static_cast<char>('a' + i));
        fs::create_directories(folder);
        const std::string path = (folder / "a.ini").string();
        WriteBytes(path, LONG_OLD);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const std::string backup = (folder / (".a.ini." + Hex16(st.st_ino) + ".veltplg-old")).string();
        WriteBytes(backup, LONG_OLD);
        const fs::path was = fs::current_path();
        if (c.relative) fs::current_path(folder);
        const std::string said = StderrOf([&] { Doc doc(plugin, c.relative ? "a.ini" : path.c_str()); });
        fs::current_path(was);
        EXPECT_EQ(said,
                  path + ": a save of this file was interrupted; its content from before that save is in " +
                      backup + "\n");
        fs::remove(backup);
        EXPECT_EQ(StderrOf([&] { Doc doc(plugin, path.c_str()); }), "");
    }
}

// --- Another program's change while an in-place save makes its backup ------
// --- (the host stopped at the folder's fsync, once the backup is synced): --
// --- checked again right before the first byte, it is kept. ----------------
struct WhileBackedUp {
    const char *name;
    std::function<void(const TempDir &dir, const std::string &path)> act;
    std::string linked;  // b.ini afterwards
};

void PrintTo(const WhileBackedUp &c, std::ostream *os) { *os << c.name; }

class WhileBackedUpTest : public ::testing::TestWithParam<WhileBackedUp> {};

TEST_P(WhileBackedUpTest, ChangeKept) {
    const std::string missing = TracedSavesMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, LONG_OLD);
    fs::create_hard_link(path, dir.File("b.ini"));
    TracedSave save("fsync:signal=STOP:when=2", path, "n");
    ASSERT_TRUE(save.WaitStopped());
    GetParam().act(dir, path);
    save.Continue();
    const int status = save.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadBytes(path), THEIRS_TEXT);
    EXPECT_EQ(ReadBytes(dir.File("b.ini")), GetParam().linked);
    EXPECT_EQ(SaveLeftovers(dir.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    SafeSave, WhileBackedUpTest,
    ::testing::Values(WhileBackedUp{"Rewritten",
                                    [](const TempDir &, const std::string &p) { WriteBytes(p, THEIRS_TEXT); },
                                    THEIRS_TEXT},
                      WhileBackedUp{"RenamedOver",
                                    [](const TempDir &d, const std::string &p) {
                                        WriteBytes(d.File("other"), THEIRS_TEXT);
                                        fs::rename(d.File("other"), p);
                                    },
                                    LONG_OLD}),
    [](const ::testing::TestParamInfo<WhileBackedUp> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace velt::test
#endif  // !_WIN32
