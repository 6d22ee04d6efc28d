// Two processes saving one file, each its own key, each reading the file
// back after every save: no save that landed is ever undone by a save of a
// document loaded before it, and no load ever finds the file missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/Plugin.h"
#include "support/TestFiles.h"
#include "win/save/Roles.h"
#include "win/save/WinFiles.h"

namespace velt::test {
namespace {

struct SaverReport {
    int landed = -1, undone = -1, missing = -1;
    long last = -1;
};

SaverReport Parse(const std::string &line) {
    SaverReport r;
    std::sscanf(line.c_str(), "landed %d last %ld undone %d missing %d", &r.landed, &r.last, &r.undone,
                &r.missing);
    return r;
}

TEST(ConcurrentSaves, NoLandedSaveUndoneAndNeverMissing) {
    constexpr int COUNT = 300;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, "[s]\r\na=0\r\nb=0\r\n");
    Child a({ROLE_SAVER, path, "a", std::to_string(COUNT)}),
        b({ROLE_SAVER, path, "b", std::to_string(COUNT)});
    a.Send("go");
    b.Send("go");
    const std::string lineA = a.ReadLine(), lineB = b.ReadLine();
    ASSERT_EQ(a.Wait(60000), 0u) << lineA;
    ASSERT_EQ(b.Wait(60000), 0u) << lineB;
    const SaverReport ra = Parse(lineA), rb = Parse(lineB);
    std::printf("saver a: %s\nsaver b: %s\n", lineA.c_str(), lineB.c_str());
    EXPECT_EQ(ra.undone, 0) << lineA;
    EXPECT_EQ(rb.undone, 0) << lineB;
    EXPECT_EQ(ra.missing, 0) << lineA;
    EXPECT_EQ(rb.missing, 0) << lineB;
    // A save is refused only when the other one landed between its load
    // and its save (which one loses most is a matter of timing): of every
    // four saves, at least one lands.
    EXPECT_GE(ra.landed + rb.landed, COUNT / 2) << lineA << "; " << lineB;
    // The last save each saw land is what the file holds.
    EXPECT_EQ(ReadBytes(path),
              "[s]\r\na=" + std::to_string(ra.last) + "\r\nb=" + std::to_string(rb.last) + "\r\n");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"a.ini"});
}

}  // namespace
}  // namespace velt::test
