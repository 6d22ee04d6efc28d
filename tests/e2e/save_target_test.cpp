// Which file a save writes: only the one the document read, unchanged since,
// whatever the host, other programs or other users did in between: a file
// rewritten or renamed over, a changed folder, a link swapped in or planted
// in a shared folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <climits>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/EditAndSave.h"
#include "support/OpenedFile.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"
#ifndef _WIN32
#include "support/LoopMount.h"
#include "support/Unprivileged.h"
#endif

namespace velt::test {
namespace {

namespace fs = std::filesystem;

// A text of the same length as OLD_TEXT: only the modification time tells.
const std::string SAME_SIZE_TEXT = "[s]\r\nk=OLD\r\n";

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
    OpenedFile o(c.existsAtLoad ? std::optional<std::string>(OLD_TEXT) : NO_FILE, "a.ini");
    const std::string &path = o.path;
    ASSERT_EQ(o.api().WriteString(o.doc, "s", "k", "new"), 1);
    c.act(o.dir, path);
    o.doc.Release(1);
    EXPECT_EQ(fs::exists(path), c.exists);
    if (c.exists) {
        EXPECT_EQ(ReadBytes(path), c.written ? NEW_TEXT : c.after);
    }
    // No temporary or backup file is left behind either way.
    for (const std::string &name : Listing(o.dir.Path())) {
        EXPECT_EQ(name.find("veltplg"), std::string::npos) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SaveTarget, BetweenTest,
    ::testing::Values(
        Between{"Unchanged", true, [](const TempDir &, const std::string &) {}, true, NEW_TEXT},
        Between{"MissingAtLoadAndSave", false, [](const TempDir &, const std::string &) {}, true, NEW_TEXT},
        // Another program wrote the file: its change is kept.
        Between{"RewrittenInPlace", true,
                [](const TempDir &, const std::string &p) { WriteBytes(p, THEIRS_TEXT); }, false,
                THEIRS_TEXT},
        // The same size, later modification time.
        Between{"SameSizeLaterTime", true,
                [](const TempDir &, const std::string &p) {
                    WriteBytes(p, SAME_SIZE_TEXT);
                    Touch(p, 2);
                },
                false, SAME_SIZE_TEXT},
        Between{"OnlyTheTimeChanged", true, [](const TempDir &, const std::string &p) { Touch(p, -5); },
                false, OLD_TEXT},
        // As `cp -p new.ini a.ini` does it: the same file rewritten to the
        // same size, its modification time put back; only the change time
        // tells.
        Between{"SameSizeTimePutBack", true,
                [](const TempDir &, const std::string &p) {
                    const auto mtime = fs::last_write_time(p);
                    WriteBytes(p, SAME_SIZE_TEXT);
                    fs::last_write_time(p, mtime);
                },
                false, SAME_SIZE_TEXT},
        // Another file renamed over it (the usual way editors save).
        Between{"ReplacedByRename", true,
                [](const TempDir &d, const std::string &p) {
                    WriteBytes(d.File("other"), THEIRS_TEXT);
                    fs::rename(d.File("other"), p);
                },
                false, THEIRS_TEXT},
        // A file appeared where there was none: it is not the one read.
        Between{"AppearedSinceLoad", false,
                [](const TempDir &, const std::string &p) { WriteBytes(p, THEIRS_TEXT); }, false,
                THEIRS_TEXT},
        // A file removed since is not brought back.
        Between{"RemovedSinceLoad", true, [](const TempDir &, const std::string &p) { fs::remove(p); }, false,
                "", false}),
    [](const ::testing::TestParamInfo<Between> &i) { return std::string(i.param.name); });

// A relative path names the file in the folder it was opened from, even
// when the host has changed folder before the save.
TEST(SaveTarget, RelativePathAfterChdir) {
    Plugin plugin;
    TempDir dir;
    fs::create_directory(dir.Path() / "A");
    fs::create_directory(dir.Path() / "B");
    WriteBytes(dir.File("A/app.ini"), OLD_TEXT);
    WriteBytes(dir.File("B/app.ini"), THEIRS_TEXT);
    const fs::path was = fs::current_path();
    fs::current_path(dir.Path() / "A");
    Doc doc(plugin, "app.ini");
    fs::current_path(dir.Path() / "B");
    ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
    doc.Release(1);
    fs::current_path(was);
    EXPECT_EQ(ReadBytes(dir.File("A/app.ini")), NEW_TEXT);
    EXPECT_EQ(ReadBytes(dir.File("B/app.ini")), THEIRS_TEXT);
}

#ifndef _WIN32

// --- The working folder: one deeper than PATH_MAX, one removed. ------------
// A chain of folders deeper than PATH_MAX below dir, made and removed with
// descriptors (no path reaches its end); the host works in its last one.
class DeepFolder {
public:
    explicit DeepFolder(const fs::path &dir) : m_top(::open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
        int at = ::dup(m_top);
        for (int i = 0; i < DEPTH; ++i) {
            ::mkdirat(at, Name().c_str(), 0755);
            const int next = ::openat(at, Name().c_str(), O_RDONLY | O_DIRECTORY);
            ::close(at);
            at = next;
        }
        m_back = ::open(".", O_RDONLY | O_DIRECTORY);
        m_ok = at >= 0 && ::fchdir(at) == 0;
        ::close(at);
    }
    ~DeepFolder() {
        if (m_ok) ::fchdir(m_back);
        ::close(m_back);
        Remove(m_top, DEPTH);
        ::close(m_top);
    }
    DeepFolder(const DeepFolder &) = delete;
    DeepFolder &operator=(const DeepFolder &) = delete;
    bool Ok() const { return m_ok; }
    static std::size_t Depth() { return DEPTH * (Name().size() + 1); }

private:
    static constexpr int DEPTH = 24;
    static std::string Name() { return std::string(200, 'd'); }
    // Empties and removes the chain below at, levels deep.
    static void Remove(int at, int levels) {
        if (levels == 0) return;
        const int next = ::openat(at, Name().c_str(), O_RDONLY | O_DIRECTORY);
        if (next < 0) return;
        Remove(next, levels - 1);
        for (const char *f : {"a.ini", "b.ini"}) ::unlinkat(next, f, 0);
        ::close(next);
        ::unlinkat(at, Name().c_str(), AT_REMOVEDIR);
    }
    int m_top, m_back = -1;
    bool m_ok = false;
};

TEST(SaveTarget, RelativePathInAFolderDeeperThanPathMax) {
    Plugin plugin;
    TempDir dir;
    DeepFolder deep(dir.Path());
    ASSERT_TRUE(deep.Ok());
    ASSERT_GT(DeepFolder::Depth(), static_cast<std::size_t>(PATH_MAX));
    WriteBytes("a.ini", OLD_TEXT);
    EditAndSave(plugin, "a.ini");
    EXPECT_EQ(ReadBytes("a.ini"), NEW_TEXT);
    // A new file there too.
    EditAndSave(plugin, "b.ini");
    EXPECT_EQ(ReadBytes("b.ini"), NEW_TEXT);
}

// Created in a working folder that was removed: the file cannot be made
// there, and never in the folder the host goes to next.
TEST(SaveTarget, CreatedInARemovedWorkingFolder) {
    Plugin plugin;
    TempDir dir;
    fs::create_directory(dir.Path() / "gone");
    fs::create_directory(dir.Path() / "next");
    const fs::path was = fs::current_path();
    fs::current_path(dir.Path() / "gone");
    fs::remove(dir.Path() / "gone");
    {
        Doc doc(plugin, "new.ini");
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
        fs::current_path(dir.Path() / "next");
        doc.Release(1);
    }
    fs::current_path(was);
    EXPECT_EQ(Listing(dir.Path() / "next"), std::vector<std::string>{});
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"next"});
}

