// The lock velt set holds from before it reads a file until it has read
// the saved file back, so that parallel sets queue up instead of losing each
// other's edit, for a bounded time.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velt::cli {

class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock() { Unlock(); }

    // Waits at most seconds (a negative number: no limit) for the lock of
    // path; false when another process held it all that time. What cannot
    // be opened is not locked: a missing folder makes the save fail and say
    // why.
    //
    // POSIX: a save replaces the file with a new one, so a lock on the file
    // alone would be free again the moment the new file is in place, before
    // the saver has read it back. velt processes of one user therefore queue
    // on a lock file of their own, in a folder only that user can open (no
    // other user can take it or hold it), chosen by the identity of the
    // file's folder and its name, so that every spelling of one file (links,
    // bind mounts, "..") finds the same lock. Then velt locks the file itself
    // with flock, so that other programs that lock it (crudini, flock(1)) are
    // waited for too: anyone who can read the file can take that lock, which
    // is why the wait is bounded. Once the file lock is held the path must
    // still name the locked file, or it is taken again on the new one.
    //
    // Windows: a byte-range lock would stop the library's own read, so velt
    // processes queue on a named mutex, in the global namespace where it can
    // be made, named after the volume and file index of the file's folder and
    // its name as the file system spells it: two spellings of one file, a
    // "\\?\" path or another drive letter for the same folder find the same
    // mutex. Other programs do not see it.
    bool Lock(const std::string &path, double seconds);
    void Unlock();

private:
#ifdef _WIN32
    HANDLE m_mutex = nullptr;
#else
    int m_queue = -1;  // the lock file of velt's own (or the folder)
    int m_file = -1;   // the file itself
#endif
};

}  // namespace velt::cli
