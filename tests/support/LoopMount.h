// A file system of its own for a test: an ext4 image made with the given
// mkfs.ext4 options, loop-mounted in a temporary folder while alive. Needs
// root, mkfs.ext4 and a free loop device; Mounted() says why not.
#pragma once

#ifndef _WIN32
#include <cstdlib>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

#include "support/TestFiles.h"

namespace velt::test {

class LoopMount {
public:
    explicit LoopMount(const std::string &mkfsOptions, const std::string &sizeMiB = "16") {
        if (::geteuid() != 0) {
            m_why = "needs root to mount a file system";
            return;
        }
        const std::string image = m_dir.File("fs.img"), mnt = m_dir.File("mnt");
        const std::string make = "truncate -s " + sizeMiB + "M '" + image + "' && mkfs.ext4 -q -F " +
                                 mkfsOptions + " '" + image + "' >/dev/null 2>&1 && mkdir '" + mnt +
                                 "' && mount -o loop '" + image + "' '" + mnt + "' 2>/dev/null";
        if (std::system(make.c_str()) != 0) {
            m_why = "cannot make and loop-mount an ext4 image here";
            return;
        }
        m_mnt = mnt;
    }
    ~LoopMount() {
        if (!m_mnt.empty()) ::umount2(m_mnt.c_str(), MNT_DETACH);
    }
    LoopMount(const LoopMount &) = delete;
    LoopMount &operator=(const LoopMount &) = delete;

    bool Mounted() const { return !m_mnt.empty(); }
    const std::string &Why() const { return m_why; }
    const std::string &Path() const { return m_mnt; }
    std::string File(const std::string &name) const { return m_mnt + "/" + name; }

private:
    TempDir m_dir;
    std::string m_mnt, m_why;
};

}  // namespace velt::test
#endif
