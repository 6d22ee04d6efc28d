// Leftover backups on POSIX: one look-up of the name the backup of this
// very file would have.
#include "platform/LeftoverBackups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/Files.h"

namespace velt::platform {

std::vector<std::string> FindLeftoverBackups(const char *path, const FileContents &file) {
    std::vector<std::string> found;
    std::string folder, base;
    if (file.status != FileContents::Status::READ || !SplitPath(path, folder, base)) return found;
    const std::string backup = BackupName(base, file.identity.index);
    struct stat st;
    const int rc = file.folder.Held()
                       ? ::fstatat(file.folder.Fd(), backup.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                       : ::fstatat(AT_FDCWD, (folder + '/' + backup).c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (rc != 0 || !S_ISREG(st.st_mode)) return found;
    struct stat owner;
    if (st.st_uid != ::geteuid() && st.st_uid != 0 &&
        (::stat(path, &owner) != 0 || owner.st_uid != st.st_uid))
        return found;
    // Named as absolutely as the file itself is.
    std::string shown = folder;
    if (!file.folder.Held()) SplitPath(file.csAbsolutePath, shown, base);
    found.push_back((shown == "/" ? "" : shown) + '/' + backup);
    return found;
}

}  // namespace velt::platform
