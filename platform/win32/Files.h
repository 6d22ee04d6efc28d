// Windows helpers shared by the loader's read and the safe save.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/FileIdentity.h"

namespace velt::platform {

// An owned file handle, closed when it goes.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : m_h(h) {}
    UniqueHandle(UniqueHandle &&o) noexcept : m_h(o.Release()) {}
    UniqueHandle &operator=(UniqueHandle &&o) noexcept {
        if (this != &o) Reset(o.Release());
        return *this;
    }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;
    ~UniqueHandle() { Reset(); }

    HANDLE get() const { return m_h; }
    explicit operator bool() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE Release() {
        HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }
    void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
        m_h = h;
    }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

// The identity of the file info describes.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION &info);

// Every file call takes a wide path in the \\?\ form, which reaches past
// MAX_PATH and is used as it is. WidePath makes one of what a host gives:
// bytes in the ANSI code page, relative or absolute, with / or \, with or
// without \\?\ (a path already in that form is kept as given). A device
// path (\\.\, or a reserved name such as NUL) stays a device path. Empty
// when the bytes are not text of the code page.
std::wstring WidePath(const char *path);

// WidePath, and the absolute path as bytes of the ANSI code page again
// (what a later WidePath turns into the same file), without the \\?\ that
// WidePath adds; the latter is the path as given when its folder has a name
// the code page cannot spell.
struct HostPath {
    std::wstring wide;
    std::string absolute;
};
HostPath ResolveHostPath(const char *path);

// 16 hex digits, as in the library's file names.
std::wstring HexDigits(uint64_t value);

// The backup of an in-place write beside the file NAME, as on POSIX
// (LeftoverBackups.h): ".NAME.DIGITS.veltplg-old", DIGITS the file's index
// on its volume (HexDigits), so that a later load finds a leftover one with
// one look-up (random digits when that name is taken); a name too long for
// that gives ".veltplg-DIGITS.old". Counted in UTF-16 units, as Windows
// counts a name's 255.
std::wstring BackupName(const std::wstring &name, const std::wstring &digits);

}  // namespace velt::platform
