// Null arguments: every slot gives its failure result, nothing crashes and
// nothing changes; no buffer is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "support/EditAndSave.h"
#include "support/OpenedFile.h"

namespace velt::test {
namespace {

// One row of the table: a call with a null argument and the number it has to give. It is filled by
// position, so the order name, call, result must match the braces in the table.
struct NullCall {
    const char *name;
    // Takes the interface, the open document and a writable buffer; a row ignores what it doesn't
    // need, as the null handle rows do with the document. A slot that returns a pointer is folded
    // into 0 for null and 1 for anything else, so that all rows compare as numbers.
    std::function<int64_t(const PluginInterface &, VELTHANDLE, char *buf)> call;
    // Signed and wide enough for every row, including the -1 of FindSectionIndex.
    int64_t result;
};

// Holds no state of its own: the document and the buffer are made in the test body, so each row
// starts with fresh ones.
class NullArgumentTest : public ::testing::TestWithParam<NullCall> {};

TEST_P(NullArgumentTest, FailureResult) {
    OpenedFile o(OLD_TEXT, "a.ini");
    char buf[300];
    // Filled before the call, so that a write by the slot shows up afterwards.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetParam().call(o.api(), o.doc, buf), GetParam().result);
    // The first byte is enough to catch even an empty string, whose terminator would land here.
    EXPECT_EQ(buf[0], 'x');  // no buffer was written
    // Compares rendered text with the file's text, so OLD_TEXT must be in the form a save gives:
    // CR LF line ends and no blanks around "=".
    EXPECT_EQ(o.doc.Text(), OLD_TEXT);
}

using Api = const PluginInterface &;
// At namespace scope, so the lambdas below can use it without a capture.
const VELTHANDLE NO_DOC = nullptr;

// The last argument turns each row's name into the test's name, so names must be unique and made
// of letters and digits. The Release row has no result to compare: it returns 0 itself and passes
// if the call comes back.
INSTANTIATE_TEST_SUITE_P(
    Slots, NullArgumentTest,
    ::testing::Values(
        NullCall{"CreateNullPath", [](Api a, VELTHANDLE, char *) { return a.Create(nullptr) == nullptr ? 0 : 1; }, 0},
        NullCall{"WriteStringNullSec", [](Api a, VELTHANDLE h, char *) { return a.WriteString(h, nullptr, "k", "v"); }, 0},
        NullCall{"WriteStringNullKey", [](Api a, VELTHANDLE h, char *) { return a.WriteString(h, "s", nullptr, "v"); }, 0},
        NullCall{"WriteStringNullValue", [](Api a, VELTHANDLE h, char *) { return a.WriteString(h, "s", "k", nullptr); }, 0},
        NullCall{"WriteStringNullHandle", [](Api a, VELTHANDLE, char *) { return a.WriteString(NO_DOC, "s", "k", "v"); }, 0},
        NullCall{"GetStringNullSec", [](Api a, VELTHANDLE h, char *b) { return a.GetString(h, nullptr, "k", b, 10); }, 0},
        NullCall{"GetStringNullKey", [](Api a, VELTHANDLE h, char *b) { return a.GetString(h, "s", nullptr, b, 10); }, 0},
        NullCall{"GetStringNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetString(h, "s", "k", nullptr, 10); }, 0},
        NullCall{"GetStringNullHandle", [](Api a, VELTHANDLE, char *b) { return a.GetString(NO_DOC, "s", "k", b, 10); }, 0},
        NullCall{"WriteSectionKeyNullSec", [](Api a, VELTHANDLE h, char *) { return a.WriteSectionKey(h, nullptr, nullptr, "v"); }, 0},
        NullCall{"WriteSectionKeyNullValue", [](Api a, VELTHANDLE h, char *) { return a.WriteSectionKey(h, "s", nullptr, nullptr); }, 0},
        NullCall{"GetKeyValueByIndexNullSec", [](Api a, VELTHANDLE h, char *b) { return a.GetKeyValueByIndex(h, nullptr, 0, b, 10); }, 0},
        NullCall{"GetKeyValueByIndexNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetKeyValueByIndex(h, "s", 0, nullptr, 10); }, 0},
        NullCall{"SetValueByIndexNullValue", [](Api a, VELTHANDLE h, char *) { return a.SetValueByIndex(h, 0, 0, nullptr); }, 0},
        NullCall{"GetValueByIndexNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetValueByIndex(h, 0, 0, nullptr, 10); }, 0},
        NullCall{"FindSectionIndexNullSec", [](Api a, VELTHANDLE h, char *) { return a.FindSectionIndex(h, nullptr); }, -1},
        NullCall{"FindSectionIndexNullHandle", [](Api a, VELTHANDLE, char *) { return a.FindSectionIndex(NO_DOC, "s"); }, -1},
        NullCall{"SaveToBufferNullCount", [](Api a, VELTHANDLE h, char *) { return a.SaveToBuffer(h, nullptr) == nullptr ? 0 : 1; }, 0},
        NullCall{"SaveToBufferNullHandle",
                 [](Api a, VELTHANDLE, char *) {
                     // Starts nonzero so that a count left alone is noticed: with a null pointer
                     // back but n still 7, the lambda gives 1 and the row fails.
                     uint32_t n = 7;
                     return a.SaveToBuffer(NO_DOC, &n) == nullptr && n == 0 ? 0 : 1;
                 },
                 0},
        NullCall{"GetSectionCountNullHandle", [](Api a, VELTHANDLE, char *) { return a.GetSectionCount(NO_DOC); }, 0},
        NullCall{"GetKeyCountNullHandle", [](Api a, VELTHANDLE, char *) { return a.GetKeyCount(NO_DOC, 0); }, 0},
        NullCall{"GetSectionNameNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetSectionName(h, 0, nullptr); }, 1111},
        NullCall{"GetSectionNameNullHandle", [](Api a, VELTHANDLE, char *b) { return a.GetSectionName(NO_DOC, 0, b); }, 1111},
        NullCall{"GetKeyNameNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetKeyName(h, 0, 0, nullptr); }, 1145},
        NullCall{"GetValueNullKey", [](Api a, VELTHANDLE h, char *b) { return a.GetValue(h, 0, nullptr, b, 10); }, 0},
        NullCall{"GetValueNullBuffer", [](Api a, VELTHANDLE h, char *) { return a.GetValue(h, 0, "k", nullptr, 10); }, 0},
        NullCall{"SetValueNullKey", [](Api a, VELTHANDLE h, char *) { return a.SetValue(h, 0, nullptr, "v"); }, 0},
        NullCall{"SetValueNullValue", [](Api a, VELTHANDLE h, char *) { return a.SetValue(h, 0, "k", nullptr); }, 0},
        NullCall{"ReleaseNullHandle", [](Api a, VELTHANDLE, char *) { a.Release(NO_DOC, 1); return 0; }, 0}),
    [](const ::testing::TestParamInfo<NullCall> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace velt::test
