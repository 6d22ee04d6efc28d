// Saving a file: the new text whole, or the old one kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileIdentity.h"
#include "platform/HeldFolder.h"

namespace velt::platform {

// Replaces the file at a path with new text. What a save promises (which
// file, when it is left alone, what a failure or a crash leaves) is written
// once, for hosts, in include/VeltPlg.h at slot 13 (Release); this class
// keeps those promises. Open, WriteRaw the whole
// text, then Commit; a writer destroyed without a successful Commit leaves
// the target as it was and no new file behind. The bytes are stored as
// given: the caller makes the line ends.
//
// The two routes (Mode):
//  - REPLACE: the text goes to a new file in the target's folder as it
//    comes. Commit renames it over the target; where the target takes only
//    an in-place write (several hard links, an owner or attributes a new
//    file cannot carry, a mount point), POSIX copies it over the target
//    from there, behind a synced backup of the old content.
//  - IN_PLACE: no new file can be made in the folder (or, on Windows, the
//    target takes only an in-place write): the whole text is kept in
//    memory and written over the target at Commit.
class SafeFileWriter {
public:
    SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;
    ~SafeFileWriter();

    // What the caller read from path, checked again before the file is
    // replaced.
    struct ReadFrom {
        // The file read (null: whatever regular file is there, or none).
        const FileIdentity *identity = nullptr;
        // Where its stamps could not tell a later change (FileContents::
        // bStampsUnsure): the ContentHash of the bytes read, which the file
        // must still hold.
        const uint64_t *contentHash = nullptr;
        // The folder held from the load (null or not held: the path's).
        const HeldFolder *folder = nullptr;
    };
    // False: nothing can be written there.
    bool Open(const char *path, const ReadFrom &read);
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

    // The system calls, once per platform (posix/ and win32/SafeSave.cpp and
    // the Save*.cpp beside it).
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
    // REPLACE after the last Flush: the new file takes the target's place
    // (or, on POSIX, its text is copied over the target); REPLACE when the
    // target holds the text. IN_PLACE when only an in-place write from
    // memory reaches the target (m_csText then holds the whole text
    // again); NONE on failure.
    Mode ReplaceTarget();
    bool WriteInPlace();  // IN_PLACE: m_csText over the target
    void DropNew();       // closes and removes the new file, if there is one

    Mode m_mode = Mode::NONE;
    ReadFrom m_read;       // as given to Open, for the platform's checks
    std::string m_csText;  // REPLACE: small pieces waiting to be written; IN_PLACE: all of the text
    std::unique_ptr<State, FreeState> m_pState;
};

}  // namespace velt::platform
