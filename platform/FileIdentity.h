// Which file a document read, so that a save replaces that file and no other.
#pragma once

#include <cstdint>

namespace velt::platform {

// The one found at the path when it was loaded, unchanged since.
// POSIX: device, inode, size, and the modification and change times with
// nanoseconds (the change time cannot be set back, so a writer that puts
// the modification time back still changes it). Windows: volume serial
// number, file index, size and last write time (the change time stays 0).
struct FileIdentity {
    bool bExists = false;  // false: nothing was at the path
    uint64_t volume = 0, index = 0, size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;
    int64_t ctimeSec = 0, ctimeNsec = 0;

    bool operator==(const FileIdentity &o) const {
        return bExists == o.bExists && volume == o.volume && index == o.index && size == o.size &&
               mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec &&
               ctimeNsec == o.ctimeNsec;
    }
    bool operator!=(const FileIdentity &o) const { return !(*this == o); }
};

}  // namespace velt::platform
