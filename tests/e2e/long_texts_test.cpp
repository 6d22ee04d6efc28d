// Lines whose texts are longer, or farther apart, than a stored item keeps
// in its short fields: keys of 65,535 and 65,536 bytes, values 65,535 and
// 65,536 bytes behind the end of their key (blanks around "=" and blanks
// squeezed out of a key count), a comment far behind an empty value, long
// values, comments and raw lines. Each must read, edit and render exactly
// as a short line does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/OpenedFile.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

struct LongLine {
    std::string line;      // as the file holds it, without CR LF
    std::string key;       // as stored; empty for a raw line
    std::string value;     // as stored
    std::string comment;   // as stored, behind the value's ";"
    std::string rendered;  // the line as SaveToBuffer gives it back
};

std::string Run(std::size_t n, char c) { return std::string(n, c); }

std::vector<LongLine> Lines() {
    const std::string k65535 = Run(65535, 'a'), k65536 = Run(65536, 'b'), LIMITS = Run(65535, 'h');
    const std::string v70k = Run(70000, 'v'), c70k = Run(70000, 'c');
    return {
        {k65535 + "=v1;c1", k65535, "v1", "c1", k65535 + "=v1;c1"},
        {k65536 + "=v2;c2", k65536, "v2", "c2", k65536 + "=v2;c2"},
        // 65,534 blanks and the "=": the value starts 65,535 bytes behind the key.
        {"k3" + Run(65534, ' ') + "=v3;c3", "k3", "v3", "c3", "k3=v3;c3"},
        {"k4" + Run(65535, ' ') + "=v4;c4", "k4", "v4", "c4", "k4=v4;c4"},
        // The blanks inside the key are taken out: 65,535 of them, then "=".
        {"k" + Run(65535, ' ') + "5=v5;c5", "k5", "v5", "c5", "k5=v5;c5"},
        {"k6=" + Run(65536, ' ') + ";c6", "k6", "", "c6", "k6=;c6"},
        {"k7 = " + v70k + ";" + c70k, "k7", v70k, c70k, "k7=" + v70k + ";" + c70k},
        {LIMITS + Run(65534, ' ') + "=v8", LIMITS, "v8", "", LIMITS + "=v8"},
        {"=" + Run(65536, '\t') + "v9;c9", "", "v9", "c9", "=v9;c9"},
        {";" + Run(69999, 'r'), "", "", "", ";" + Run(69999, 'r')},
    };
}

std::string File(const std::vector<LongLine> &lines) {
    std::string bytes = "[s]\r\n";
    for (const LongLine &l : lines) bytes += l.line + "\r\n";
    return bytes;
}

TEST(LongTexts, ReadEditRender) {
    const std::vector<LongLine> lines = Lines();
    OpenedFile o(File(lines), "long.ini");
    const PluginInterface &api = o.api();
    std::vector<char> buf(300000);

    std::string rendered = "[s]\r\n";
    int32_t keyIndex = 0;
    for (const LongLine &l : lines) {
        rendered += l.rendered + "\r\n";
        if (l.key.empty()) continue;
        SCOPED_TRACE(l.key.substr(0, 8) + " of " + std::to_string(l.key.size()));
        ASSERT_EQ(api.GetString(o.doc, "s", l.key.c_str(), buf.data(), static_cast<uint32_t>(buf.size())), 1);
        EXPECT_EQ(std::string(buf.data()), l.value);
        ASSERT_EQ(api.GetKeyValueByIndex(o.doc, "s", keyIndex, buf.data(), static_cast<uint32_t>(buf.size())), 1);
        EXPECT_EQ(std::string(buf.data()), l.key + "=" + l.value);
        ++keyIndex;
    }
    EXPECT_EQ(api.GetKeyCount(o.doc, 0), keyIndex);
    EXPECT_EQ(o.doc.Text(), rendered);

    // Every value replaced by index, one again by name, a key added: the
    // keys and comments stay where the file had them.
    std::string edited = "[s]\r\n";
    keyIndex = 0;
    for (const LongLine &l : lines) {
        if (l.key.empty()) {
            edited += l.rendered + "\r\n";
            continue;
        }
        const std::string value = "e" + std::to_string(keyIndex);
        ASSERT_EQ(api.SetValueByIndex(o.doc, 0, keyIndex, value.c_str()), 1);
        edited += l.key + "=" + value + (l.comment.empty() ? "" : ";" + l.comment) + "\r\n";
        ++keyIndex;
    }
    const std::string k65536 = lines[1].key;
    ASSERT_EQ(api.WriteString(o.doc, "s", k65536.c_str(), "again"), 1);
    ASSERT_EQ(api.WriteString(o.doc, "s", "new", "z"), 1);
    const std::string e1 = k65536 + "=e1;c2\r\n";
    edited.replace(edited.find(e1), e1.size(), k65536 + "=again;c2\r\n");
    edited += "new=z\r\n";
    ASSERT_EQ(api.GetString(o.doc, "s", lines[0].key.c_str(), buf.data(), static_cast<uint32_t>(buf.size())), 1);
    EXPECT_EQ(std::string(buf.data()), "e0");
    EXPECT_EQ(o.doc.Text(), edited);
    o.doc.Release(1);
    EXPECT_EQ(ReadBytes(o.path), edited);
}

}  // namespace
}  // namespace velt::test
