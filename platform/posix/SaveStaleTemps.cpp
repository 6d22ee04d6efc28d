// Clearing the new files that crashed saves left behind.
#include "platform/posix/SaveState.h"

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velt::platform {

namespace {

bool IsTempName(const char *name) {
    if (std::strncmp(name, TEMP_PREFIX, TEMP_PREFIX_LEN) != 0) return false;
    const char *digits = name + TEMP_PREFIX_LEN;
    for (std::size_t i = 0; i < TEMP_DIGITS; ++i)
        if (!((digits[i] >= '0' && digits[i] <= '9') || (digits[i] >= 'a' && digits[i] <= 'f'))) return false;
    return digits[TEMP_DIGITS] == '\0';
}

}  // namespace

// Removes the new files that crashed saves of this user left in the folder:
// only names of the new file's pattern, only regular files of this user
// with one link, and only ones whose lock can be taken (a live save holds
// its own). A backup is never one of them.
void SafeFileWriter::State::RemoveStaleTemps() const {
    const int listing = ::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR *folder = ::fdopendir(listing);
    if (folder == nullptr) {
        ::close(listing);
        return;
    }
    while (const dirent *entry = ::readdir(folder)) {
        if (!IsTempName(entry->d_name)) continue;
        UniqueFd temp(
            ::openat(dir.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st, there;
        if (!temp || ::fstat(temp.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            st.st_nlink != 1 || ::flock(temp.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat(dir.get(), entry->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, there))
            ::unlinkat(dir.get(), entry->d_name, 0);
    }
    ::closedir(folder);
}

}  // namespace velt::platform
