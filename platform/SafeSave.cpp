// What saving does alike on every platform: the text is gathered with its
// LF bytes stored as CR LF (the files are written through raw handles, which
// have no text mode) and handed to the platform's file in pieces; the
// writer's states and the order of its steps. Each platform's SafeSave.cpp
// holds only the system calls.
#include "platform/SafeSave.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

namespace velt::platform {

namespace {

#if defined(__SSE2__) && defined(__GNUC__)
// Sixteen bytes at a time, while 32 are left: the block is stored whole, then
// for each of its LFs a CR takes the LF's place and the block's bytes from
// the LF on are stored again one byte further. Stores that reach beyond the
// block are overwritten by the blocks after it, which store their own bytes
// later. A block of at most two LFs (nearly every one) takes the same steps
// whatever it holds, a missing LF standing at 16, past the block: no branch
// to mispredict. Moves from past what it copied.
char *CopyBlocksWithCrLf(const char *&from, const char *end, char *out) {
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - from >= 32; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        const unsigned rest = mask & (mask - 1);
        if ((rest & (rest - 1)) == 0) {
            const unsigned first = static_cast<unsigned>(__builtin_ctz(mask | 0x10000u));
            const unsigned second = static_cast<unsigned>(__builtin_ctz(rest | 0x10000u));
            out[first] = '\r';
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + first + 1),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + first)));
            out[second + 1] = '\r';
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + second + 2),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + second)));
            out += 16 + (mask != 0) + (rest != 0);
            continue;
        }
        while (mask != 0) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
            mask &= mask - 1;
            out[at] = '\r';
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at + 1),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at)));
            ++out;
        }
        out += 16;
    }
    return out;
}
#endif

// Copies [in, end) to out with every LF as CR LF. out has room for twice
// the bytes and 32 more. Returns the end of what was written.
char *CopyWithCrLf(const char *in, const char *end, char *out) {
    const char *from = in;  // the first byte not yet copied
#if defined(__SSE2__) && defined(__GNUC__)
    out = CopyBlocksWithCrLf(from, end, out);
#endif
    while (from < end) {
        const void *lf = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
        const char *stop = lf ? static_cast<const char *>(lf) : end;
        std::memcpy(out, from, static_cast<std::size_t>(stop - from));
        out += stop - from;
        from = stop;
        if (lf) {
            *out++ = '\r';
            *out++ = '\n';
            ++from;
        }
    }
    return out;
}

}  // namespace

SafeFileWriter::SafeFileWriter() : m_pState(NewState()) {}

SafeFileWriter::~SafeFileWriter() { DropNew(); }

bool SafeFileWriter::Open(const char *path, const FileIdentity *expected) {
    m_mode = Mode::NONE;
    if (path == nullptr || *path == '\0') return Fail();
    m_mode = OpenTarget(path, expected);
    if (m_mode == Mode::NONE) return Fail();
    if (m_mode == Mode::REPLACE) m_csText.reserve(CHUNK + 2);
    return true;
}

bool SafeFileWriter::Write(const char *data, std::size_t size) {
    if (m_mode == Mode::NONE) return false;
    const char *end = data + size;
    while (data < end) {
        // In pieces of at most a chunk, so that REPLACE holds at most about
        // three chunks in memory whatever the caller hands over at once.
        const std::size_t part = std::min(static_cast<std::size_t>(end - data), CHUNK);
        const std::size_t have = m_csText.size();
        m_csText.resize(have + 2 * part + 32);
        char *stop = CopyWithCrLf(data, data + part, &m_csText[have]);
        m_csText.resize(static_cast<std::size_t>(stop - m_csText.data()));
        data += part;
        if (m_mode == Mode::REPLACE && m_csText.size() >= CHUNK && !Flush()) return false;
    }
    return true;
}

bool SafeFileWriter::Flush() {
    const bool ok = AppendToNew(m_csText.data(), m_csText.size());
    m_csText.clear();
    return ok || Fail();
}

// REPLACE: the rest of the text goes out, then the new file takes the
// target's place, unless the target turns out to take only an in-place write.
bool SafeFileWriter::Commit() {
    if (m_mode == Mode::NONE) return Fail();
    if (m_mode == Mode::REPLACE) {
        if (!Flush()) return false;
        m_mode = ReplaceTarget();
        if (m_mode == Mode::REPLACE) return true;
        if (m_mode == Mode::NONE) return Fail();
    }
    return WriteInPlace() || Fail();
}

// A failed writer writes nothing more and leaves no new file behind.
bool SafeFileWriter::Fail() {
    m_mode = Mode::NONE;
    DropNew();
    return false;
}

}  // namespace velt::platform