// --- Where the stamps cannot tell: a file system with whole-second times ---
// --- (ext4 with 128-byte inodes), the change in the second of the load. ----
// --- The save compares the file's bytes with those read. -------------------
struct SameSecond {
    const char *name;
    bool hardLink;                                     // the in-place route
    std::function<void(const std::string &path)> act;  // between Create and Release(h, 1)
    bool written;
    std::string after;
};

void PrintTo(const SameSecond &c, std::ostream *os) { *os << c.name; }

class SameSecondTest : public ::testing::TestWithParam<SameSecond> {};

TEST_P(SameSecondTest, ChangeInTheSecondOfTheLoadKept) {
    const SameSecond &c = GetParam();
    LoopMount fs("-I 128");
    if (!fs.Mounted()) GTEST_SKIP() << fs.Why();
    Plugin plugin;
    const std::string path = fs.File("a.ini");
    if (c.hardLink) {
        WriteBytes(path, "");
        fs::create_hard_link(path, fs.File("b.ini"));
    }
    // All of it in one second, so that every stamp is that second's: from
    // just after the start of a second on (the kernel's clock for stamps
    // lags by up to a tick), and again where a busy machine let the second
    // pass before the change.
    std::optional<Doc> doc;
    for (int attempt = 0; attempt < 5 && !doc; ++attempt) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::this_thread::sleep_for(std::chrono::nanoseconds(1020000000 - now.tv_nsec));
        WriteBytes(path, OLD_TEXT);
        struct stat before = {};
        struct stat after = {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        doc.emplace(plugin, path);
        ASSERT_EQ(plugin->WriteString(*doc, "s", "k", "new"), 1);
        c.act(path);
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        ASSERT_EQ(after.st_ctim.tv_nsec, 0);  // whole seconds
        ASSERT_EQ(after.st_size, before.st_size);
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec) {
            doc->Release(0);
            doc.reset();
        }
    }
    ASSERT_TRUE(doc) << "no change in the second of its load in five tries";
    doc->Release(1);
    EXPECT_EQ(ReadBytes(path), c.written ? NEW_TEXT : c.after);
    std::vector<std::string> expected{"a.ini"};
    if (c.hardLink) expected.push_back("b.ini");
    expected.push_back("lost+found");
    EXPECT_EQ(Listing(fs.Path()), expected);
}

void RewriteSameSize(const std::string &p) { WriteBytes(p, SAME_SIZE_TEXT); }

INSTANTIATE_TEST_SUITE_P(
    SaveTarget, SameSecondTest,
    ::testing::Values(SameSecond{"Unchanged", false, [](const std::string &) {}, true, NEW_TEXT},
                      SameSecond{"UnchangedInPlace", true, [](const std::string &) {}, true, NEW_TEXT},
                      SameSecond{"RewrittenSameSize", false, RewriteSameSize, false, SAME_SIZE_TEXT},
                      SameSecond{"RewrittenSameSizeInPlace", true, RewriteSameSize, false, SAME_SIZE_TEXT}),
    [](const ::testing::TestParamInfo<SameSecond> &i) { return std::string(i.param.name); });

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
    WriteBytes(m_path, OLD_TEXT);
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
    WriteBytes(m_dir.File("root/mine.ini"), OLD_TEXT);
    fs::create_symlink(m_dir.File("root/mine.ini"), m_path);
    EditAndSave(plugin, m_path);
    EXPECT_EQ(ReadBytes(m_dir.File("root/mine.ini")), NEW_TEXT);
    EXPECT_TRUE(fs::is_symlink(m_path));
}

#endif  // !_WIN32

}  // namespace
}  // namespace velt::test
