// Saving without ever leaving a half-written file, on Windows: a temporary
// file in the target's folder put in its place by ReplaceFileA (which keeps
// the target's attributes and ACL) or MoveFileExA, or, where that cannot
// keep what the target is (hard links, a locked folder), the whole text
// written over it in place.
#define _CRT_RAND_S
#include "platform/SafeSave.h"

#include <cstdlib>
#include <cstring>

#include <io.h>
#include <windows.h>

#include "platform/win32/Files.h"

namespace velt::platform {

struct SafeFileWriter::State {
    HANDLE h = INVALID_HANDLE_VALUE;  // the new file, or the target written in place
    bool bExists = false;
    FileIdentity examined;  // the target at Open, checked again before it is replaced
    std::string csTarget;   // the file finally written, links resolved
    std::string csTemp;     // REPLACE: the new file's name

    // The steps of a save, each a few system calls.
    enum class Target { FIT, LINKED, UNFIT };
    Target ExamineTarget(const FileIdentity *expected);
    enum class NewFile { OPEN, FOLDER_CLOSED, FAILED };
    NewFile CreateNew();
    bool CloseNew();
    bool ReplaceWithBackup() const;
    bool WriteOver(const std::string &text) const;
    void DropNew();
};

namespace {

bool WriteAll(HANDLE h, const char *data, std::size_t size) {
    while (size > 0) {
        DWORD part = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(h, data, part, &done, nullptr) || done == 0) return false;
        data += done;
        size -= done;
    }
    return true;
}

std::string FolderOf(const std::string &path) {
    std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash);
}

// The file a symbolic link leads to, so that the link stays a link.
std::string FinalPath(const std::string &path) {
    DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    char buf[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= sizeof buf) return path;
    return std::string(buf, n);
}

std::string TempName(const std::string &folder, const char *suffix) {
    unsigned int a = 0, b = 0;
    if (rand_s(&a) != 0 || rand_s(&b) != 0) {
        a ^= GetTickCount();
        b ^= GetCurrentProcessId() ^ GetCurrentThreadId();
    }
    char name[48];
    std::snprintf(name, sizeof name, "\\.veltplg-%08x%08x%s", a, b, suffix);
    return folder + name;
}

// The identity of what path names now (bExists false when nothing is there;
// false when it cannot be told).
bool IdentityAt(const std::string &path, FileIdentity &id) {
    id = FileIdentity{};
    UniqueHandle h(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) {
        DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h.get(), &info)) return false;
    id = IdentityOf(info);
    return true;
}

// True when the file at path has other hard links, which a replacement
// would cut off from this name.
bool HasOtherLinks(const std::string &path) {
    UniqueHandle h(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    return h && GetFileInformationByHandle(h.get(), &info) && info.nNumberOfLinks > 1;
}

}  // namespace

// The target is the file expected, or still nothing, and one that may be
// written. Leaves examined and bExists set.
SafeFileWriter::State::Target SafeFileWriter::State::ExamineTarget(const FileIdentity *expected) {
    // Only the file that was read, unchanged, or still nothing.
    if (!IdentityAt(csTarget, examined)) return Target::UNFIT;
    if (expected != nullptr && examined != *expected) return Target::UNFIT;
    DWORD attrs = GetFileAttributesA(csTarget.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND ? Target::FIT : Target::UNFIT;
    // A read-only file stays read-only, as an open for writing would have it.
    if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return Target::UNFIT;
    bExists = true;
    return HasOtherLinks(csTarget) ? Target::LINKED : Target::FIT;
}

// The new file beside the target, open in h.
SafeFileWriter::State::NewFile SafeFileWriter::State::CreateNew() {
    const std::string folder = FolderOf(csTarget);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TempName(folder, ".tmp");
        h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            csTemp = std::move(temp);
            return NewFile::OPEN;
        }
        DWORD err = GetLastError();
        if (err == ERROR_ACCESS_DENIED) return NewFile::FOLDER_CLOSED;
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return NewFile::FAILED;
    }
    return NewFile::FAILED;
}

