// The services the document needs from the operating system, and nothing
// else: the debug-output channel, the message box, the multibyte code page,
// the allocator of buffers handed to hosts, and file access. Each platform
// directory implements this header once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace velt::platform {

// --- Debug channel and message box ---------------------------------------

// Sends one trace line to the debug-output channel. Silent unless someone
// listens: a capture installed below, or on Linux the file descriptor named
// by VELTPLG_TRACE_FD (the stand-in for an attached debugger).
void DebugOutput(const char *text);

// Shows a message with an OK button only and no owner window. On Linux it
// is one line on stderr and returns at once, so a headless host never hangs.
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

// What the loader needs to know beyond what the stream functions say, so that
// a document that did not read its whole file never overwrites it.
// What a path names, told without opening it, so that a FIFO or a device
// never blocks the loader. kNothing only when the path certainly names
// nothing; a path that cannot be checked counts as kOther.
enum class PathKind { kNothing, kRegularFile, kOther };
PathKind KindOfPath(const char *path);
// True when an open stream reads a regular file (not a folder or a device).
bool IsRegularFile(std::FILE *file);

// Replaces the file at a path with new text without ever leaving it half
// written. Open, Write the whole text, then Commit; a writer destroyed without
// a successful Commit leaves the target exactly as it was and no temporary
// file behind. Every LF written lands in the file as CR LF.
//
// How the target is replaced (Mode):
//  - kReplace: the text goes to a new temporary file in the target's folder,
//    is flushed to disk, given the target's permission bits (and owner), and
//    renamed over the target in one step. Any failure leaves the target
//    untouched. A symbolic link is followed: its file is replaced, the link
//    stays a link.
//  - kInPlace: the target cannot be replaced by a rename (it has several
//    hard links, its owner cannot be given to a new file, or its folder is not
//    writable). The whole text is kept in memory and written over the target
//    only at Commit. A failure before the first byte is written (no space to
//    grow the file, the file cannot be opened) leaves it untouched; an I/O
//    error during the write itself can leave it damaged.
class SafeFileWriter {
public:
    enum Mode { kNone, kReplace, kInPlace };

    SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;
    ~SafeFileWriter();

    bool Open(const char *path);  // false: nothing can be written there
    bool Write(const char *data, std::size_t size);
    bool Commit();                // true when the target now holds the text
    Mode GetMode() const { return m_mode; }

private:
    // kReplace writes the text out in pieces of about this size.
    static constexpr std::size_t kChunk = std::size_t{1} << 16;
    struct State;
    bool Flush();
    void Discard();

    Mode m_mode = kNone;
    bool m_bFailed = false;
    std::string m_csTarget;  // the file finally written, links resolved
    std::string m_csTemp;    // kReplace: the temporary file
    std::string m_csText;    // kReplace: output waiting to be written; kInPlace: all of it
    std::unique_ptr<State> m_pState;  // the platform's handles
};

}  // namespace velt::platform
