// What saving does alike on every platform: the text is gathered with its
// LF bytes stored as CR LF (the files are written through raw handles, which
// have no text mode) and handed to the platform's Flush in pieces.
#include "platform/Platform.h"

#include <cstring>

namespace velt::platform {

bool SafeFileWriter::Write(const char *data, std::size_t size) {
    if (m_bFailed || m_mode == kNone) return false;
    const char *end = data + size;
    while (data < end) {
        const void *lf = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
        const char *stop = lf ? static_cast<const char *>(lf) : end;
        m_csText.append(data, static_cast<std::size_t>(stop - data));
        data = stop;
        if (lf) {
            m_csText.append("\r\n", 2);
            ++data;
        }
        if (m_mode == kReplace && m_csText.size() >= kChunk && !Flush()) return false;
    }
    return true;
}

}  // namespace velt::platform
