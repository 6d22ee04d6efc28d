// Leftover backups on Windows: not looked for yet.
#include "platform/LeftoverBackups.h"

namespace velt::platform {

std::vector<std::string> FindLeftoverBackups(const char *, const FileContents &) { return {}; }

}  // namespace velt::platform
