// Slot 8's buffer on Windows: a block of the process heap, so that a host
// built with any C runtime frees it with HeapFree(GetProcessHeap(), 0, p).
#include <gtest/gtest.h>

#include <windows.h>

#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

// The rendered text, and an empty one: both are heap blocks that the host
// owns and that outlive the document.
TEST(HostBuffer, IsABlockOfTheProcessHeapThatOutlivesTheDocument) {
    Plugin plugin;
    TempDir dir;
    struct Case {
        const char *file;      // null: a path that names no file
        std::string expected;  // the rendered text
    };
    const Case cases[] = {{"[s]\r\nk=v\r\n", "[s]\r\nk=v\r\n"}, {nullptr, ""}};
    for (const Case &c : cases) {
        std::string path = dir.File(c.file ? "a.ini" : "missing.ini");
        if (c.file) WriteBytes(path, c.file);
        VELTHANDLE doc = plugin->Create(path.c_str());
        ASSERT_NE(doc, nullptr);
        uint32_t len = 12345;
        char *p = plugin->SaveToBuffer(doc, &len);
        plugin->Release(doc, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, p));
        EXPECT_GE(HeapSize(GetProcessHeap(), 0, p), static_cast<SIZE_T>(len));
        EXPECT_EQ(std::string(p, len), c.expected);
        EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, p));
    }
}

}  // namespace
}  // namespace velt::test
