// POSIX helpers shared by the loader's read and the safe save.
#include "platform/posix/Files.h"
#include "platform/LoadPath.h"

namespace velt::platform {

// ReadWholeFile fills its identity here twice: the fstat of the open descriptor replaces the
// earlier stat of the path.
VELT_LOAD_PATH FileIdentity IdentityOf(const struct stat &st) {
    FileIdentity id;
    id.bExists = true;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<uint64_t>(st.st_size);
    id.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    id.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    id.ctimeSec = static_cast<int64_t>(st.st_ctim.tv_sec);
    id.ctimeNsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
    return id;
}

// Both outputs are set even on false; FindLeftoverBackups uses the folder without checking the
// result.
bool SplitPath(const std::string &path, std::string &folder, std::string &base) {
    std::size_t slash = path.rfind('/');
    // For "/b" the cut at 0 would leave an empty folder, hence "/"; "a/b" gives "a".
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
    // "a/" leaves base empty.
    return !base.empty() && base != "." && base != "..";
}

}  // namespace velt::platform
