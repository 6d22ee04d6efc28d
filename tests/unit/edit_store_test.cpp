// The edit store over a long life, and edits that run out of memory
// (through the allocation seam of support/AllocSeam.h).
#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "document/Veltor.h"
#include "platform/HostBuffer.h"
#include "support/AllocSeam.h"
#include "support/Capture.h"
#include "support/Records.h"
#include "support/ReferenceScan.h"

namespace velt {
namespace {

const std::string LF = "\n";

// The whole document: its records, header lines included, and its render.
std::string State(const Veltor &doc) {
    std::string out;
    for (const std::string &r : test::Records(doc)) out += r + "\n";
    for (const Section &s : doc.Sections()) out += "line:" + std::string(doc.View(doc.HeaderLine(s))) + "\n";
    const std::optional<SavedText> saved = doc.SaveToBuffer(platform::AllocHostBuffer);
    out += "render:" + std::string(saved->pBuf, saved->nLength);
    platform::FreeHostBuffer(saved->pBuf);
    return out;
}

// --- Memory stays bounded by what the document holds. ---
TEST(EditStore, SameKeyOverwrittenInPlace) {
    test::CaptureScope quiet;
    test::Parsed p("[s]" + LF + "k=loaded");
    p.doc.WriteString("s", "k", std::string(100, 'a'));
    const std::size_t bytes = p.doc.EditStoreBytes();
    for (int i = 0; i < 10000; ++i) {
        std::string v(100, static_cast<char>('a' + i % 26));
        p.doc.WriteString("s", "k", v);
    }
    EXPECT_EQ(p.doc.EditStoreBytes(), bytes);
    EXPECT_EQ(p.doc.GetString("s", "k"), std::string(100, static_cast<char>('a' + 9999 % 26)));
}

TEST(EditStore, GrowingAndShrinkingTextsStayBounded) {
    test::CaptureScope quiet;
    // Blank lines share one text of the store, which compaction must keep.
    test::Parsed p("[s]" + LF + LF + "k0=file" + LF + LF + "[t]");
    std::vector<std::string> last(40);
    std::size_t most = 0;
    for (int i = 0; i < 60000; ++i) {
        const int key = i % 40;
        std::string v(static_cast<std::size_t>(1 + (i * 7919) % 300), static_cast<char>('a' + i % 26));
        if (i % 11 == 0) v.clear();  // an empty text gives its room up
        const std::string name = "k" + std::to_string(key);
        p.doc.WriteString(key % 2 ? "s" : "t", name, v);
        last[static_cast<std::size_t>(key)] = v;
        ASSERT_LE(p.doc.EditStoreBytes(), 2 * p.doc.EditStoreLiveBytes() + 4096 + 300) << i;
        most = std::max(most, p.doc.EditStoreBytes());
    }
    EXPECT_LT(most, 64u * 1024);
    for (int key = 0; key < 40; ++key) {
        const std::string name = "k" + std::to_string(key);
        EXPECT_EQ(p.doc.GetString(key % 2 ? "s" : "t", name), last[static_cast<std::size_t>(key)]) << key;
    }
    std::vector<std::string> records = test::Records(p.doc);
    EXPECT_EQ(records[2], "raw: ");
    EXPECT_EQ(records[4], "raw: ");
}

// --- An edit that fails changes nothing: whichever allocation of the edit
// --- fails, the document is as before, and it still takes edits. ---
struct FailCase {
    const char *name;
    std::string bytes;
    std::function<void(Veltor &)> edit;   // the edit that fails
    std::function<void(Veltor &)> setup = nullptr;  // edits before it, when set
};
void PrintTo(const FailCase &c, std::ostream *os) { *os << c.name; }

class FailingEditTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(FailingEditTest, AllOrNothing) {
    const FailCase &c = GetParam();
    test::CaptureScope quiet;
    test::Parsed done(c.bytes);
    if (c.setup) c.setup(done.doc);
    c.edit(done.doc);
    const std::string after = State(done.doc);

