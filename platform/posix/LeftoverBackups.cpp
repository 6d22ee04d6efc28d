// Leftover backups on POSIX: one look-up of the name the backup of this
// very file would have. Made on the stack, as every load pays for it.
#include "platform/LeftoverBackups.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/Files.h"
#include "platform/LoadPath.h"

namespace velt::platform {

VELT_LOAD_PATH std::vector<std::string> FindLeftoverBackups(const char *path, const FileContents &file) {
    std::vector<std::string> found;
    if (file.status != FileContents::Status::READ) return found;
    const char *slash = std::strrchr(path, '/');
    const std::size_t folderLen = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    const std::string_view base(path + folderLen);
    // The folder's part of path, then the backup's name: no longer than a
    // path the system takes. On the stack as a rule, in a small buffer (see
    // Absolute in ReadWholeFile.cpp).
    constexpr std::size_t PATH_LIMIT = 4096;
    const std::size_t size = folderLen + BACKUP_NAME_MAX + 1;
    if (size > PATH_LIMIT) return found;
    char onStack[512];
    std::string onHeap;
    char *name = onStack;
    if (size > sizeof onStack) {
        onHeap.resize(size);
        name = &onHeap[0];
    }
    std::memcpy(name, path, folderLen);
    BackupName(base, file.identity.index, name + folderLen);
    struct stat st;
    const int rc = file.folder.Held()
                       ? ::fstatat(file.folder.Fd(), name + folderLen, &st, AT_SYMLINK_NOFOLLOW)
                       : ::fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW);
    if (rc != 0 || !S_ISREG(st.st_mode)) return found;
    struct stat owner;
    if (st.st_uid != ::geteuid() && st.st_uid != 0 &&
        (::stat(path, &owner) != 0 || owner.st_uid != st.st_uid))
        return found;
    // Named as absolutely as the file itself is.
    std::string shown, ignored;
    if (file.folder.Held() || !SplitPath(file.csAbsolutePath, shown, ignored))
        SplitPath(path, shown, ignored);
    found.push_back((shown == "/" ? "" : shown) + '/' + (name + folderLen));
    return found;
}

}  // namespace velt::platform
