// A file that the load did not read whole (a NUL ends the text, UTF-16 is
// read as bytes) is never written: the part that was read must not replace
// the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/OpenedFile.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

const std::string NUL(1, '\0');

struct Partial {
    const char *name;
    std::string bytes;
    std::string rendered;  // what the document holds
};

class PartialTest : public ::testing::TestWithParam<Partial> {};

TEST_P(PartialTest, SaveLeavesFileUntouched) {
    const Partial &c = GetParam();
    OpenedFile o(c.bytes, "a.ini");
    EXPECT_EQ(o.doc.Text(), c.rendered);
    EXPECT_EQ(o.api().WriteString(o.doc, "s", "new", "1"), 1);
    o.doc.Release(1);
    EXPECT_EQ(ReadBytes(o.path), c.bytes);
    EXPECT_EQ(Listing(o.dir.Path()), std::vector<std::string>{"a.ini"});
}

std::string Utf16(const std::string &ascii) {
    std::string out = "\xFF\xFE";
    for (char ch : ascii) out += std::string{ch, '\0'};
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, PartialTest,
    ::testing::Values(
        Partial{"NulAtStart", NUL + "[s]\r\nk=1\r\n", " \r\n"},
        Partial{"NulInMiddle", "[s]\r\nk=1" + NUL + "k=2\r\n", "[s]\r\nk=1\r\n"},
        Partial{"NulAtEnd", "[s]\r\nk=1\r\n" + NUL, "[s]\r\nk=1\r\n \r\n"},
        Partial{"Utf16Le", Utf16("[s]\r\nk=v\r\n"), "\xFF\xFE[\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velt::test