    int failures = 0;
    for (long n = 0;; ++n) {
        test::Parsed p(c.bytes);
        if (c.setup) c.setup(p.doc);
        const std::string before = State(p.doc);
        bool failed = false;
        test::FailAllocationIn(n);
        try {
            c.edit(p.doc);
        } catch (const std::bad_alloc &) {
            failed = true;
        }
        test::FailAllocationIn(-1);
        if (!failed) {
            // Every allocation the edit makes has now been given.
            EXPECT_EQ(State(p.doc), after);
            break;
        }
        ++failures;
        ASSERT_EQ(State(p.doc), before) << "allocation " << n;
        // Whatever index the failed edit was updating still answers right.
        ASSERT_EQ(test::ReferenceScan(p.doc).Compare("s9", "k20"), "") << "allocation " << n;
        c.edit(p.doc);
        ASSERT_EQ(State(p.doc), after) << "allocation " << n;
        ASSERT_EQ(test::ReferenceScan(p.doc).Compare("s9", "k20"), "") << "allocation " << n;
    }
    EXPECT_GT(failures, 0);
}

const std::string FILE_TEXT = "[s]" + LF + "a=1" + LF + "; note" + LF + "Name[ca]=Vim" + LF + "k=v[" + LF + "b=2";
const std::string LONG_VALUE(5000, 'x');

// Long enough for the lookups' indexes, which a lookup builds.
std::string LongFile() {
    std::string f;
    for (int s = 0; s < 20; ++s) {
        f += "[s" + std::to_string(s) + "]" + LF;
        for (int k = 0; k < 30; ++k) f += "k" + std::to_string(k) + "=" + std::to_string(s) + LF;
        f += "; trailing comment" + LF;
    }
    return f;
}
void BuildIndexes(Veltor &d) {
    d.FindItem("s9", "k20");
    d.FindSectionIndex("s9");
    d.GetValue(9, "k20");
}

INSTANTIATE_TEST_SUITE_P(
    Edits, FailingEditTest,
    ::testing::Values(
        FailCase{"WriteStringNewSection", FILE_TEXT, [](Veltor &d) { d.WriteString("new", "k", "v"); }},
        FailCase{"WriteStringNewKey", FILE_TEXT, [](Veltor &d) { d.WriteString("s", "c", LONG_VALUE); }},
        FailCase{"WriteStringReplaces", FILE_TEXT, [](Veltor &d) { d.WriteString("s", "a", LONG_VALUE); }},
        FailCase{"WriteStringNoSections", "", [](Veltor &d) { d.WriteString("x", "k", "v"); }},
        FailCase{"AddSection", FILE_TEXT, [](Veltor &d) { d.AddSection(" new "); }},
        FailCase{"AddKeyValue", FILE_TEXT, [](Veltor &d) { d.AddKeyValue("ca", "Icon", "gvim"); }},
        FailCase{"SetValueByIndexGrows", FILE_TEXT, [](Veltor &d) { d.SetValueByIndex(0, 0, LONG_VALUE); },
                 [](Veltor &d) { d.WriteString("s", "a", "short"); }},
        FailCase{"SetValueInserts", FILE_TEXT, [](Veltor &d) { d.SetValue(0, "c", "3"); }},
        FailCase{"IndexedNewSection", LongFile(), [](Veltor &d) { d.WriteString("new", "k", "v"); }, BuildIndexes},
        FailCase{"IndexedNewKey", LongFile(), [](Veltor &d) { d.WriteString("s9", "k99", "v"); }, BuildIndexes},
        FailCase{"IndexedInsert", LongFile(), [](Veltor &d) { d.SetValue(9, "k99", "v"); }, BuildIndexes},
        // Replaced texts outweigh the live ones: the edit compacts the store.
        FailCase{"WhileCompacting", FILE_TEXT, [](Veltor &d) { d.WriteString("s", "a", std::string(3200, 'z')); },
                 [](Veltor &d) {
                     for (int i = 0; i < 2; ++i) d.WriteString("s", "a", std::string(3000 + 100 * i, 'y'));
                 }}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velt
