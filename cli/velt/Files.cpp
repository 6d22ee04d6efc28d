/*
 * Reads files through stdio in 64 KiB pieces and reports failure by return value, leaving the
 * caller to decide what to do. ReadFileBytes collects the pieces in a string through ReadStream,
 * while HashFile passes them to a LineHasher and keeps none. The helpers share no state, and each
 * opens the path anew, so a CheckFile result or a FileStamp describes only the moment it was
 * taken.
 */
#include "Files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velt::cli {

FileState CheckFile(const std::string &path, std::string &why) {
    struct stat st;
    // stat follows links, so a link is judged by its target and a dangling one counts as MISSING.
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return errno == ENOENT ? FileState::MISSING : FileState::UNREADABLE;
    }
    if ((st.st_mode & S_IFMT) == S_IFDIR) {
        why = "is a folder";
        return FileState::UNREADABLE;
    }
    if ((st.st_mode & S_IFMT) != S_IFREG) {
        why = "is not a regular file (use - for a pipe)";  // a FIFO would block the open
        return FileState::UNREADABLE;
    }
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = std::strerror(errno);
        return FileState::UNREADABLE;
    }
    bool sized = std::fseek(f, 0, SEEK_END) == 0;
    long size = sized ? std::ftell(f) : -1;
    std::fclose(f);
    // A size of 2147483647 bytes still passes, one byte more does not; -1 stands for a failed seek
    // or tell.
    if (size < 0 || size > INT32_MAX) {
        why = "too large, or its size cannot be read";
        return FileState::UNREADABLE;
    }
    return FileState::READABLE;
}

bool ReadStream(std::FILE *f, std::string &out) {
    out.clear();
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    // fread returns 0 both at the end and on an error, so ferror decides; after an error, out
    // keeps what was read before it.
    return std::ferror(f) == 0;
}

bool ReadFileBytes(const std::string &path, std::string &out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bool ok = ReadStream(f, out);
    std::fclose(f);
    return ok;
}

TempFile::TempFile() {
    std::random_device rd;
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    // Exclusive creation fails on a name already taken, so each attempt draws another. After 100
    // failures the path stays empty and Write returns false.
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        std::string p = (dir / ("velt-stdin-" + std::to_string(rd()) + ".ini")).string();
#ifdef _WIN32
        int fd = _open(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        std::FILE *f = fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        std::FILE *f = fd < 0 ? nullptr : fdopen(fd, "wb");
#endif
        if (f != nullptr) {
            m_path = p;
            m_file = f;
        }
    }
}

TempFile::~TempFile() {
    // Write closes the stream and clears m_file, so this closes only one never written.
    if (m_file != nullptr) std::fclose(m_file);
    if (!m_path.empty()) std::remove(m_path.c_str());
}

bool HashFile(const std::string &path, LineHasher &out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        // The hasher is finished on this path too, so the caller gets a completed, empty result.
        out.Finish();
        return false;
    }
    struct stat st;
    // The size is only a hint for reserving; the loop reads to the end whatever it says.
    if (::fstat(fileno(f), &st) == 0 && st.st_size > 0) out.Reserve(static_cast<uint64_t>(st.st_size));
    std::vector<char> chunk(1 << 16);
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) out.Feed(chunk.data(), n);
    out.Finish();
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

FileStamp FileStamp::Of(const std::string &path) {
    FileStamp s;
    struct stat st;
    // A failed stat leaves the defaults, so two stamps of a missing file compare equal.
    if (::stat(path.c_str(), &st) != 0) return s;
    s.there = true;
    s.dev = static_cast<uint64_t>(st.st_dev);
    s.ino = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<uint64_t>(st.st_size);
    s.mtime = static_cast<int64_t>(st.st_mtime);
    s.ctime = static_cast<int64_t>(st.st_ctime);
#ifndef _WIN32
    s.mtimeNs = st.st_mtim.tv_nsec;
    s.ctimeNs = st.st_ctim.tv_nsec;
#endif
    return s;
}

}  // namespace velt::cli
