// The edit slots as a host sees them: where each edit lands, shown as the
// rendered text of SaveToBuffer, what it answers, and that the section-name
// snapshot never moves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/OpenedFile.h"

namespace velt::test {
namespace {

using Found = std::optional<std::string>;

// Sections by position: 0 unnamed with top=0; 1 "A" with Key (value "1 ",
// comment "c"), the comment ";note" and a blank line; 2 "B" with the
// comment ";only". Section indices: "A" 0, "B" 1.
constexpr const char *DOC_TEXT =
    "top=0\r\n"
    "[A]\r\n"
    "Key=1 ;c\r\n"
    ";note\r\n"
    "\r\n"
    "[B]\r\n"
    ";only\r\n";

// The same document as SaveToBuffer renders it, in pieces.
const std::string TOP_PART = "top=0\r\n";
const std::string HEADER_A = "[A]\r\n";
const std::string KEY_LINE = "Key=1 ;c\r\n";
const std::string TAIL_PART = ";note\r\n \r\n";
const std::string SECTION_B = "[B]\r\n;only\r\n";
const std::string RENDERED = TOP_PART + HEADER_A + KEY_LINE + TAIL_PART + SECTION_B;

struct Opened : OpenedFile {
    using OpenedFile::OpenedFile;

    Found GetString(const char *sec, const char *key) const {
        std::vector<char> buf(2000, 'x');
        if (api().GetString(doc, sec, key, buf.data(), static_cast<uint32_t>(buf.size())) == 0) return {};
        return std::string(buf.data());
    }
    Found GetValue(int32_t sec, const char *key) const {
        std::vector<char> buf(2000, 'x');
        if (api().GetValue(doc, sec, key, buf.data(), static_cast<uint32_t>(buf.size())) == 0) return {};
        return std::string(buf.data());
    }
    // GetSectionName for indices 0 to 3: the name, or "#" and the code.
    std::vector<std::string> SectionNames() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < 4; ++i) {
            char buf[300];
            int64_t r = api().GetSectionName(doc, i, buf);
            out.push_back(r == 0 ? std::string(buf) : "#" + std::to_string(r));
        }
        return out;
    }
};

using Edit = std::function<int32_t(const PluginInterface &, VELTHANDLE)>;

struct EditCase {
    const char *what;
    Edit edit;
    int32_t result;
    std::string rendered;
};

void RunCases(const std::string &doc, const std::vector<EditCase> &cases) {
    for (const EditCase &c : cases) {
        Opened o(doc);
        EXPECT_EQ(c.edit(o.api(), o.doc), c.result) << c.what;
        EXPECT_EQ(o.doc.Text(), c.rendered) << c.what;
    }
}

// WriteString: a found item gets the new value and keeps its key, case and
// comment; a missing key goes to the end of its section, behind closing
// comment and blank lines; a missing section goes to the end of the
// document. The section is found with the given name trimmed, the item
// with it untrimmed, so " A " adds a second Key to "A".
TEST(Edits, WriteStringPlacement) {
    RunCases(DOC_TEXT, {
        {"replace ignoring case", [](auto &a, auto h) { return a.WriteString(h, "a", "KEY", "9"); }, 1,
         TOP_PART + HEADER_A + "Key=9;c\r\n" + TAIL_PART + SECTION_B},
        {"new key at end of section", [](auto &a, auto h) { return a.WriteString(h, "A", "new", "5"); }, 1,
         TOP_PART + HEADER_A + KEY_LINE + TAIL_PART + "new=5\r\n" + SECTION_B},
        {"new section at end", [](auto &a, auto h) { return a.WriteString(h, "C", "k", "1"); }, 1,
         RENDERED + "[C]\r\nk=1\r\n"},
        {"unnamed section value", [](auto &a, auto h) { return a.WriteString(h, "", "top", "1"); }, 1,
         "top=1\r\n" + HEADER_A + KEY_LINE + TAIL_PART + SECTION_B},
        {"unnamed section new key", [](auto &a, auto h) { return a.WriteString(h, "", "x", "2"); }, 1,
         TOP_PART + "x=2\r\n" + HEADER_A + KEY_LINE + TAIL_PART + SECTION_B},
        {"blanks around an existing name", [](auto &a, auto h) { return a.WriteString(h, " A ", "Key", "7"); }, 1,
         TOP_PART + HEADER_A + KEY_LINE + TAIL_PART + "Key=7\r\n" + SECTION_B},
        {"untrimmed given key never matches",
         [](auto &a, auto h) { return a.WriteString(h, "A", " Key", "7") + a.WriteString(h, "A", " Key", "8"); }, 2,
         TOP_PART + HEADER_A + KEY_LINE + TAIL_PART + " Key=7\r\n Key=8\r\n" + SECTION_B},
        {"section of raw lines only", [](auto &a, auto h) { return a.WriteString(h, "b", "k", "1"); }, 1,
         RENDERED + "k=1\r\n"},
    });
}

