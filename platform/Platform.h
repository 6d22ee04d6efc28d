// The services the document needs from the operating system, and nothing
// else: the debug-output channel, the message box, the multibyte code page,
// the allocator of buffers handed to hosts, and file access. Each platform
// directory implements this header once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace velt::platform {

// --- Debug channel and message box ---------------------------------------

// Sends one trace line to the debug-output channel. Silent unless someone
// listens: a capture installed below, or on Linux the file descriptor named
// by VELTPLG_TRACE_FD (the stand-in for an attached debugger; ignored in a
// set-user-ID or otherwise privileged process). Never blocks the host.
void DebugOutput(const char *text);

// Shows a message with an OK button only and no owner window. On Linux it
// is one line on stderr and returns at once, so a headless host never hangs:
// a pipe nobody reads drops the line, and a pipe nobody holds raises no
// SIGPIPE.
void ShowMessage(const char *text);

// The one seam for tests: while a capture is installed on a thread, trace
// lines and messages raised on that thread go to it instead. Thread-local,
// so documents loaded on other threads are never mixed in.
struct Capture {
    virtual void OnTrace(const char *text) = 0;
    virtual void OnMessage(const char *text) = 0;
protected:
    ~Capture() = default;
};
Capture *SetThreadCapture(Capture *capture);  // returns the previous one

// How many messages one load shows before it sums up the rest in one more
// line. On Linux every message is a write to stderr, which a file of
// millions of lines without "=" must not turn into millions of writes;
// Windows shows every one, as its message box always has.
#if defined(_WIN32)
constexpr std::size_t kMessagesPerLoad = SIZE_MAX;
#else
constexpr std::size_t kMessagesPerLoad = 100;
#endif

namespace detail {
// What each platform provides behind DebugOutput and ShowMessage.
void SendDebugOutput(const char *text);
void ShowMessageBox(const char *text);
}  // namespace detail

// --- Code page ------------------------------------------------------------

// A snapshot of the process's multibyte code page, taken once per document
// so that documents never consult shared mutable state while they work.
struct CodePage {
    // True when no byte is a lead byte (single-byte code pages and UTF-8:
    // no byte of a multibyte UTF-8 character can equal an ASCII delimiter).
    bool bSingleByteWalk = true;
    // UTF-8: texts are cut only at the start of a UTF-8 sequence.
    bool bUtf8 = false;
    uint8_t lower[256];    // lower-casing of single-byte characters
    bool lead[256];        // lead bytes of double-byte characters

    static CodePage Current();
};

// --- Buffers handed to hosts ----------------------------------------------

// Allocates a buffer that the host frees with the platform's documented
// release (free() on Linux, HeapFree(GetProcessHeap()) on Windows). Never
// returns null for size 0; returns null when memory runs out.
char *AllocHostBuffer(std::size_t size);
void FreeHostBuffer(char *p);

// --- Files ------------------------------------------------------------------

// Which file a document read, so that a save replaces that file and no
// other: the one found at the path when it was loaded, unchanged since.
// POSIX: device, inode, size and modification time with nanoseconds.
// Windows: volume serial number, file index, size and last write time.
struct FileIdentity {
    bool bExists = false;  // false: nothing was at the path
    uint64_t volume = 0, index = 0, size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;

    bool operator==(const FileIdentity &o) const {
        return bExists == o.bExists && volume == o.volume && index == o.index && size == o.size &&
               mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec;
    }
    bool operator!=(const FileIdentity &o) const { return !(*this == o); }
};

// Large blocks of the loader: the file's bytes and the item arena. From
// kAlignedBlockFrom bytes on they are aligned to a cache line (the kernel
// copies a read into such a buffer several times faster than into one 16
// bytes off), and from kHugeBlockFrom bytes on to a huge page, which the
// block's pages may then be: a fresh process takes one page fault for 2 MiB
// of them instead of 512. Smaller blocks come from the plain allocator,
// whose code a process has already touched.
constexpr std::size_t kAlignedBlockFrom = std::size_t{64} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeBlockFrom = 4 * kHugePage;
// Asks that the pages of [p, p + n) be huge pages where the system has them.
void AdviseHugePages(void *p, std::size_t n) noexcept;
struct FreeBlock {
    std::size_t align = 0;  // 0: a block of the plain allocator
    void operator()(void *p) const noexcept {
        if (align == 0)
            ::operator delete(p);
        else
            ::operator delete(p, std::align_val_t(align));
    }
};
inline std::size_t BlockAlign(std::size_t n) {
    return n >= kHugeBlockFrom ? kHugePage : n >= kAlignedBlockFrom ? 64 : 0;
}
inline void *AllocBlock(std::size_t n, std::size_t align) {
    if (align == 0) return ::operator new(n != 0 ? n : 1);
    void *p = ::operator new(n, std::align_val_t(align));
    if (align >= kHugePage) AdviseHugePages(p, n);
    return p;
}
using FileBytes = std::unique_ptr<char[], FreeBlock>;
inline FileBytes AllocFileBytes(std::size_t n) {
    const std::size_t align = BlockAlign(n);
    return FileBytes(static_cast<char *>(AllocBlock(n, align)), FreeBlock{align});
}

