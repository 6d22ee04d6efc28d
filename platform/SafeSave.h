// Saving a file without ever leaving it half written.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/FileIdentity.h"

namespace velt::platform {

// Replaces the file at a path with new text without ever leaving it half
// written. Open, WriteRaw the whole text, then Commit; a writer destroyed without
// a successful Commit leaves the target exactly as it was and no temporary
// file behind. The bytes are stored as given: the caller makes the line ends.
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
//  - REPLACE: the text goes to a new file in the target's folder (unnamed
//    until right before the rename where the file system allows, so that a
//    crash leaves nothing behind), is flushed to disk, given the target's
//    owner, permission bits and extended attributes (ACLs included), and
//    renamed over the target in one step. Any failure leaves the target
//    untouched.
//  - IN_PLACE: the target cannot be replaced by a rename (it has several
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
    SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;
    ~SafeFileWriter();

    // expected: the file read from path (null: whatever regular file is
    // there, or none). False: nothing can be written there.
    bool Open(const char *path, const FileIdentity *expected);
    // A large piece (the caller's blocks) goes to the new file straight
    // from the caller's memory; small ones are gathered first.
    bool WriteRaw(const char *data, std::size_t size);
    bool Commit();  // true when the target now holds the text

private:
    enum class Mode {
        NONE,      // not open, or failed: nothing more is written
        REPLACE,
        IN_PLACE,
    };
    // REPLACE gathers pieces smaller than DIRECT and writes them out once
    // CHUNK bytes wait; larger ones are written as they come.
    static constexpr std::size_t CHUNK = std::size_t{1} << 18, DIRECT = std::size_t{1} << 14;

    bool Flush();  // REPLACE: m_csText to the new file
    bool Fail();   // the one way into the failed state; returns false

    // The system calls, once per platform (posix/ and win32/SafeSave.cpp).
    struct State;  // the platform's handles and names
    struct FreeState {
        void operator()(State *s) const noexcept;
    };
    static State *NewState();
    // Finds the target and checks it is the expected file; REPLACE when a
    // new file to write is open, IN_PLACE, or NONE when nothing may be
    // written there.
    Mode OpenTarget(const char *path, const FileIdentity *expected);
    bool AppendToNew(const char *data, std::size_t size);  // REPLACE
    // REPLACE after the last Flush: the new file takes the target's place.
    // IN_PLACE when only an in-place write reaches the target (m_csText
    // then holds the whole text again); NONE on failure.
    Mode ReplaceTarget();
    bool WriteInPlace();  // IN_PLACE: m_csText over the target
    void DropNew();       // closes and removes the new file, if there is one

    Mode m_mode = Mode::NONE;
    std::string m_csText;  // REPLACE: small pieces waiting to be written; IN_PLACE: all of the text
    std::unique_ptr<State, FreeState> m_pState;
};

}  // namespace velt::platform
