// A full file system: the save fails, the file stays byte for byte, and no
// temporary file is left, whether the save replaces the file or writes it
// in place. As root, on a small tmpfs mounted for the test.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

namespace fs = std::filesystem;

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
        fs::create_directory(m_dir.Path() / "mnt");
        m_mount = (m_dir.Path() / "mnt").string();
        if (::mount("tmpfs", m_mount.c_str(), "tmpfs", 0, "size=64k") != 0) {
            m_mount.clear();
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
    }
    void TearDown() override {
        if (!m_mount.empty()) ::umount(m_mount.c_str());
    }
    // Fills the file system with a file of the given bytes and a filler.
    std::string Fill(const std::string &bytes) {
        std::string path = m_mount + "/a.ini";
        WriteBytes(path, bytes);
        std::FILE *f = std::fopen((m_mount + "/filler").c_str(), "wb");
        std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
        return path;
    }
    TempDir m_dir;
    std::string m_mount;
};

TEST_F(FullDisk, ReplaceFails) {
    Plugin plugin;
    const std::string original = "[s]\r\nk=old\r\n" + std::string(20000, ';') + "\r\n";
    std::string path = Fill(original);
    {
        Doc doc(plugin, path);
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", std::string(30000, 'n').c_str()), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(Listing(m_mount), (std::vector<std::string>{"a.ini", "filler"}));
}

TEST_F(FullDisk, InPlaceFails) {
    Plugin plugin;
    const std::string original = "[s]\r\nk=old\r\n";
    std::string path = Fill(original);
    fs::create_hard_link(path, m_mount + "/b.ini");
    {
        Doc doc(plugin, path);
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", std::string(30000, 'n').c_str()), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(Listing(m_mount), (std::vector<std::string>{"a.ini", "b.ini", "filler"}));
}

}  // namespace
}  // namespace velt::test
#endif  // !_WIN32
