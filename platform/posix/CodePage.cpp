// The multibyte code page of a POSIX process: its LC_CTYPE locale.
#include "platform/CodePage.h"
#include "platform/CodePageCache.h"
#include "platform/LoadPath.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

namespace velt::platform {

namespace {

// What tolower gives for the byte b in the locale in force. glibc's own
// table of it is read directly: 256 calls of tolower were a third of a
// small file's first load.
#ifdef __GLIBC__
struct Lowering {
    const int32_t *table = *__ctype_tolower_loc();  // valid for -128 to 255
    int operator()(int b) const { return table[b]; }
};
#else
struct Lowering {
    int operator()(int b) const { return std::tolower(b); }
};
#endif

// The tables of the locale in force, made from tolower and mbrlen.
CodePage BuildTables() {
    CodePage cp;
    const Lowering tolower;
    for (int b = 0; b < 256; ++b) {
        const int lowered = tolower(b);
        cp.lower[b] = static_cast<uint8_t>(lowered >= 0 && lowered < 256 ? lowered : b);
    }
    std::memset(cp.lead, 0, sizeof cp.lead);
    // A-Z lower whatever the locale says.
    for (int b = 'A'; b <= 'Z'; ++b) cp.lower[b] = static_cast<uint8_t>(b - 'A' + 'a');

    const char *codeset = nl_langinfo(CODESET);
    bool utf8 = codeset != nullptr &&
                (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    if (MB_CUR_MAX == 1 || utf8) {
        if (utf8) {
            // Bytes of 0x80 and above are never single-byte characters here.
            for (int b = 0x80; b < 256; ++b) cp.lower[b] = static_cast<uint8_t>(b);
        }
        cp.bSingleByteWalk = true;
        cp.bUtf8 = utf8;
        return cp;
    }
    // A double-byte code page (Shift-JIS, GBK, Big5...): a lead byte is one
    // that the locale reports as an incomplete character on its own.
    cp.bSingleByteWalk = false;
    for (int b = 0x80; b < 256; ++b) {
        std::mbstate_t state{};
        char c = static_cast<char>(b);
        std::size_t n = std::mbrlen(&c, 1, &state);
        cp.lead[b] = (n == static_cast<std::size_t>(-2));
        if (cp.lead[b]) cp.lower[b] = static_cast<uint8_t>(b);
    }
    return cp;
}

CodePage Build() {
    CodePage cp = BuildTables();
    cp.NoteAsciiLowering();
    return cp;
}

// The C locale's tables as the C standard gives them (tolower changes A-Z
// only, and every character is one byte), made without asking the C
// library: the locale data and functions it would read are new to a process
// that has not used them yet, and that was a third of a small file's first
// load in a fresh process. Most hosts never call setlocale and run in it.
CodePage AsciiTables() {
    CodePage cp;
    // In bytes, so that the loop is a few vector steps.
    for (unsigned b = 0; b < 256; ++b) {
        const auto c = static_cast<uint8_t>(b);
        cp.lower[b] = static_cast<uint8_t>(c + (static_cast<uint8_t>(c - 'A') < 26 ? 'a' - 'A' : 0));
    }
    std::memset(cp.lead, 0, sizeof cp.lead);
    cp.bSingleByteWalk = true;
    cp.bUtf8 = false;
    // What NoteAsciiLowering finds for this table, without its loop.
    cp.bAsciiLower = true;
    return cp;
}

// The name of the LC_CTYPE locale in force on this thread (a thread's own
// locale from uselocale included).
const char *CtypeName() {
#ifdef _NL_LOCALE_NAME
    return nl_langinfo(_NL_LOCALE_NAME(LC_CTYPE));
#else
    return std::setlocale(LC_CTYPE, nullptr);
#endif
}

bool IsCLocale(const char *name) {
    return name != nullptr && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0);
}

// What names the LC_CTYPE locale in force (its name, from CtypeName, with
// its code set): one name, one table. Written into key without allocating;
// false when it does not fit.
constexpr std::size_t KEY_SIZE = 160;
bool LocaleKey(const char *name, char (&key)[KEY_SIZE]) {
    const char *codeset = nl_langinfo(CODESET);
    if (name == nullptr || codeset == nullptr) return false;
    const std::size_t n = std::strlen(name), c = std::strlen(codeset);
    if (n + 1 + c + 1 > KEY_SIZE) return false;
    std::memcpy(key, name, n);
    key[n] = '\n';
    std::memcpy(key + n + 1, codeset, c + 1);
    return true;
}

struct Key {
    char text[KEY_SIZE];
    bool operator==(const Key &o) const { return std::strcmp(text, o.text) == 0; }
};

}  // namespace

VELT_LOAD_PATH CodePage CodePage::Current() {
    const char *name = CtypeName();
    if (IsCLocale(name)) return AsciiTables();
    Key key;
    if (!LocaleKey(name, key.text)) return Build();
    static CodePageCache<Key> cache;
    return cache.Get(key, [] { return Build(); });
}

}  // namespace velt::platform
