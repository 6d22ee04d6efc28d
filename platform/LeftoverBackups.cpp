// The backup's name, alike on every platform.
#include "platform/LeftoverBackups.h"

#include <cstdio>

namespace velt::platform {

std::string BackupName(std::string_view name, uint64_t index) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(index));
    constexpr std::size_t MAX_NAME = 255, FIXED = 1 + 1 + 16 + 12;  // ".", ".", INDEX, ".veltplg-old"
    if (name.size() > MAX_NAME - FIXED) return std::string(".veltplg-") + digits + ".old";
    std::string out;
    out.reserve(name.size() + FIXED);
    out += '.';
    out += name;
    out += '.';
    out += digits;
    out += ".veltplg-old";
    return out;
}

}  // namespace velt::platform
