// A document's life through the table: Create, SaveToBuffer, Release.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

// --- A path without a file still gives a document, one without sections;
// --- a null path gives none. ---
TEST(Create, MissingFileGivesEmptyDocument) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("missing.ini");
    VELTHANDLE h = plugin->Create(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(plugin->GetSectionCount(h), 0);
    EXPECT_EQ(plugin->FindSectionIndex(h, ""), -1);
    EXPECT_EQ(plugin->FindSectionIndex(h, "s"), -1);
    uint32_t len = 777;
    char *p = plugin->SaveToBuffer(h, &len);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(len, 0u);
    Plugin::FreeBuffer(p);
    plugin->Release(h, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Create, NullPathGivesNull) {
    Plugin plugin;
    EXPECT_EQ(plugin->Create(nullptr), nullptr);
}

TEST(Release, NullHandleDoesNothing) {
    Plugin plugin;
    for (int32_t bSave : {0, 1, -1}) plugin->Release(nullptr, bSave);
}

// --- SaveToBuffer stores the count on every call, and its buffer belongs to
// --- the host: it outlives the document. ---
TEST(SaveToBuffer, CountOnEveryCallBufferOutlivesDocument) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, "k = 1\n");
    VELTHANDLE h = plugin->Create(path.c_str());
    ASSERT_NE(h, nullptr);
    char *first = nullptr;
    for (uint32_t before : {0xDEADBEEFu, 0u, 5u}) {
        uint32_t len = before;
        char *p = plugin->SaveToBuffer(h, &len);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(len, 5u) << before;
        EXPECT_EQ(std::string(p, 5), "k=1\r\n");
        if (first == nullptr) first = p;
        else Plugin::FreeBuffer(p);
    }
    plugin->Release(h, 0);
    EXPECT_EQ(std::string(first, 5), "k=1\r\n");
    Plugin::FreeBuffer(first);
}

// --- Documents share nothing, even when they come from one file. ---
TEST(Documents, SamePathIndependent) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, "[s]\nk=1\n");
    Doc a(plugin, path), b(plugin, path);
    EXPECT_EQ(plugin->WriteString(a, "s", "k", "2"), 1);
    EXPECT_EQ(a.Text(), "[s]\r\nk=2\r\n");
    EXPECT_EQ(b.Text(), "[s]\r\nk=1\r\n");
    a.Release(0);
    EXPECT_EQ(b.Text(), "[s]\r\nk=1\r\n");
    EXPECT_EQ(ReadBytes(path), "[s]\nk=1\n");
    b.Release(1);
    EXPECT_EQ(ReadBytes(path), "[s]\r\nk=1\r\n");
}

// --- Release writes the document back for every flag other than 0, to the
// --- path it was created from, and creates a file that was missing. ---
TEST(Release, SaveFlag) {
    Plugin plugin;
    TempDir dir;
    const std::pair<int32_t, const char *> cases[] = {
        {0, "k = 1\n"}, {1, "k=1\r\n"}, {-1, "k=1\r\n"}, {INT32_MIN, "k=1\r\n"}, {2, "k=1\r\n"}};
    for (const auto &[bSave, after] : cases) {
        std::string path = dir.File("a.ini");
        WriteBytes(path, "k = 1\n");
        VELTHANDLE h = plugin->Create(path.c_str());
        ASSERT_NE(h, nullptr);
        plugin->Release(h, bSave);
        EXPECT_EQ(ReadBytes(path), after) << bSave;
    }
}

TEST(Release, SaveCreatesMissingFile) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("new.ini");
    VELTHANDLE h = plugin->Create(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(plugin->WriteString(h, "s", "k", "v"), 1);
    plugin->Release(h, 1);
    EXPECT_EQ(ReadBytes(path), "[s]\r\nk=v\r\n");
}

TEST(Release, SaveWithEmptyPathWritesNothing) {
    Plugin plugin;
    TempDir dir;
    {
        // In the folder where a relative path would land.
        struct Cwd {
            std::filesystem::path before = std::filesystem::current_path();
            ~Cwd() { std::filesystem::current_path(before); }
        } cwd;
        std::filesystem::current_path(dir.Path());
        VELTHANDLE h = plugin->Create("");
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(plugin->WriteString(h, "s", "k", "v"), 1);
        plugin->Release(h, 1);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
}  // namespace velt::test
