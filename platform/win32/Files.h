// Windows helpers shared by the loader's read and the safe save.
#pragma once

#include <windows.h>

#include "platform/Platform.h"

namespace velt::platform {

// An owned file handle, closed when it goes.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : m_h(h) {}
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;
    ~UniqueHandle() { Reset(); }

    HANDLE get() const { return m_h; }
    explicit operator bool() const { return m_h != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
        m_h = h;
    }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

inline FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION &info) {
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

// The identity of what path names now (bExists false when nothing is there;
// false when it cannot be told).
inline bool IdentityAt(const std::string &path, FileIdentity &id) {
    id = FileIdentity{};
    UniqueHandle h(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) {
        DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h.get(), &info)) return false;
    id = IdentityOf(info);
    return true;
}

}  // namespace velt::platform
