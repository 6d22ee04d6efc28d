// Host buffers and text files on Windows.
#include "platform/Platform.h"

#include <windows.h>

namespace velt::platform {

// The process heap, not the C runtime's: a host built with any runtime can
// free the buffer with HeapFree(GetProcessHeap(), 0, p).
char *AllocHostBuffer(std::size_t size) {
    return static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size));
}

void FreeHostBuffer(char *p) {
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

TextFileWriter::~TextFileWriter() {
    if (m_pFile != nullptr) std::fclose(m_pFile);
}

bool TextFileWriter::Open(const char *path) {
    // Text mode: the runtime stores every LF as CR LF. The path is passed on
    // as the ANSI bytes it is.
    m_pFile = std::fopen(path, "w");
    m_bFailed = (m_pFile == nullptr);
    return !m_bFailed;
}

bool TextFileWriter::Write(const char *data, std::size_t size) {
    if (m_pFile == nullptr) return false;
    if (size > 0 && std::fwrite(data, 1, size, m_pFile) != size) m_bFailed = true;
    return !m_bFailed;
}

bool TextFileWriter::Close() {
    if (m_pFile == nullptr) return false;
    if (std::fclose(m_pFile) != 0) m_bFailed = true;
    m_pFile = nullptr;
    return !m_bFailed;
}

}  // namespace velt::platform