// A whole file read into memory. The file is opened without blocking (a
// FIFO swapped in never holds the loader) and must then be a regular file.
struct FileContents {
    enum Status { kMissing, kUnreadable, kRead };
    Status status = kUnreadable;
    // The path made absolute when it was read, so that a host changing its
    // working folder later cannot make a save write another file.
    std::string csAbsolutePath;
    FileIdentity identity;           // of the file read (bExists false for kMissing)
    FileBytes pBytes;  // size bytes and one NUL after them
    std::size_t size = 0;
    bool bWhole = false;  // every byte was read, and nothing more was there
};
// Reads path whole. A file larger than maxSize is kUnreadable, before anything
// is allocated for it.
FileContents ReadWholeFile(const char *path, std::size_t maxSize);

// Replaces the file at a path with new text without ever leaving it half
// written. Open, Write the whole text, then Commit; a writer destroyed without
// a successful Commit leaves the target exactly as it was and no temporary
// file behind. Every LF written lands in the file as CR LF.
//
// Which file: Open takes the identity of the file the caller read at that
// path. Only that file is written, and only while it is unchanged: a path
// that now names another file, a changed one, a file that appeared where
// there was none, or none where there was one, is not written. The identity
// is checked at Open and again right before the file is replaced. A
// symbolic link is followed (its file is replaced, the link stays a link),
// but not one in a sticky, world-writable folder whose owner is neither this
// process's user nor the folder's owner. A file whose permission bits allow
// nobody to write it is never written, not even by root.
//
// How the target is replaced (Mode):
//  - kReplace: the text goes to a new file in the target's folder (unnamed
//    until right before the rename where the file system allows, so that a
//    crash leaves nothing behind), is flushed to disk, given the target's
//    owner, permission bits and extended attributes (ACLs included), and
//    renamed over the target in one step. Any failure leaves the target
//    untouched.
//  - kInPlace: the target cannot be replaced by a rename (it has several
//    hard links, its owner or attributes cannot be given to a new file, its
//    folder is not writable, or it is a mount point). The whole text is kept
//    in memory and written over the target only at Commit, after a backup of
//    the old content has been synced beside it; the backup is removed once
//    the new text is on disk, so a crash leaves either the new file or the old
//    content next to it. Where the folder takes no new file there is no
//    backup. A failure found before the first byte is written (no room, a file
//    size limit) leaves the file untouched.
class SafeFileWriter {
public:
    enum Mode { kNone, kReplace, kInPlace };

    SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;
    ~SafeFileWriter();

    // expected: the file read from path (null: whatever regular file is
    // there, or none). False: nothing can be written there.
    bool Open(const char *path, const FileIdentity *expected);
    bool Write(const char *data, std::size_t size);
    bool Commit();  // true when the target now holds the text
    Mode GetMode() const { return m_mode; }

private:
    // kReplace writes the text out in pieces of one to three times this
    // size, and Write takes in at most this much at a time: few system
    // calls, in memory that stays in the cache (64 KiB pieces took 7 ms
    // more for 12 MB, 1 MiB ones 4 ms more).
    static constexpr std::size_t kChunk = std::size_t{1} << 18;
    struct State;
    bool Flush();
    void Discard();

    Mode m_mode = kNone;
    bool m_bFailed = false;
    std::string m_csTarget;  // the file finally written, links resolved
    std::string m_csTemp;    // kReplace: the temporary file, once it has a name
    std::string m_csText;    // kReplace: output waiting to be written; kInPlace: all of it
    std::unique_ptr<State> m_pState;  // the platform's handles
};

}  // namespace velt::platform
