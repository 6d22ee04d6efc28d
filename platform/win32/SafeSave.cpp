// Saving without ever leaving a half-written file, on Windows. The text goes
// to a hidden temporary file beside the target, which takes the target's
// name in one rename made through its own handle, so that a reader finds the
// old file or the new one, never none. Where a rename cannot keep what the
// target is (other hard links, an owner a new file would not have, named
// streams, encryption, a DACL that cannot be read, a folder that takes no
// new file, another program holding the file open), the whole text is
// written over it in place behind a synced backup. Every call is a wide one
// with a \\?\ path, and the file written is the one an open handle of the
// target names: a link is written through, never replaced.
//
// This file holds the writer's operations and the replace route; each
// other step has a file of its own beside it (Save*.cpp, sharing
// SaveState.h): the target, the new file, stale temporaries, attributes
// and security, the in-place route, the byte copying.
#include "platform/SafeSave.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/win32/SaveState.h"

namespace velt::platform {

namespace {

// How long a save waits for another process's save of the same file.
constexpr DWORD LOCK_WAIT_MS = 2000;

// SetFileInformationByHandle's FileRenameInfoEx and its flags (Windows 10
// 1607 and later; older systems and Wine refuse the class).
constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RENAME_REPLACE = 0x1, RENAME_POSIX = 0x2;

struct RenameInfo {  // FILE_RENAME_INFO with its Flags, whatever _WIN32_WINNT says
    union {
        BOOLEAN ReplaceIfExists;
        DWORD Flags;
    };
    HANDLE RootDirectory;
    DWORD FileNameLength;
    WCHAR FileName[1];
};

// ... or of a rename over the file: without POSIX semantics any open
// handle of the target refuses it.
bool HeldRename(DWORD err) {
    return HeldOpen(err) || err == ERROR_ACCESS_DENIED || err == ERROR_USER_MAPPED_FILE;
}

// One save of a file at a time among this machine's processes, from the
// last check of the target to its rename, so that no save that checked an
// older file can rename over a newer one. A named mutex whose name comes
// from the target's final path, upper-cased as file names compare. Where
// there is none to be had (a name another user made, or a holder that does
// not let go within LOCK_WAIT_MS), the save goes on: the checks right
// before the rename still hold against everyone else.
class SaveLock {
public:
    explicit SaveLock(const std::wstring &target) {
        std::wstring upper(target.size(), L'\0');
        const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, target.data(),
                                    static_cast<int>(target.size()), &upper[0],
                                    static_cast<int>(upper.size()), nullptr, nullptr, 0);
        if (n != static_cast<int>(target.size())) upper = target;
        uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the UTF-16 units
        for (wchar_t c : upper) hash = (hash ^ static_cast<uint16_t>(c)) * 0x100000001b3ull;
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
        for (const wchar_t *space : {L"Global\\VeltPlg-save-", L"Local\\VeltPlg-save-"}) {
            const std::wstring name = space + std::wstring(digits, digits + 16);
            m_h = CreateMutexW(nullptr, FALSE, name.c_str());
            if (m_h == nullptr) m_h = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
            if (m_h != nullptr) break;
        }
        if (m_h == nullptr) return;
        const DWORD got = WaitForSingleObject(m_h, LOCK_WAIT_MS);
        m_bHeld = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
    }
    SaveLock(const SaveLock &) = delete;
    SaveLock &operator=(const SaveLock &) = delete;
    ~SaveLock() {
        if (m_bHeld) ReleaseMutex(m_h);
        if (m_h != nullptr) CloseHandle(m_h);
    }

private:
    HANDLE m_h = nullptr;
    bool m_bHeld = false;
};

}  // namespace

// Another handle stands in the way of an open, for now.
bool HeldOpen(DWORD err) { return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION; }

// The new file takes the target's name, through its own handle.
bool SafeFileWriter::State::RenameNew(DWORD flags, bool ex) const {
    const std::size_t bytes = target.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(RenameInfo, FileName) + bytes + sizeof(wchar_t);
    std::unique_ptr<char[]> buf(new char[size]());
    auto *info = reinterpret_cast<RenameInfo *>(buf.get());
    if (ex)
        info->Flags = flags;
    else
        info->ReplaceIfExists = (flags & RENAME_REPLACE) != 0;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, target.data(), bytes);
    return SetFileInformationByHandle(hNew.get(), ex ? RENAME_INFO_EX : FileRenameInfo, info,
                                      static_cast<DWORD>(size)) != 0;
}

