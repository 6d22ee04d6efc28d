// Windows helpers shared by the loader's read and the safe save.
#pragma once

#include <windows.h>

#include "platform/FileIdentity.h"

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

// The identity of the file info describes.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION &info);

}  // namespace velt::platform
