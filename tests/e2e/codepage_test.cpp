// Texts in the process's multibyte code page, through the built library:
// Shift-JIS (code page 932), whose trail bytes include "[" and "]", and the
// ANSI code page's own characters in file names and in lower-casing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#ifndef _WIN32
#include <locale.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/Locales.h"
#include "support/OpenedFile.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

#ifdef _WIN32
// The ANSI code page Wine or Windows started this process under. A run that
// names one in VELTPLG_EXPECT_ACP fails when it did not get it, so that the
// double-byte tests cannot quietly skip.
unsigned AnsiCodePage() { return GetACP(); }

TEST(CodePage, RunsUnderTheAnsiCodePageItAskedFor) {
    const char *want = std::getenv("VELTPLG_EXPECT_ACP");
    if (want == nullptr || *want == '\0') GTEST_SKIP() << "VELTPLG_EXPECT_ACP is not set";
    EXPECT_EQ(AnsiCodePage(), static_cast<unsigned>(std::strtoul(want, nullptr, 10)));
}
#endif

// Switches the process to code page 932 for one test, or says why it cannot.
class ShiftJis {
public:
    ShiftJis() {
#ifdef _WIN32
        if (AnsiCodePage() != 932) m_why = "the ANSI code page is not 932 (start Wine with LC_ALL=ja_JP.UTF-8)";
#else
        std::string name = MadeLocale("ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
        if (!name.empty()) m_locale = std::make_unique<CtypeLocale>(name);
        if (!m_locale || !m_locale->ok()) m_why = "no Shift-JIS locale (localedef cannot make ja_JP.SJIS)";
#endif
    }
    const std::string &Why() const { return m_why; }

private:
    std::string m_why;
#ifndef _WIN32
    std::unique_ptr<CtypeLocale> m_locale;
#endif
};

// Shift-JIS characters whose trail byte is "[" or "]": ゼ 83 5B, ゾ 83 5D.
const char ZE[] = "\x83\x5b", ZO[] = "\x83\x5d";

// A trail byte equal to "[" or "]" neither opens nor closes a section header.
TEST(CodePage, ShiftJisTrailBytesAreNoBrackets) {
    ShiftJis sjis;
    if (!sjis.Why().empty()) GTEST_SKIP() << sjis.Why();
    const std::string zeZo = std::string(ZE) + ZO;
    OpenedFile o("[s]\r\nk=" + zeZo + "\r\n[" + ZO + "]\r\nj=1\r\n", "sjis.ini");

    // Read byte by byte, "k=" 83 "[" 83 "]" would be a header named 83.
    EXPECT_EQ(o.api().GetSectionCount(o.doc), 2);
    char buf[VELTPLG_NAME_BUFFER_SIZE] = {};
    ASSERT_EQ(o.api().GetString(o.doc, "s", "k", buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), zeZo);
    ASSERT_EQ(o.api().GetSectionName(o.doc, 1, buf), 0);
    EXPECT_EQ(std::string(buf), ZO);
    EXPECT_EQ(o.api().GetString(o.doc, ZO, "j", buf, sizeof buf), 1);
    EXPECT_EQ(o.doc.Text(), "[s]\r\nk=" + zeZo + "\r\n[" + ZO + "]\r\nj=1\r\n");
}

// Lower-casing takes a double-byte character whole: its trail byte "A"
// (ア 83 41) is not lowered into "a" (83 61 is another character).
// Values are cut at a character boundary, never inside one.
TEST(CodePage, ShiftJisCharactersStayWhole) {
    ShiftJis sjis;
    if (!sjis.Why().empty()) GTEST_SKIP() << sjis.Why();
    const std::string zeZo = std::string(ZE) + ZO;
    OpenedFile o("[s]\r\n\x83\x41=1\r\nv=" + zeZo + "\r\n", "sjis.ini");

    char buf[8];
    EXPECT_EQ(o.api().GetString(o.doc, "S", "\x83\x41", buf, sizeof buf), 1);
    EXPECT_EQ(o.api().GetString(o.doc, "s", "\x83\x61", buf, sizeof buf), 0);

    // nBufLen, the bytes that fit (nBufLen - 1), the text that comes back.
    const struct {
        uint32_t nBufLen;
        std::string expected;
    } cuts[] = {{2, ""}, {3, ZE}, {4, ZE}, {5, zeZo}};
    for (const auto &cut : cuts) {
        std::string out(8, 'x');
        ASSERT_EQ(o.api().GetString(o.doc, "s", "v", out.data(), cut.nBufLen), 1) << cut.nBufLen;
        EXPECT_EQ(std::string(out.c_str()), cut.expected) << "nBufLen " << cut.nBufLen;
    }
}

#ifndef _WIN32
// Each document takes the case rules of the locale in force on its thread
// when it is created, however often the locale changes in between and
// whichever thread's own locale (uselocale) is in force: the tables made for
// earlier locales must never leak into a later document.
TEST(CodePage, EachDocumentTakesTheLocaleOfItsCreate) {
    const std::string latin1 = MadeLocale("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1");
    if (latin1.empty()) GTEST_SKIP() << "no Latin-1 locale";
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("umlaut.ini");
    WriteBytes(path, "[\xC4rger]\r\nk=1\r\n");  // Latin-1 capital A umlaut
    // Under Latin-1 the small a umlaut (E4) is the same letter; elsewhere not.
    auto matchesSmall = [&] {
        Doc doc(plugin, path);
        char buf[8];
        return plugin->GetString(doc, "\xE4rger", "k", buf, sizeof buf) == 1;
    };
    const struct {
        const char *locale;
        bool small;
    } steps[] = {{"C", false}, {nullptr, true}, {"C", false}, {"C.UTF-8", false}, {nullptr, true}, {"C", false}};
    for (const auto &step : steps) {
        CtypeLocale locale(step.locale ? step.locale : latin1.c_str());
        if (!locale.ok()) continue;  // C.UTF-8 is not everywhere
        EXPECT_EQ(matchesSmall(), step.small) << (step.locale ? step.locale : latin1.c_str());
    }

    // A thread on its own C locale while the process is in Latin-1. (The
    // thread takes "C": glibc's newlocale leaks a little whenever LOCPATH,
    // which the made locales need, is set and the name is another one.)
    CtypeLocale process(latin1);
    ASSERT_TRUE(process.ok());
    locale_t own = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    ASSERT_NE(own, static_cast<locale_t>(0));
    bool onThread = true;
    std::thread t([&] {
        locale_t previous = uselocale(own);
        onThread = matchesSmall();
        uselocale(previous);
    });
    t.join();
    freelocale(own);
    EXPECT_FALSE(onThread);
    EXPECT_TRUE(matchesSmall());
}

// A Latin-1 letter beyond ASCII at either end of a word of a long name,
// where the comparison lowers eight bytes at a time.
TEST(CodePage, Latin1LettersMatchIgnoringCaseAnywhereInLongNames) {
    const std::string latin1 = MadeLocale("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1");
    if (latin1.empty()) GTEST_SKIP() << "no Latin-1 locale";
    CtypeLocale locale(latin1);
    ASSERT_TRUE(locale.ok());
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("long.ini");
    const std::string name = "\xC4nderungsprotokoll\xC4";  // 20 bytes, capital A umlaut first and last
    WriteBytes(path, "[" + name + "]\r\nSCHL\xDCSSEL=1\r\n");
    Doc doc(plugin, path);
    char buf[8];
    EXPECT_EQ(plugin->GetString(doc, "\xE4NDERUNGSPROTOKOLL\xE4", "schl\xFCssel", buf, sizeof buf), 1);
    EXPECT_EQ(plugin->GetString(doc, "\xE4nderungsprotokoll", "schl\xFCssel", buf, sizeof buf), 0);
}
#endif

#ifdef _WIN32
// A file name in the ANSI code page's own characters, written with its
// Unicode name, opens and saves through the multibyte path.
TEST(CodePage, AnsiFileNameOpensAndSaves) {
    const struct {
        unsigned acp;
        const char *ansi;
        const wchar_t *wide;
    } names[] = {
        {932, "\x90\xdd\x92\xe8.ini", L"\u8a2d\u5b9a.ini"},      // 設定.ini
        {932, "\x95\x5c\\\x95\x5c.ini", L"\u8868\\\u8868.ini"},  // 表\表.ini: a trail byte that is "\"
        {1252, "caf\xe9.ini", L"caf\u00e9.ini"},                 // café.ini
    };
    int ran = 0;
    for (const auto &n : names) {
        if (n.acp != AnsiCodePage()) continue;
        ++ran;
        Plugin plugin;
        TempDir dir;
        std::filesystem::path wide = dir.Path() / n.wide;
        std::filesystem::create_directories(wide.parent_path());
        std::string ansi = dir.Path().string() + "\\" + n.ansi;
        {
            std::FILE *f = _wfopen(wide.c_str(), L"wb");
            ASSERT_NE(f, nullptr);
            std::fputs("[s]\r\nk=1\r\n", f);
            std::fclose(f);
        }
        Doc doc(plugin, ansi);
        char buf[8] = {};
        ASSERT_EQ(plugin->GetString(doc, "s", "k", buf, sizeof buf), 1);
        EXPECT_STREQ(buf, "1");
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", "2"), 1);
        doc.Release(1);

        std::string saved;
        std::FILE *f = _wfopen(wide.c_str(), L"rb");
        ASSERT_NE(f, nullptr);
        char chunk[64];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) saved.append(chunk, got);
        std::fclose(f);
        EXPECT_EQ(saved, "[s]\r\nk=2\r\n") << n.ansi;
    }
    if (ran == 0) GTEST_SKIP() << "no file name for code page " << AnsiCodePage();
}

// The ANSI code page's single-byte letters lower as the C runtime lowers
// them: in code page 1252, É (C9) and é (E9) are one letter.
TEST(CodePage, AnsiLettersBeyondAsciiMatchIgnoringCase) {
    if (AnsiCodePage() != 1252) GTEST_SKIP() << "the ANSI code page is not 1252";
    OpenedFile o("[Caf\xc9]\r\nCl\xc9=1\r\n", "latin.ini");
    char buf[8];
    EXPECT_EQ(o.api().GetString(o.doc, "caf\xe9", "cl\xe9", buf, sizeof buf), 1);
    EXPECT_EQ(o.api().GetString(o.doc, "cafe", "cle", buf, sizeof buf), 0);
}
#endif

}  // namespace
}  // namespace velt::test
