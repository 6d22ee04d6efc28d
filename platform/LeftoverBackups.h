// The backup an in-place save makes of a file's old content, and the ones
// that an interrupted save left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ReadWholeFile.h"

namespace velt::platform {

// The backup's name beside the file: ".NAME.INDEX.veltplg-old", INDEX the
// file's index on its volume (the inode) in 16 hex digits, so that a load
// finds a leftover with one look-up instead of a listing of the folder; a
// name too long for that gives ".veltplg-INDEX.old". A save that finds the
// name taken (a leftover, or another save under way) picks random digits
// in place of INDEX and leaves the other file alone.
std::string BackupName(std::string_view name, uint64_t index);
// The same into out (BACKUP_NAME_MAX + 1 bytes, NUL-terminated); its length.
constexpr std::size_t BACKUP_NAME_MAX = 255,
                      BACKUP_NAME_FIXED = 1 + 1 + 16 + 12;  // ".", ".", INDEX, ".veltplg-old"
std::size_t BackupName(std::string_view name, uint64_t index, char *out);

// Per platform: the leftover backups of the file just read from path, as
// names the host can use (the path's folder and the backup's name); empty
// as a rule. Only a regular file of the process's user, of root, or of the
// file's owner counts, so that another user cannot make a load report one.
std::vector<std::string> FindLeftoverBackups(const char *path, const FileContents &file);

}  // namespace velt::platform
