// The process's multibyte code page, as the text rules need it.
#pragma once

#include <cstdint>

namespace velt::platform {

// A snapshot of the process's multibyte code page, taken once per document
// so that documents never consult shared mutable state while they work.
struct CodePage {
    // True when no byte is a lead byte (single-byte code pages and UTF-8:
    // no byte of a multibyte UTF-8 character can equal an ASCII delimiter).
    bool bSingleByteWalk = true;
    // UTF-8: texts are cut only at the start of a UTF-8 sequence.
    bool bUtf8 = false;
    uint8_t lower[256];    // lower-casing of single-byte characters
    // The bytes below 0x80 lower as in ASCII (A-Z to a-z, the others stay
    // as they are): the comparisons then lower eight of them at a time.
    bool bAsciiLower = false;
    // Lead bytes of double-byte characters: only bytes from 0x80 up ever
    // are, in every code page, so a run of lower bytes is a run of
    // single-byte characters (the loader's block scan relies on it).
    bool lead[256];

    static CodePage Current();

    // Sets bAsciiLower from lower: the last step of making the tables.
    void NoteAsciiLowering() {
        bAsciiLower = true;
        for (int b = 0; b < 0x80; ++b)
            if (lower[b] != (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b)) bAsciiLower = false;
    }
};

}  // namespace velt::platform
