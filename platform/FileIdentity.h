// Which file a document read, so that a save replaces that file and no other.
#pragma once

#include <cstdint>

namespace velt::platform {

// The one found at the path when it was loaded, unchanged since.
// POSIX: device, inode, size and modification time with nanoseconds.
// Windows: volume serial number, file index, size and last write time.
struct FileIdentity {
    bool bExists = false;  // false: nothing was at the path
    uint64_t volume = 0, index = 0, size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;

    bool operator==(const FileIdentity &o) const {
        return bExists == o.bExists && volume == o.volume && index == o.index && size == o.size &&
               mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec;
    }
    bool operator!=(const FileIdentity &o) const { return !(*this == o); }
};

}  // namespace velt::platform
