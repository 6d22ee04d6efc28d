// POSIX helpers shared by the loader's read and the safe save.
#pragma once

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileIdentity.h"

namespace velt::platform {

// An owned file descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd &&o) noexcept : m_fd(o.Release()) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept {
        if (this != &o) Reset(o.Release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { Reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// The identity of the file st describes.
FileIdentity IdentityOf(const struct stat &st);

// The folder of path and the name in it; false when there is no name.
bool SplitPath(const std::string &path, std::string &folder, std::string &base);

}  // namespace velt::platform
