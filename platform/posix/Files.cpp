// Host buffers and text files on POSIX.
#include "platform/Platform.h"

#include <cstdlib>
#include <cstring>

namespace velt::platform {

char *AllocHostBuffer(std::size_t size) {
    // malloc(0) may return null; a host must always get a buffer it can free.
    return static_cast<char *>(std::malloc(size == 0 ? 1 : size));
}

void FreeHostBuffer(char *p) { std::free(p); }

TextFileWriter::~TextFileWriter() {
    if (m_pFile != nullptr) std::fclose(m_pFile);
}

bool TextFileWriter::Open(const char *path) {
    m_pFile = std::fopen(path, "wb");
    m_bFailed = (m_pFile == nullptr);
    return !m_bFailed;
}

bool TextFileWriter::Write(const char *data, std::size_t size) {
    if (m_pFile == nullptr) return false;
    // There is no text mode here: expand each LF to CR LF by hand.
    const char *end = data + size;
    while (data < end) {
        const void *lf = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
        std::size_t run = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - data)
                             : static_cast<std::size_t>(end - data);
        if (run > 0 && std::fwrite(data, 1, run, m_pFile) != run) m_bFailed = true;
        data += run;
        if (lf) {
            if (std::fwrite("\r\n", 1, 2, m_pFile) != 2) m_bFailed = true;
            ++data;
        }
    }
    return !m_bFailed;
}

bool TextFileWriter::Close() {
    if (m_pFile == nullptr) return false;
    if (std::fclose(m_pFile) != 0) m_bFailed = true;
    m_pFile = nullptr;
    return !m_bFailed;
}

}  // namespace velt::platform