// One attempt at putting the new file in the target's place while the
// target is still the file examined.
SafeFileWriter::State::Swap SafeFileWriter::State::SwapIn() {
    if (!bExists) {
        // Never over a file that appeared meanwhile.
        if (RenameNew(0, false)) return Swap::DONE;
        return HeldOpen(GetLastError()) ? Swap::HELD : Swap::FAILED;
    }
    // The last check, under a handle that lets nobody else write meanwhile.
    UniqueHandle holder(CreateFileW(target.c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!holder) return HeldOpen(GetLastError()) ? Swap::HELD : Swap::FAILED;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(holder.get(), &info) || IdentityOf(info) != examined ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return Swap::FAILED;  // changed since Open
    // Where the system renames over a file still open (POSIX semantics),
    // the holder stays to the end; elsewhere it must go first, and the
    // save lock covers the moment between.
    if (RenameNew(RENAME_REPLACE | RENAME_POSIX, true)) return Swap::DONE;
    holder.Reset();
    if (RenameNew(RENAME_REPLACE, false)) return Swap::DONE;
    return HeldRename(GetLastError()) ? Swap::HELD : Swap::FAILED;
}

// --- The writer's platform operations ---------------------------------------

SafeFileWriter::State *SafeFileWriter::NewState() { return new State; }

void SafeFileWriter::FreeState::operator()(State *s) const noexcept { delete s; }

SafeFileWriter::Mode SafeFileWriter::OpenTarget(const char *path, const FileIdentity *expected) {
    State &s = *m_pState;
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return Mode::NONE;
    const State::Target found = s.FindTarget(wide, expected);
    if (found == State::Target::UNFIT) return Mode::NONE;
    s.RemoveStaleTemps();
    if (found == State::Target::IN_PLACE) return Mode::IN_PLACE;
    switch (s.CreateNew()) {
    case State::NewFile::OPEN: break;
    case State::NewFile::FOLDER_CLOSED:
        return s.bExists ? Mode::IN_PLACE : Mode::NONE;
    case State::NewFile::FAILED: return Mode::NONE;
    }
    if (!s.bExists || s.KeepsSecurity()) return Mode::REPLACE;
    s.DropNew();  // what a new file cannot carry an in-place write keeps
    return Mode::IN_PLACE;
}

bool SafeFileWriter::AppendToNew(const char *data, std::size_t size) {
    State &s = *m_pState;
    if (!WriteAll(s.hNew.get(), data, size)) return false;
    s.written += size;
    return true;
}

SafeFileWriter::Mode SafeFileWriter::ReplaceTarget() {
    State &s = *m_pState;
    if (!FlushFileBuffers(s.hNew.get())) return Mode::NONE;
    if (s.TakeAttributes()) {
        SaveLock lock(s.target);
        for (Patience patience;;) {
            const State::Swap swap = s.SwapIn();
            if (swap == State::Swap::DONE) {
                s.hNew.Reset();  // it is the target now
                s.csTemp.clear();
                return Mode::REPLACE;
            }
            if (swap == State::Swap::FAILED) return Mode::NONE;
            if (!patience.WaitMore()) break;
        }
    }
    // Another program holds the file open past the wait, or the new file
    // cannot look like it: only a write in place reaches it.
    if (!s.bExists || !s.ReadNewBack(m_csText)) return Mode::NONE;
    s.DropNew();
    return Mode::IN_PLACE;
}

bool SafeFileWriter::WriteInPlace() {
    State &s = *m_pState;
    UniqueHandle out = s.OpenForInPlace();
    UniqueHandle backup;
    if (!out || !s.BackUpOld(out.get(), backup)) return false;
    return s.WriteOver(out.get(), m_csText, backup);
}

void SafeFileWriter::DropNew() { m_pState->DropNew(); }

}  // namespace velt::platform
