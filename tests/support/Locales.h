// Code pages for tests: a document takes the process's LC_CTYPE code page
// when it is created, so a test switches the locale around Create only.
// Locales are made once per process with localedef into a temporary folder
// (LOCPATH); where that cannot be done the test skips.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/TestFiles.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velt::test {

// Sets LC_CTYPE for its lifetime and restores the previous locale after.
class CtypeLocale {
public:
    // name: an installed locale, or one of the made ones below.
    explicit CtypeLocale(const std::string &name) {
        m_old = std::setlocale(LC_CTYPE, nullptr);
        m_ok = std::setlocale(LC_CTYPE, name.c_str()) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, m_old.c_str()); }
    CtypeLocale(const CtypeLocale &) = delete;
    CtypeLocale &operator=(const CtypeLocale &) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

// Makes (once) the locale of input and charmap under name, e.g.
// MadeLocale("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1"), and gives the name
// for CtypeLocale, or "" when it cannot. glibc finds a made locale by the
// name exactly only for some code sets: "ja_JP.SJIS" for Shift-JIS.
inline std::string MadeLocale(const std::string &input, const std::string &charmap,
                              const std::string &name) {
#ifdef _WIN32
    // Windows documents take the ANSI code page the process started with
    // (Wine: from the Unix locale it was started under), whatever setlocale
    // says. When that is the asked-for one, "C" serves: switching to it
    // leaves the code page alone.
    (void)input;
    (void)name;
    const UINT acp = GetACP();
    if ((charmap == "SHIFT_JIS" && acp == 932) || (charmap == "ISO-8859-1" && acp == 1252)) return "C";
    return "";
#else
    static std::unique_ptr<TempDir> dir;
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    std::string &result = made[name];
    // Always made, never looked up first: glibc remembers a failed lookup
    // of a name under a locale path for the rest of the process.
    if (!dir) {
        dir = std::make_unique<TempDir>();
        const char *previous = std::getenv("LOCPATH");
        std::string path = dir->Path().string();
        if (previous != nullptr && *previous != '\0') path += std::string(":") + previous;
        setenv("LOCPATH", path.c_str(), 1);
    }
    std::filesystem::path out = dir->Path() / name;
    // -c: Shift-JIS is not ASCII-compatible in every byte, which localedef
    // warns about; the locale is still made.
    std::string cmd = "localedef -c -i '" + input + "' -f '" + charmap + "' '" + out.string() +
                      "' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    if (std::filesystem::exists(out)) {
        std::string old = std::setlocale(LC_CTYPE, nullptr);
        if (std::setlocale(LC_CTYPE, name.c_str()) != nullptr) result = name;
        std::setlocale(LC_CTYPE, old.c_str());
    }
    return result;
#endif
}

}  // namespace velt::test
