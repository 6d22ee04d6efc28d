// Peak resident memory of the test process since a point (Linux), for the
// few tests whose fault is an allocation the size of a file.
#pragma once

#ifndef _WIN32
#include <fstream>
#include <string>

namespace velt::test {

// Peak resident memory since the last reset, in bytes.
struct PeakMemory {
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start = Field("VmRSS:");
    }
    long Growth() const { return Field("VmHWM:") - start; }
    static long Field(const char *name) {
        std::ifstream status("/proc/self/status");
        std::string word;
        while (status >> word) {
            if (word == name) {
                long kib = 0;
                status >> kib;
                return kib * 1024;
            }
        }
        return 0;
    }
    long start;
};

}  // namespace velt::test
#endif
