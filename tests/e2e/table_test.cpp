// The table as a host sees it, through the built library.
#include <gtest/gtest.h>

#include <cstring>

#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

TEST(Table, SameAddressAndEntriesOnEveryCall) {
    Plugin plugin;
    const PluginInterface *a = plugin.GetInterfaceFn()();
    const PluginInterface *b = plugin.GetInterfaceFn()();
    EXPECT_EQ(a, b);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof *a));
}

TEST(Table, RoundTripThroughFile) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, "[s]\r\nk = v ; c\r\n\r\n; note\r\n");
    Doc doc(plugin, path);
    EXPECT_EQ(doc.Text(), "[s]\r\nk=v ; c\r\n \r\n; note\r\n");
    doc.Release(1);
    EXPECT_EQ(ReadBytes(path), "[s]\r\nk=v ; c\r\n \r\n; note\r\n");
}

}  // namespace
}  // namespace velt::test
