// Saving on POSIX: a new file in the target's folder renamed over it, or,
// where a rename cannot keep what the target is (hard links, owner,
// attributes, a locked folder, a mount point), the text copied over it in
// place behind a synced backup (none where the folder takes no new file). Every
// step works relative to the target's open folder, and the target is
// checked to be the file that was read right before it is replaced.
//
// This file holds the writer's operations and the replace route; each
// other step has a file of its own beside it (Save*.cpp, sharing
// SaveState.h): the target, the new file, stale temporaries, attributes,
// the in-place route, the byte copying.
#include "platform/SafeSave.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/SaveState.h"

namespace velt::platform {

namespace {

// How much new text waits before its writeback is started.
constexpr uint64_t WRITEBACK_STEP = uint64_t{1} << 21;

}  // namespace

// 0, or -1 with errno.
int SafeFileWriter::State::RenameOverTarget() const {
    const int d = dir.get();
    if (bExists) return ::renameat(d, csTemp.c_str(), d, base.c_str());
    // Never over a file that appeared meanwhile.
    int rc = ::renameat2(d, csTemp.c_str(), d, base.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL)  // no RENAME_NOREPLACE on this file system
        rc = ::renameat(d, csTemp.c_str(), d, base.c_str());
    return rc;
}

// --- The writer's platform operations ---------------------------------------

SafeFileWriter::State *SafeFileWriter::NewState() { return new State; }

void SafeFileWriter::FreeState::operator()(State *s) const noexcept { delete s; }

SafeFileWriter::Mode SafeFileWriter::OpenTarget(const char *path, const FileIdentity *expected) {
    State &s = *m_pState;
    s.contentHash = m_read.contentHash;
    if (!s.FindTarget(path, m_read.folder) || !s.CheckTarget(expected)) return Mode::NONE;
    s.ReadSizeLimit();
    // A rename would cut this name off from the file's other links.
    const bool linked = s.bExists && s.target.st_nlink > 1;
    switch (s.CreateNew()) {
    case State::NewFile::OPEN:
        break;
    case State::NewFile::FOLDER_CLOSED:
        return s.bExists ? Mode::IN_PLACE : Mode::NONE;
    case State::NewFile::FAILED: return linked ? Mode::IN_PLACE : Mode::NONE;
    }
    if (!s.bExists) return Mode::REPLACE;
    // The new file then only holds the text until it goes over the target.
    s.bInPlace = linked;
    if (linked) return Mode::REPLACE;
    switch (s.KeepOwnerAndBits()) {
    case State::Kept::ALL:
        return Mode::REPLACE;
    case State::Kept::NOT_ALL:  // what a new file cannot carry an in-place write keeps
        s.bInPlace = true;
        return Mode::REPLACE;
    case State::Kept::FAILED:
        break;
    }
    return Mode::NONE;
}

bool SafeFileWriter::AppendToNew(const char *data, std::size_t size) {
    State &s = *m_pState;
    // Past the file size limit the kernel would kill the host (SIGXFSZ).
    const bool ok = size <= s.limit - s.written && WriteAll(s.fd.get(), data, size, static_cast<off_t>(s.written));
    s.written += size;
    // The disk starts on what is written while the rest is being rendered,
    // so that the fsync before the rename has less left to wait for. Only a
    // start: that fsync still makes the whole file durable. A text that goes
    // over the target in place never needs to reach the disk from here.
    if (ok && !s.bInPlace && s.written - s.flushing >= WRITEBACK_STEP) {
        ::sync_file_range(s.fd.get(), static_cast<off_t>(s.flushing), static_cast<off_t>(s.written - s.flushing),
                          SYNC_FILE_RANGE_WRITE);
        s.flushing = s.written;
    }
    return ok;
}

SafeFileWriter::Mode SafeFileWriter::ReplaceTarget() {
    State &s = *m_pState;
    if (s.bInPlace) {
        const bool ok = s.WriteOver(nullptr);
        s.DropNew();
        return ok ? Mode::REPLACE : Mode::NONE;
    }
    if (s.bExists) s.KeepWhatWritingTook(s.fd.get());
    if (::fsync(s.fd.get()) != 0 || !s.NameNewFile() || !s.StillTheSame()) return Mode::NONE;
    if (s.RenameOverTarget() != 0) {
        // A mount point, such as one bind-mounted file: only an in-place
        // write reaches it.
        if (!s.bExists || (errno != EBUSY && errno != EXDEV)) return Mode::NONE;
        const bool ok = s.WriteOver(nullptr);
        s.DropNew();
        return ok ? Mode::REPLACE : Mode::NONE;
    }
    s.csTemp.clear();
    s.fd.Reset();
    // The rename itself reaches the disk with the folder.
    ::fsync(s.dir.get());
    return Mode::REPLACE;
}

bool SafeFileWriter::WriteInPlace() { return m_pState->WriteOver(&m_csText); }

void SafeFileWriter::DropNew() { m_pState->DropNew(); }

}  // namespace velt::platform
