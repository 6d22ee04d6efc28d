// Any bytes load without a fault, a render is CR LF text without NUL, a
// loaded file is a fixed point (its render loads into the same records and
// renders to itself), and both ways of reading lines agree.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 22)) return 0;
    velt::fuzz::Quiet quiet;
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::string r1 = velt::fuzz::LoadAndRender(bytes);
    if (r1.find('\0') != std::string::npos) velt::fuzz::Fail("a render holds a NUL byte", r1);
    if (!r1.empty() && (r1.size() < 2 || r1.compare(r1.size() - 2, 2, "\r\n") != 0)) velt::fuzz::Fail("a render does not end in CR LF", r1);
    velt::fuzz::CheckFixedPoint(bytes);
    velt::fuzz::CheckScansAgree(bytes);
    return 0;
}
