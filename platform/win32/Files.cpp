// Windows helpers shared by the loader's read and the safe save.
#include "platform/win32/Files.h"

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

}  // namespace velt::platform