// Flushes the new file to disk and closes it; it keeps its name.
bool SafeFileWriter::State::CloseNew() {
    bool ok = FlushFileBuffers(h) != 0;
    ok = CloseHandle(h) && ok;
    h = INVALID_HANDLE_VALUE;
    return ok;
}

// With a backup name, every failure leaves the old file under a name we
// know, so it can be put back.
bool SafeFileWriter::State::ReplaceWithBackup() const {
    const std::string backup = TempName(FolderOf(csTarget), ".old");
    if (ReplaceFileA(csTarget.c_str(), csTemp.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr)) {
        DeleteFileA(backup.c_str());
        return true;
    }
    if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        MoveFileExA(backup.c_str(), csTarget.c_str(), MOVEFILE_REPLACE_EXISTING);
    return false;
}

// The target, open in h, first grows to the new size, so that a full disk
// is found before any byte of the old text is overwritten.
bool SafeFileWriter::State::WriteOver(const std::string &text) const {
    LARGE_INTEGER old{}, want{}, zero{};
    want.QuadPart = static_cast<LONGLONG>(text.size());
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) || IdentityOf(info) != examined || GetFileSizeEx(h, &old) == 0)
        return false;
    if (want.QuadPart > old.QuadPart && !(SetFilePointerEx(h, want, nullptr, FILE_BEGIN) && SetEndOfFile(h)))
        return false;
    return SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && WriteAll(h, text.data(), text.size()) &&
           SetFilePointerEx(h, want, nullptr, FILE_BEGIN) && SetEndOfFile(h) && FlushFileBuffers(h);
}

void SafeFileWriter::State::DropNew() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    if (!csTemp.empty()) DeleteFileA(csTemp.c_str());
    csTemp.clear();
}

// --- The writer's platform operations ---------------------------------------

SafeFileWriter::State *SafeFileWriter::NewState() { return new State; }

void SafeFileWriter::FreeState::operator()(State *s) const noexcept { delete s; }

SafeFileWriter::Mode SafeFileWriter::OpenTarget(const char *path, const FileIdentity *expected) {
    State &s = *m_pState;
    s.csTarget = FinalPath(path);
    switch (s.ExamineTarget(expected)) {
    case State::Target::FIT:
        break;
    case State::Target::LINKED:
        return Mode::IN_PLACE;
    case State::Target::UNFIT:
        return Mode::NONE;
    }
    switch (s.CreateNew()) {
    case State::NewFile::OPEN:
        return Mode::REPLACE;
    case State::NewFile::FOLDER_CLOSED:
        return s.bExists ? Mode::IN_PLACE : Mode::NONE;
    case State::NewFile::FAILED:
        break;
    }
    return Mode::NONE;
}

bool SafeFileWriter::AppendToNew(const char *data, std::size_t size) { return WriteAll(m_pState->h, data, size); }

SafeFileWriter::Mode SafeFileWriter::ReplaceTarget() {
    State &s = *m_pState;
    if (!s.CloseNew()) return Mode::NONE;
    FileIdentity now;
    if (!IdentityAt(s.csTarget, now) || now != s.examined) return Mode::NONE;  // changed, or appeared, since Open
    // MoveFileExA never goes over a file that appeared meanwhile.
    const bool ok = s.bExists ? s.ReplaceWithBackup()
                              : MoveFileExA(s.csTemp.c_str(), s.csTarget.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) return Mode::NONE;
    s.csTemp.clear();
    return Mode::REPLACE;
}

bool SafeFileWriter::WriteInPlace() {
    State &s = *m_pState;
    s.h = CreateFileA(s.csTarget.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s.h == INVALID_HANDLE_VALUE) return false;
    const bool ok = s.WriteOver(m_csText);
    const bool closed = CloseHandle(s.h) != 0;
    s.h = INVALID_HANDLE_VALUE;
    return closed && ok;
}

void SafeFileWriter::DropNew() { m_pState->DropNew(); }

}  // namespace velt::platform
