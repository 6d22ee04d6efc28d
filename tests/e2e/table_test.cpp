// The table as a host sees it, through the built library.
#include <gtest/gtest.h>

#include <cstring>

#include "support/OpenedFile.h"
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
    OpenedFile o("[s]\r\nk = v ; c\r\n\r\n; note\r\n", "a.ini");
    EXPECT_EQ(o.doc.Text(), "[s]\r\nk=v ; c\r\n \r\n; note\r\n");
    o.doc.Release(1);
    EXPECT_EQ(ReadBytes(o.path), "[s]\r\nk=v ; c\r\n \r\n; note\r\n");
}

}  // namespace
}  // namespace velt::test
