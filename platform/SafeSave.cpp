// What saving does alike on every platform: the text is handed to the
// platform's file in large pieces (the files are written through raw
// handles, which have no text mode: the caller's bytes already hold their
// CR LF); the writer's states and the order of its steps. Each platform's
// SafeSave.cpp and the Save*.cpp beside it hold only the system calls.
#include "platform/SafeSave.h"

namespace velt::platform {

SafeFileWriter::SafeFileWriter() : m_pState(NewState()) {}

SafeFileWriter::~SafeFileWriter() { DropNew(); }

bool SafeFileWriter::Open(const char *path, const ReadFrom &read) {
    m_mode = Mode::NONE;
    m_read = read;
    if (path == nullptr || *path == '\0') return Fail();
    m_mode = OpenTarget(path, read.identity);
    if (m_mode == Mode::NONE) return Fail();
    return true;
}

bool SafeFileWriter::WriteRaw(const char *data, std::size_t size) {
    if (m_mode == Mode::NONE) return false;
    if (m_mode == Mode::REPLACE && size >= DIRECT) {
        // No copy: what waits goes first, then the piece itself.
        if (!m_csText.empty() && !Flush()) return false;
        return AppendToNew(data, size) || Fail();
    }
    m_csText.append(data, size);
    return m_mode != Mode::REPLACE || m_csText.size() < CHUNK || Flush();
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
