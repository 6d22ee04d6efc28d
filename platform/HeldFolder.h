// The folder of a document's file, held open from the load.
#pragma once

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace velt::platform {

// Where the path alone cannot be trusted to lead back to the same folder at
// save time, the loader holds the folder itself open (POSIX: an O_PATH
// descriptor), and the save works relative to it: a file that did not exist
// yet (a folder swapped for a link after the load would otherwise take the
// new file), and a relative path whose absolute form could not be made or
// is too long to open (a working folder deeper than PATH_MAX, or one that
// was removed). Never held on Windows.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(int fd, bool nameFree) : m_fd(fd), m_bNameFree(nameFree) {}
    HeldFolder(HeldFolder &&o) noexcept : m_fd(o.m_fd), m_bNameFree(o.m_bNameFree) { o.m_fd = -1; }
    HeldFolder &operator=(HeldFolder &&o) noexcept {
        if (this != &o) {
            Close();
            m_fd = o.m_fd;
            m_bNameFree = o.m_bNameFree;
            o.m_fd = -1;
        }
        return *this;
    }
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;
    ~HeldFolder() { Close(); }

    bool Held() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // Nothing at all had the file's name at the load, not even a dangling
    // symbolic link: a link found there at save time appeared since.
    bool NameWasFree() const { return m_bNameFree; }

private:
    void Close() {
#if !defined(_WIN32)
        if (m_fd >= 0) ::close(m_fd);
#endif
        m_fd = -1;
    }

    int m_fd = -1;
    bool m_bNameFree = false;
};

}  // namespace velt::platform
