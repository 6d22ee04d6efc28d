// Paths that lead to something other than a regular file: a folder, a FIFO,
// and a path that flips between a file and a FIFO while Create runs. None is
// opened for reading or replaced by a save, and nothing blocks.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include "support/Child.h"
#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

namespace fs = std::filesystem;

TEST(Hostile, FolderAsPath) {
    Plugin plugin;
    TempDir dir;
    fs::create_directory(dir.Path() / "d.ini");
    Doc doc(plugin, dir.File("d.ini"));
    EXPECT_EQ(plugin->GetSectionCount(doc), 0);
    EXPECT_EQ(doc.Text(), "");
    EXPECT_EQ(plugin->WriteString(doc, "s", "k", "v"), 1);
    doc.Release(1);
    EXPECT_TRUE(fs::is_directory(dir.Path() / "d.ini"));
    EXPECT_TRUE(fs::is_empty(dir.Path() / "d.ini"));
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"d.ini"});
}

// A FIFO is never opened: nothing blocks waiting for a writer, and a save
// leaves it alone.
TEST(Hostile, FifoAsPath) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("f.ini");
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    Doc doc(plugin, path);
    EXPECT_EQ(plugin->GetSectionCount(doc), 0);
    EXPECT_EQ(plugin->WriteString(doc, "s", "k", "v"), 1);
    doc.Release(1);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"f.ini"});
}

// Create never hangs on a path that flips between a file and a FIFO.
TEST(Hostile, FifoSwappedDuringCreate) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini"), file = dir.File("file"), fifo = dir.File("fifo");
    int status = InChild(
        [&] {
            std::thread flipper([&] {
                for (int i = 0; i < 3000; ++i) {
                    WriteBytes(file, OLD_TEXT);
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

}  // namespace
}  // namespace velt::test
#endif  // !_WIN32
