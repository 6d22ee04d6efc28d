// Windows helpers shared by the loader's read and the safe save.
#include "platform/win32/Files.h"

#include <cstdio>
#include <cstring>

namespace velt::platform {

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION &info) {
    FileIdentity id;
    id.bExists = true;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;  // 100 ns units
    id.mtimeSec = static_cast<int64_t>(ticks / 10000000u);
    id.mtimeNsec = static_cast<int64_t>(ticks % 10000000u) * 100;
    return id;
}

namespace {

bool StartsWith(const std::wstring &s, const wchar_t *prefix) {
    return s.compare(0, wcslen(prefix), prefix) == 0;
}

// The host's bytes as UTF-16, read in the ANSI code page as the A functions
// read them (a byte no character has becomes the code page's default one).
std::wstring FromCodePage(const char *s) {
    const auto n = static_cast<int>(std::strlen(s));
    if (n == 0) return {};
    const int w = MultiByteToWideChar(CP_ACP, 0, s, n, nullptr, 0);
    if (w <= 0) return {};
    std::wstring out(static_cast<std::size_t>(w), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, s, n, &out[0], w) != w) return {};
    return out;
}

// False when some character has no bytes in the ANSI code page.
bool ToCodePage(const std::wstring &w, std::string &out) {
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    const auto len = static_cast<int>(w.size());
    const int n =
        WideCharToMultiByte(CP_ACP, flags, w.data(), len, nullptr, 0, nullptr, utf8 ? nullptr : &lossy);
    if (n <= 0 || lossy) return false;
    out.assign(static_cast<std::size_t>(n), '\0');
    return WideCharToMultiByte(CP_ACP, flags, w.data(), len, &out[0], n, nullptr, utf8 ? nullptr : &lossy) ==
               n &&
           !lossy;
}

// What GetFullPathNameW makes of w: absolute, / turned into \, . and ..
// folded, and the dots and blanks that end a name dropped, as every call
// without \\?\ would. It has no length limit of its own.
std::wstring FullPath(const std::wstring &w) {
    DWORD size = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    for (int attempt = 0; attempt < 4 && size > 0; ++attempt) {
        std::wstring out(size, L'\0');
        const DWORD got = GetFullPathNameW(w.c_str(), size, &out[0], nullptr);
        if (got == 0) break;
        if (got < size) {
            out.resize(got);
            return out;
        }
        size = got;  // the working folder changed meanwhile
    }
    return {};
}

}  // namespace

namespace {

// The \\?\ form of what GetFullPathNameW made of a path.
std::wstring Prefixed(std::wstring full) {
    if (full.empty() || StartsWith(full, L"\\\\.\\") || StartsWith(full, L"\\\\?\\")) return full;
    if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
    return L"\\\\?\\" + full;
}

}  // namespace

std::wstring WidePath(const char *path) {
    std::wstring wide = FromCodePage(path);
    if (wide.empty() || StartsWith(wide, L"\\\\?\\")) return wide;
    return Prefixed(FullPath(wide));
}

HostPath ResolveHostPath(const char *path) {
    HostPath out;
    out.wide = FromCodePage(path);
    out.absolute = path;
    if (out.wide.empty() || StartsWith(out.wide, L"\\\\?\\")) return out;
    std::wstring full = FullPath(out.wide);
    std::string bytes;
    if (!full.empty() && ToCodePage(full, bytes)) out.absolute = std::move(bytes);  // else: no way to tell
    out.wide = Prefixed(std::move(full));
    return out;
}

std::wstring HexDigits(uint64_t value) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return std::wstring(digits, digits + 16);
}

std::wstring BackupName(const std::wstring &name, const std::wstring &digits) {
    constexpr std::size_t MAX_NAME = 255, FIXED = 1 + 1 + 16 + 12;  // ".", ".", DIGITS, ".veltplg-old"
    if (name.size() > MAX_NAME - FIXED) return L".veltplg-" + digits + L".old";
    return L"." + name + L"." + digits + L".veltplg-old";
}

}  // namespace velt::platform