TEST(Edits, WriteStringSecondLookIgnoresCaseAndFirstSectionWins) {
    Opened o(DOC_TEXT);
    ASSERT_EQ(o.api().WriteString(o.doc, "C", "k", "1"), 1);
    EXPECT_EQ(o.api().GetSectionCount(o.doc), 3);
    EXPECT_EQ(o.api().FindSectionIndex(o.doc, "C"), 2);
    char buf[8];
    ASSERT_EQ(o.api().GetValueByIndex(o.doc, 2, 0, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "1");
    EXPECT_EQ(o.api().GetSectionName(o.doc, 2, buf), 1111);
    EXPECT_EQ(o.api().WriteString(o.doc, "c", "K", "2"), 1);
    EXPECT_EQ(o.doc.Text(), RENDERED + "[C]\r\nk=2\r\n");

    // " A " added its Key behind the first; reading by name still gives the first.
    ASSERT_EQ(o.api().WriteString(o.doc, " A ", "Key", "7"), 1);
    EXPECT_EQ(o.GetString("A", "Key"), Found("1 "));

    Opened twice("[A]\r\na=1\r\n[A]\r\nb=2\r\n");
    EXPECT_EQ(twice.api().WriteString(twice.doc, "A", "c", "3"), 1);
    EXPECT_EQ(twice.doc.Text(), "[A]\r\na=1\r\nc=3\r\n[A]\r\nb=2\r\n");
}

// SetValue compares keys exactly and passes over empty keys; a miss inserts
// directly behind the last key/value item (in front of trailing comments)
// and answers 0; a section without key/value items gets nothing.
TEST(Edits, SetValuePlacement) {
    RunCases(DOC_TEXT, {
        {"replace exact", [](auto &a, auto h) { return a.SetValue(h, 0, "Key", "2"); }, 1,
         TOP_PART + HEADER_A + "Key=2;c\r\n" + TAIL_PART + SECTION_B},
        {"case differs: insert", [](auto &a, auto h) { return a.SetValue(h, 0, "key", "3"); }, 0,
         TOP_PART + HEADER_A + KEY_LINE + "key=3\r\n" + TAIL_PART + SECTION_B},
        {"empty key: insert", [](auto &a, auto h) { return a.SetValue(h, 0, "", "v"); }, 0,
         TOP_PART + HEADER_A + KEY_LINE + "=v\r\n" + TAIL_PART + SECTION_B},
        {"no key/value item", [](auto &a, auto h) { return a.SetValue(h, 1, "k", "1"); }, 0, RENDERED},
        {"index past the sections", [](auto &a, auto h) { return a.SetValue(h, 2, "k", "1"); }, 0, RENDERED},
        {"negative index", [](auto &a, auto h) { return a.SetValue(h, -1, "k", "1"); }, 0, RENDERED},
    });
    // The last key/value item may have an empty key: the new item goes behind it.
    RunCases("[S]\r\na=1\r\n;x\r\njunk\r\n;y\r\n\r\n", {
        {"behind the last key/value item", [](auto &a, auto h) { return a.SetValue(h, 0, "c", "3"); }, 0,
         "[S]\r\na=1\r\n;x\r\n=junk\r\nc=3\r\n;y\r\n \r\n"},
    });
}

// SetValueByIndex: section index, then key index over items with a key;
// comment and blank lines have no key index.
TEST(Edits, SetValueByIndex) {
    RunCases(DOC_TEXT, {
        {"0/0", [](auto &a, auto h) { return a.SetValueByIndex(h, 0, 0, "v"); }, 1,
         TOP_PART + HEADER_A + "Key=v;c\r\n" + TAIL_PART + SECTION_B},
        {"0/1", [](auto &a, auto h) { return a.SetValueByIndex(h, 0, 1, "v"); }, 0, RENDERED},
        {"1/0", [](auto &a, auto h) { return a.SetValueByIndex(h, 1, 0, "v"); }, 0, RENDERED},
        {"-1/0", [](auto &a, auto h) { return a.SetValueByIndex(h, -1, 0, "v"); }, 0, RENDERED},
        {"0/-1", [](auto &a, auto h) { return a.SetValueByIndex(h, 0, -1, "v"); }, 0, RENDERED},
    });
}

// WriteSectionKey stores the value under a key equal to the section name
// and never reads its middle argument, which need not be a pointer.
TEST(Edits, WriteSectionKeyUsesSectionNameAsKey) {
    const void *notAPointer = reinterpret_cast<const void *>(0x1);
    RunCases(DOC_TEXT, {
        {"existing section", [&](auto &a, auto h) { return a.WriteSectionKey(h, "A", notAPointer, "v"); }, 1,
         TOP_PART + HEADER_A + KEY_LINE + TAIL_PART + "A=v\r\n" + SECTION_B},
        {"new section", [&](auto &a, auto h) { return a.WriteSectionKey(h, "N", notAPointer, "v"); }, 1,
         RENDERED + "[N]\r\nN=v\r\n"},
        {"twice replaces",
         [&](auto &a, auto h) {
             return a.WriteSectionKey(h, "N", notAPointer, "v") + a.WriteSectionKey(h, "n", nullptr, "w");
         },
         2, RENDERED + "[N]\r\nN=w\r\n"},
    });
}

// A missing section named with whitespace around it is stored trimmed, so
// the edit lands in it and later edits under the same name find it.
TEST(Edits, BlanksAroundMissingSectionName) {
    Opened o(DOC_TEXT);
    EXPECT_EQ(o.api().WriteString(o.doc, " N ", "k", "1"), 1);
    EXPECT_EQ(o.doc.Text(), RENDERED + "[N]\r\nk=1\r\n");
    EXPECT_EQ(o.api().WriteString(o.doc, " N ", "j", "2"), 1);
    EXPECT_EQ(o.api().WriteString(o.doc, "\tn\t", "i", "3"), 1);
    EXPECT_EQ(o.doc.Text(), RENDERED + "[N]\r\nk=1\r\nj=2\r\ni=3\r\n");
    EXPECT_EQ(o.api().GetSectionCount(o.doc), 3);
    EXPECT_EQ(o.api().FindSectionIndex(o.doc, "N"), 2);
    EXPECT_EQ(o.GetString("N", "j"), Found("2"));
    EXPECT_EQ(o.api().WriteString(o.doc, "N", "k", "4"), 1);
    EXPECT_EQ(o.GetValue(2, "k"), Found("4"));
}

// Edits never change the snapshot that GetSectionName reads.
TEST(Edits, SnapshotNeverChanges) {
    Opened o(DOC_TEXT);
    const std::vector<std::string> before = o.SectionNames();
    EXPECT_EQ(before, (std::vector<std::string>{"A", "B", "#1111", "#1111"}));
    o.api().WriteString(o.doc, "C", "k", "1");
    o.api().WriteString(o.doc, " D ", "k", "1");
    o.api().WriteString(o.doc, "A", "new", "1");
    o.api().SetValue(o.doc, 0, "Key", "2");
    o.api().SetValue(o.doc, 2, "k2", "2");
    o.api().SetValueByIndex(o.doc, 3, 0, "3");
    o.api().WriteSectionKey(o.doc, "E", nullptr, "4");
    EXPECT_EQ(o.api().GetSectionCount(o.doc), 5);
    EXPECT_EQ(o.SectionNames(), before);
}

// Texts longer than 259 bytes are stored whole, by every edit.
TEST(Edits, LongTextsStoredWhole) {
    const std::string sec(300, 's'), key(300, 'k'), v1(400, '1'), v2(500, '2'), v3(600, '3');
    Opened o(DOC_TEXT);
    EXPECT_EQ(o.api().WriteString(o.doc, sec.c_str(), key.c_str(), v1.c_str()), 1);
    EXPECT_EQ(o.GetString(sec.c_str(), key.c_str()), Found(v1));
    EXPECT_EQ(o.doc.Text(), RENDERED + "[" + sec + "]\r\n" + key + "=" + v1 + "\r\n");

    EXPECT_EQ(o.api().SetValueByIndex(o.doc, 2, 0, v2.c_str()), 1);
    EXPECT_EQ(o.GetValue(2, key.c_str()), Found(v2));
    EXPECT_EQ(o.api().SetValue(o.doc, 0, key.c_str(), v3.c_str()), 0);
    EXPECT_EQ(o.GetValue(0, key.c_str()), Found(v3));
    EXPECT_EQ(o.doc.Text(), TOP_PART + HEADER_A + KEY_LINE + key + "=" + v3 + "\r\n" + TAIL_PART + SECTION_B + "[" + sec + "]\r\n" + key +
                                "=" + v2 + "\r\n");
}

// A document from a missing file has no sections until an edit adds one.
TEST(Edits, MissingFileGainsSections) {
    Opened o(NO_FILE, "missing.ini");
    EXPECT_EQ(o.api().SetValue(o.doc, 0, "k", "1"), 0);
    EXPECT_EQ(o.api().SetValueByIndex(o.doc, 0, 0, "1"), 0);
    EXPECT_EQ(o.doc.Text(), "");
    EXPECT_EQ(o.api().WriteString(o.doc, "s", "k", "1"), 1);
    EXPECT_EQ(o.api().GetSectionCount(o.doc), 1);
    EXPECT_EQ(o.api().FindSectionIndex(o.doc, "s"), 0);
    EXPECT_EQ(o.api().SetValue(o.doc, 0, "k", "2"), 1);
    EXPECT_EQ(o.api().WriteString(o.doc, "", "top", "0"), 1);  // an unnamed section, behind "s"
    EXPECT_EQ(o.doc.Text(), "[s]\r\nk=2\r\ntop=0\r\n");
    char buf[300];
    EXPECT_EQ(o.api().GetSectionName(o.doc, 0, buf), 1111);
}

// Release with bSave writes the edits to the file; opening it again reads
// them back.
TEST(Edits, ReleaseSavesAndReopenReadsBack) {
    Opened o(DOC_TEXT);
    const Plugin &plugin = o.plugin;
    const std::string &path = o.path;
    o.api().WriteString(o.doc, "A", "new", "5");
    o.api().SetValue(o.doc, 0, "Key", "2");
    o.api().WriteString(o.doc, "C", "k", "1");
    const std::string rendered = o.doc.Text();
    o.doc.Release(1);
    EXPECT_EQ(ReadBytes(path), rendered);
    EXPECT_EQ(rendered, TOP_PART + HEADER_A + "Key=2;c\r\n" + TAIL_PART + "new=5\r\n" + SECTION_B + "[C]\r\nk=1\r\n");

    Doc again(plugin, path);
    char buf[32];
    ASSERT_EQ(plugin->GetString(again, "A", "new", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "5");
    ASSERT_EQ(plugin->GetValue(again, 0, "Key", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "2");
    ASSERT_EQ(plugin->GetSectionName(again, 2, buf), 0);  // now loaded, so in the snapshot
    EXPECT_STREQ(buf, "C");
    EXPECT_EQ(again.Text(), rendered);

    // Without bSave the file stays as it was.
    {
        Doc doc(plugin, path);
        plugin->WriteString(doc, "D", "k", "1");
        doc.Release(0);
    }
    EXPECT_EQ(ReadBytes(path), rendered);
}

// Lists that edits grow past a megabyte (the edit store's bytes and slots,
// two sections' own items, the key table of the larger, made ready before
// each growth) are taken from the system and grow by moving their pages:
// every text must survive each growth, the compaction that follows values
// given up, and a shrink back below it.
TEST(Edits, ListsGrownPastAMegabyteKeepEveryText) {
    Opened o(DOC_TEXT);
    constexpr int KEYS = 240000;
    std::vector<std::string> value(KEYS);
    auto sectionOf = [](int i) { return i % 8 ? "big" : "Big2"; };
    auto write = [&](int i, const std::string &v) {
        value[static_cast<std::size_t>(i)] = v;
        ASSERT_EQ(o.api().WriteString(o.doc, sectionOf(i), ("k" + std::to_string(i)).c_str(), v.c_str()), 1)
            << i;
    };
    for (int i = 0; i < KEYS; ++i) write(i, "v" + std::to_string(i) + "-0123456789ab");
    // Longer values move to the end of the store; emptied ones give their
    // room up, until the waste outweighs the live texts and is compacted.
    for (int i = 0; i < KEYS; ++i)
        if (i % 3 == 0)
            write(i, "");
        else if (i % 2 == 0)
            write(i, std::string(40, static_cast<char>('a' + i % 26)));
    // Nearly every text given up: the store shrinks below a megabyte again.
    for (int i = 0; i < KEYS; ++i)
        if (i % 100 != 1) write(i, "");

    std::string expected = RENDERED;
    for (const char *sec : {"Big2", "big"}) {
        expected += std::string("[") + sec + "]\r\n";
        for (int i = 0; i < KEYS; ++i)
            if (sectionOf(i) == std::string(sec))
                expected += "k" + std::to_string(i) + "=" + value[static_cast<std::size_t>(i)] + "\r\n";
    }
    EXPECT_EQ(o.doc.Text(), expected);
    for (int i = 0; i < KEYS; i += 7)
        ASSERT_EQ(o.GetString(sectionOf(i), ("k" + std::to_string(i)).c_str()),
                  value[static_cast<std::size_t>(i)])
            << i;
    EXPECT_EQ(o.GetString("A", "Key"), "1 ");
}

}  // namespace
}  // namespace velt::test
