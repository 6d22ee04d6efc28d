// POSIX helpers shared by the loader's read and the safe save.
#include "platform/posix/Files.h"

namespace velt::platform {

FileIdentity IdentityOf(const struct stat &st) {
    FileIdentity id;
    id.bExists = true;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<uint64_t>(st.st_size);
    id.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    id.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return id;
}

}  // namespace velt::platform
