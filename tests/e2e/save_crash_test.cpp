// A save cut short: by the file size limit (refused before a byte is
// written, and never the host killed by SIGXFSZ) or by kill -9 in the
// middle (the file holds the old text or the new one, whole), on both
// routes a save can take.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Child.h"
#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/SaveRoutes.h"
#include "support/TestFiles.h"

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

}  // namespace
}  // namespace velt::test
#endif  // !_WIN32
