// Inputs far beyond an ordinary INI file: 100,000 sections, a 100 MB line,
// and sparse files past 2 and 4 GiB. Each loads (or is refused cleanly)
// without copies the size of the file beyond what the design needs, and a
// save writes it back whole or leaves it alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/OpenedFile.h"
#include "support/PeakMemory.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

namespace fs = std::filesystem;

TEST(Hostile, HundredThousandSections) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += "[s" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
    OpenedFile o(bytes, "a.ini");
    EXPECT_EQ(o.api().GetSectionCount(o.doc), 100000);
    char name[VELTPLG_NAME_BUFFER_SIZE];
    ASSERT_EQ(o.api().GetSectionName(o.doc, 99999, name), 0);
    EXPECT_STREQ(name, "s99999");
    char value[16];
    ASSERT_EQ(o.api().GetString(o.doc, "s54321", "k", value, sizeof value), 1);
    EXPECT_STREQ(value, "54321");
    o.doc.Release(1);
    EXPECT_EQ(ReadBytes(o.path), bytes);
}

#ifndef _WIN32

#if defined(__SANITIZE_ADDRESS__)
constexpr double SANITIZER_COPIES = 1.0 * (100u << 20);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double SANITIZER_COPIES = 1.0 * (100u << 20);
#else
constexpr double SANITIZER_COPIES = 0;
#endif
#else
constexpr double SANITIZER_COPIES = 0;
#endif

// A line of 100 MB: loaded once, kept whole, written back unchanged, and no
// more than about one copy of it for the document and one for the buffer.
TEST(Hostile, Line100M) {
    constexpr std::size_t VALUE_BYTES = 100u << 20;
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("[s]\r\nk=", f);
        std::string chunk(1 << 20, 'v');
        for (std::size_t i = 0; i < VALUE_BYTES / chunk.size(); ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fputs("\r\n", f);
        std::fclose(f);
    }
    const std::size_t total = 7 + VALUE_BYTES + 2;
    PeakMemory peak;
    {
        Doc doc(plugin, path);
        char head[8];
        ASSERT_EQ(plugin->GetString(doc, "s", "k", head, sizeof head), 1);
        EXPECT_STREQ(head, "vvvvvvv");
        uint32_t len = 0;
        char *text = plugin->SaveToBuffer(doc, &len);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(len, total);
        EXPECT_EQ(std::string(text + len - 4, 4), "vv\r\n");
        Plugin::FreeBuffer(text);
        ASSERT_EQ(plugin->WriteString(doc, "s", "x", "1"), 1);
        doc.Release(1);
    }
    // The file's bytes and the host buffer: two copies. AddressSanitizer's
    // allocator and shadow add about one more.
    EXPECT_LT(peak.Growth(), static_cast<long>(SANITIZER_COPIES + 2.5 * total));
    EXPECT_EQ(fs::file_size(path), total + 5);
    std::FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string chunk(1 << 20, '\0'), expected(1 << 20, 'v');
    ASSERT_EQ(std::fread(&chunk[0], 1, 7, f), 7u);
    EXPECT_EQ(chunk.substr(0, 7), "[s]\r\nk=");
    for (std::size_t i = 0; i < VALUE_BYTES / chunk.size(); ++i) {
        ASSERT_EQ(std::fread(&chunk[0], 1, chunk.size(), f), chunk.size());
        ASSERT_EQ(chunk, expected) << "at MiB " << i;
    }
    chunk.assign(16, '\0');
    chunk.resize(std::fread(&chunk[0], 1, chunk.size(), f));
    EXPECT_EQ(chunk, "\r\nx=1\r\n");
    std::fclose(f);
}

// --- Files too large for a signed 32-bit size: a clean empty document, ----
// --- nothing allocated for their size, and the file untouched by a save. ---
class SparseTest : public ::testing::TestWithParam<uint64_t> {};

TEST_P(SparseTest, EmptyAndUntouched) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("big.ini");
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "[s]\r\nk=v\r\n", 10), 10);
        if (::ftruncate(fd, static_cast<off_t>(GetParam())) != 0) {
            ::close(fd);
            GTEST_SKIP() << "the file system cannot hold a sparse file of " << GetParam() << " bytes";
        }
        ::close(fd);
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    PeakMemory peak;
    Doc doc(plugin, path);
    EXPECT_EQ(plugin->GetSectionCount(doc), 0);
    EXPECT_EQ(doc.Text(), "");
    EXPECT_EQ(plugin->WriteString(doc, "s", "k", "w"), 1);
    doc.Release(1);
    EXPECT_LT(peak.Growth(), 64L << 20);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(static_cast<uint64_t>(after.st_size), GetParam());
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char head[10];
    EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    EXPECT_EQ(std::string(head, sizeof head), "[s]\r\nk=v\r\n");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"big.ini"});
}

INSTANTIATE_TEST_SUITE_P(Hostile, SparseTest,
                         ::testing::Values((uint64_t{2} << 30) + 1, (uint64_t{4} << 30) + 1),
                         [](const auto &info) { return info.param > (uint64_t{3} << 30) ? "Size4GiBPlus1" : "Size2GiBPlus1"; });

#endif  // !_WIN32

}  // namespace
}  // namespace velt::test
