// The loader's file service: a whole file read into memory.
#pragma once

#include <cstddef>
#include <string>

#include "platform/FileIdentity.h"
#include "platform/HeldFolder.h"
#include "platform/LargeBlocks.h"

namespace velt::platform {

// The file is opened without blocking (a FIFO swapped in never holds the
// loader) and must then be a regular file.
struct FileContents {
    enum class Status { MISSING, UNREADABLE, READ };
    Status status = Status::UNREADABLE;
    // The path made absolute when it was read, so that a host changing its
    // working folder later cannot make a save write another file (as given
    // where that cannot be done: then the folder is held).
    std::string csAbsolutePath;
    FileIdentity identity;  // of the file read (bExists false for MISSING)
    // The file changed so shortly before it was read that a change made
    // right after could leave every stamp of the identity as it was (a
    // coarse clock, a file system with whole-second times): a save then
    // compares the file's bytes with those read, by contentHash
    // (ContentHash.h, taken before the parse reuses the bytes).
    bool bStampsUnsure = false;
    uint64_t contentHash = 0;
    HeldFolder folder;      // see HeldFolder.h; not held as a rule
    FileBytes pBytes;       // size bytes and one NUL after them
    std::size_t size = 0;
    bool bWhole = false;    // every byte was read, and nothing more was there
};

// Reads path whole. A file larger than maxSize is UNREADABLE, before
// anything is allocated for it.
FileContents ReadWholeFile(const char *path, std::size_t maxSize);

}  // namespace velt::platform
