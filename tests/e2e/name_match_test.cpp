// VeltPlgTexts.hpp's CodePage compares names as the library's lookups by name
// do, for the hosts that walk sections by index and match names themselves
// (velt's keys and get --all): in the C locale, in ISO-8859-1 and in
// Shift-JIS. The library's own GetString is the measure: every section and
// key of the file has a value of its own, so the value found tells which one
// the lookup took, and the host must take the same first match.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Locales.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

struct Where {
    const char *name;
    const char *input, *charmap, *made;  // null: the locale the process has
    bool shiftJis;                       // where Linux takes the code page from the locale
};

const Where LOCALES[] = {
    {"C", nullptr, nullptr, nullptr, false},
    {"ISO-8859-1", "de_DE", "ISO-8859-1", "de_DE.ISO-8859-1", false},
    {"Shift-JIS", "ja_JP", "SHIFT_JIS", "ja_JP.SJIS", true},
};

// One-byte names a header and a key hold as they are (no lone lead byte),
// and in Shift-JIS double-byte ones: 83 41 and 83 61 have the trail bytes
// "A" and "a", 82 60 and 82 81 are the full-width A and a.
std::vector<std::string> Names(const veltplg::CodePage &cp, const char *refused) {
    std::vector<std::string> names;
    for (int b = 0x21; b < 0x100; ++b) {
        if (std::string(refused).find(static_cast<char>(b)) != std::string::npos) continue;
        if (cp.IsLead(static_cast<unsigned char>(b))) continue;
        names.emplace_back(1, static_cast<char>(b));
    }
    if (cp.IsLead(0x83) && cp.IsLead(0x82))
        for (const char *n : {"\x83\x41", "\x83\x61", "\x82\x60", "\x82\x81", "\x83\x41X", "\x83\x61x", "X\x83\x41"})
            names.emplace_back(n);
    return names;
}

// The first of names that the host takes for name.
std::optional<std::size_t> HostFirst(const veltplg::CodePage &cp, const std::vector<std::string> &names,
                                     const std::string &name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (cp.SameName(names[i], name)) return i;
    return std::nullopt;
}

TEST(NameMatch, HostComparesAsTheLookups) {
    Plugin plugin;
    TempDir dir;
    for (const Where &w : LOCALES) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<CtypeLocale> locale;
        if (w.made != nullptr) {
            const std::string made = MadeLocale(w.input, w.charmap, w.made);
            if (made.empty()) {
                std::printf("no %s locale here: skipped\n", w.name);
                continue;
            }
            locale = std::make_unique<CtypeLocale>(made);
            ASSERT_TRUE(locale->ok());
        }
        const veltplg::CodePage now = veltplg::CodePage::Current();
        const std::vector<std::string> sections = Names(now, "[];"), keys = Names(now, "[;=");
        std::string text;
        for (std::size_t i = 0; i < sections.size(); ++i) text += "[" + sections[i] + "]\nk=" + std::to_string(i) + "\n";
        text += "[keys]\n";
        for (std::size_t i = 0; i < keys.size(); ++i) text += keys[i] + "=" + std::to_string(i) + "\n";
        WriteBytes(dir.File("names.ini"), text);
        const veltplg::Document doc = plugin.Library().Open(dir.File("names.ini"));
        const veltplg::CodePage &cp = doc.Texts();
        for (const std::string &n : sections) {
            const std::optional<std::string> found = doc.Get(n, "k");
            ASSERT_TRUE(found) << n;
            EXPECT_EQ(std::to_string(HostFirst(cp, sections, n).value_or(99999)), *found) << "section " << n;
        }
        for (const std::string &n : keys) {
            const std::optional<std::string> found = doc.Get("keys", n);
            ASSERT_TRUE(found) << n;
            EXPECT_EQ(std::to_string(HostFirst(cp, keys, n).value_or(99999)), *found) << "key " << n;
        }
#ifndef _WIN32  // Windows takes the ANSI code page whatever the locale
        // That the locale was in force: "\xc4" and "\xe4" are one name in
        // ISO-8859-1 only, 83 41 and 83 61 two in Shift-JIS only.
        EXPECT_EQ(cp.SameName("\xc4", "\xe4"), std::string(w.name) == "ISO-8859-1");
        EXPECT_EQ(cp.SameName("\x83\x41", "\x83\x61"), !w.shiftJis);
#endif
    }
}

}  // namespace
}  // namespace velt::test
