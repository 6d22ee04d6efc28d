// The files velt reads itself, around the library: a look at a file before
// it is loaded, standard input kept in a file, a file's lines as
// fingerprints, and the stamp that shows it changed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "LineDiff.h"

namespace velt::cli {

enum class FileState { READABLE, MISSING, UNREADABLE };

// Create gives an empty document for a file it cannot read, so velt looks
// first: a read of such a file must fail loudly, and a save must never
// replace a file that could not be loaded.
FileState CheckFile(const std::string &path, std::string &why);

// Every byte of the stream into out; false on a read error.
bool ReadStream(std::FILE *f, std::string &out);
// The whole file into out; false when it cannot be opened or read.
bool ReadFileBytes(const std::string &path, std::string &out);

// A file of our own in the temporary folder, removed when this ends: the
// library opens documents by path, so standard input goes through one.
class TempFile {
public:
    TempFile();
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::string &Path() const { return m_path; }
    bool Write(const std::string &bytes) {
        if (m_file == nullptr) return false;
        bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
        ok = std::fclose(m_file) == 0 && ok;
        m_file = nullptr;
        return ok;
    }

private:
    std::string m_path;
    std::FILE *m_file = nullptr;
};

// The bytes of a file read in pieces, as line fingerprints: velt compares
// a file with its save without holding either text. False when it cannot
// be read (a missing file reads as empty).
bool HashFile(const std::string &path, LineHasher &out);

// What tells one state of a file from another: a change between two looks
// at it shows in one of these.
struct FileStamp {
    bool there = false;
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime = 0, ctime = 0;
    long mtimeNs = 0, ctimeNs = 0;

    static FileStamp Of(const std::string &path);
    bool operator==(const FileStamp &o) const {
        return there == o.there && dev == o.dev && ino == o.ino && size == o.size && mtime == o.mtime &&
               ctime == o.ctime && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
    }
    bool operator!=(const FileStamp &o) const { return !(*this == o); }
};

}  // namespace velt::cli
