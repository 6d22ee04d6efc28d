// One whole load of a file by each peer, the same way in every benchmark
// program: inih with a handler that keeps nothing, SimpleIni's LoadFile,
// GLib's GKeyFile, and the lower limit of any loader: reading the bytes and
// finding every LF.
#pragma once

#include <SimpleIni.h>
#include <glib.h>
#include <ini.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/TestFiles.h"

namespace velt::bench {

inline int NoOpHandler(void *, const char *, const char *, const char *) { return 1; }

// inih returns the number of the first line it rejected (a line longer than
// its buffer, for instance) but still reads the file to its end; only a file
// it cannot open (-1) or memory (-2) is a failure.
inline bool LoadInih(const char *path) { return ini_parse(path, NoOpHandler, nullptr) >= 0; }

inline bool LoadSimpleIni(const char *path) {
    CSimpleIniA ini;
    return ini.LoadFile(path) >= 0;
}

// GKeyFile takes only "#" for comments and rejects a ";" line, so it reads a
// twin of each file with "#" in their place (see HashTwin); flags as a
// program that only reads.
inline bool LoadGKeyFile(const char *path) {
    GKeyFile *kf = g_key_file_new();
    GError *err = nullptr;
    bool ok = g_key_file_load_from_file(kf, path, G_KEY_FILE_NONE, &err) != FALSE;
    if (err != nullptr) g_error_free(err);
    g_key_file_free(kf);
    return ok;
}

// The path of the "#"-comment twin of a file, written by bench/run.sh.
inline std::string HashTwin(const std::string &path) { return path + ".hash"; }

// open, fstat, one read into a 64-byte-aligned buffer, memchr for every LF:
// what any loader must at least do. Returns the line count, or -1.
inline long ReadMemchr(const char *path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    char *buf = static_cast<char *>(std::aligned_alloc(64, (size + 64) / 64 * 64));
    long lines = -1;
    if (buf != nullptr) {
        std::size_t got = 0;
        ssize_t n = 0;
        while (got < size && (n = ::read(fd, buf + got, size - got)) > 0) got += static_cast<std::size_t>(n);
        if (got == size) {
            lines = 0;
            for (const char *p = buf, *end = buf + size;
                 (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr;
                 ++p)
                ++lines;
        }
        std::free(buf);
    }
    ::close(fd);
    return lines;
}

// The bytes of a file, read with the file closed again: a file still open
// when WriteRename replaces it would be freed at that close, after the
// timing, not in the rename, as it is for a save. The tests' reader does so.
using velt::test::ReadBytes;

// The lower limit of a safe save: the same bytes written to a new file in
// the same folder, fsync'ed and renamed over path.
inline bool WriteRename(const char *path, const std::string &bytes) {
    const std::string temp = std::string(path) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok && std::rename(temp.c_str(), path) == 0;
}

}  // namespace velt::bench
