// Where a document's text came from: the path the host gave (m_csPath, the
// design's name for it), the file found there when it was read (its absolute
// path, identity and, where its stamps cannot tell a later change, a hash of
// its bytes; its folder, held where the path alone cannot lead back to it),
// and whether the load took all of it. A save of the
// document goes to that file, by its absolute path, and only while it is
// still the file read, unchanged; a file not read whole is never replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileIdentity.h"
#include "platform/HeldFolder.h"
#include "platform/ReadWholeFile.h"
#include "platform/SafeSave.h"

namespace velt {

class Origin {
public:
    // Reads the file at lpPath whole, remembering where it was and what it
    // was. Its bytes are the caller's; until it calls Complete, the load
    // counts as incomplete, except for a file that did not exist (a save
    // creates it). A save of this file that was cut short and left its old
    // content beside it is reported, through the load's message sink.
    platform::FileContents Read(std::string_view lpPath);
    // The load holds the whole file: every byte was read and parsed.
    void Complete(bool whole) { m_bLoadIncomplete = !whole; }

    const std::string &Path() const { return m_csPath; }
    // The load did not read the whole file (a NUL, a short read, a size it
    // could not take, a file it could not open): a save leaves that file alone.
    bool LoadIncomplete() const { return m_bLoadIncomplete; }
    // Where a save goes, and the file that must still be there; false when
    // no save may replace it.
    bool MaySave() const { return !m_csPath.empty() && !m_bLoadIncomplete; }
    const std::string &AbsolutePath() const { return m_csAbsolutePath; }
    const platform::FileIdentity &Identity() const { return m_identity; }
    // What a save checks the file against before it replaces it.
    platform::SafeFileWriter::ReadFrom ReadFrom() const {
        return {&m_identity, m_bStampsUnsure ? &m_nContentHash : nullptr, &m_heldFolder};
    }

private:
    std::string m_csPath;               // as the host gave it to Create
    std::string m_csAbsolutePath;       // m_csPath made absolute when it was read
    platform::FileIdentity m_identity;  // the file the load found there
    bool m_bStampsUnsure = false;       // a save compares the bytes too (FileContents)
    uint64_t m_nContentHash = 0;        // of the bytes read, then
    platform::HeldFolder m_heldFolder;  // its folder, where the path alone cannot tell
    bool m_bLoadIncomplete = false;
};

}  // namespace velt
