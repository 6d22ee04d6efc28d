// The backup's name, alike on every platform.
#include "platform/LeftoverBackups.h"
#include "platform/LoadPath.h"

namespace velt::platform {

VELT_LOAD_PATH std::size_t BackupName(std::string_view name, uint64_t index, char *out) {
    constexpr std::string_view LONG_HEAD = ".veltplg-", LONG_TAIL = ".old", TAIL = ".veltplg-old";
    // The limit is 255 - 30 = 225 bytes: such a name gives 1 + 225 + 1 + 16 + 12 = 255, and one
    // byte more takes the long form, which leaves the name out.
    const bool fits = name.size() <= BACKUP_NAME_MAX - BACKUP_NAME_FIXED;
    char *at = out;
    auto put = [&](std::string_view s) {
        for (char c : s) *at++ = c;
    };
    if (fits) {
        *at++ = '.';
        put(name);
        *at++ = '.';
    } else {
        put(LONG_HEAD);
    }
    // Highest digit first with leading zeros kept, so INDEX always fills 16 characters: 0x1A ends
    // in "001a".
    for (int shift = 60; shift >= 0; shift -= 4) *at++ = "0123456789abcdef"[(index >> shift) & 0xF];
    put(fits ? TAIL : LONG_TAIL);
    *at = '\0';
    return static_cast<std::size_t>(at - out);
}

std::string BackupName(std::string_view name, uint64_t index) {
    char out[BACKUP_NAME_MAX + 1];
    return std::string(out, BackupName(name, index, out));
}

}  // namespace velt::platform
