// The resident memory of this process now, in KiB, from /proc (Linux);
// -1 when it cannot be read.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

inline long RssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}
