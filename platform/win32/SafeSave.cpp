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
#define _CRT_RAND_S
#include "platform/SafeSave.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <windows.h>
#include <aclapi.h>

#include "platform/win32/Files.h"

namespace velt::platform {

namespace {

// How long a save waits, in all, for other programs' handles to go (a
// scanner, a reader, another save) before it takes the in-place route or
// gives up.
constexpr ULONGLONG SHARED_WAIT_MS = 400;
// How long a save waits for another process's save of the same file.
constexpr DWORD LOCK_WAIT_MS = 2000;
// The pieces a backup is copied in, and copied back.
constexpr std::size_t COPY_PIECE = std::size_t{1} << 20;
// What a replacement takes over of the attributes of the file it replaces;
// it is marked for archiving too, as any write would mark it.
constexpr DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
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

// Another handle stands in the way of an open, for now.
bool HeldOpen(DWORD err) { return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION; }
// ... or of a rename over the file: without POSIX semantics any open
// handle of the target refuses it.
bool HeldRename(DWORD err) {
    return HeldOpen(err) || err == ERROR_ACCESS_DENIED || err == ERROR_USER_MAPPED_FILE;
}

// Bounded waiting for other handles to go: SHARED_WAIT_MS in all, in steps
// that start small.
class Patience {
public:
    bool WaitMore() {
        if (GetTickCount64() - m_start >= SHARED_WAIT_MS) return false;
        Sleep(m_step);
        m_step = std::min<DWORD>(m_step * 2, 16);
        return true;
    }

private:
    ULONGLONG m_start = GetTickCount64();
    DWORD m_step = 1;
};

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

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

bool WriteAt(HANDLE h, uint64_t at, const char *data, std::size_t size) {
    while (size > 0) {
        DWORD part = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD done = 0;
        OVERLAPPED ov = At(at);
        if (!WriteFile(h, data, part, &done, &ov) || done == 0) return false;
        data += done;
        at += done;
        size -= done;
    }
    return true;
}

bool ReadAt(HANDLE h, uint64_t at, char *data, std::size_t size) {
    while (size > 0) {
        DWORD part = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD done = 0;
        OVERLAPPED ov = At(at);
        if (!ReadFile(h, data, part, &done, &ov) || done == 0) return false;
        data += done;
        at += done;
        size -= done;
    }
    return true;
}

// The first size bytes of `from` to `to`, a piece at a time.
bool CopyAll(HANDLE from, HANDLE to, uint64_t size) {
    std::unique_ptr<char[]> piece(
        new char[static_cast<std::size_t>(std::min<uint64_t>(size, COPY_PIECE)) + 1]);
    for (uint64_t at = 0; at < size;) {
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(size - at, COPY_PIECE));
        if (!ReadAt(from, at, piece.get(), n) || !WriteAt(to, at, piece.get(), n)) return false;
        at += n;
    }
    return true;
}

bool SetSize(HANDLE h, uint64_t size) {
    FILE_END_OF_FILE_INFO eof{};
    eof.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(h, FileEndOfFileInfo, &eof, sizeof eof) != 0;
}

// Deleted through the handle: the file it has open, whatever its name
// leads to meanwhile.
bool DeleteByHandle(HANDLE h) {
    FILE_DISPOSITION_INFO del{};
    del.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &del, sizeof del) != 0;
}

// 64 bits nobody can guess, as 16 hex digits.
std::wstring RandomHex() {
    unsigned int a = 0, b = 0;
    if (rand_s(&a) != 0 || rand_s(&b) != 0) {
        a ^= static_cast<unsigned int>(GetTickCount64());
        b ^= GetCurrentProcessId() ^ (GetCurrentThreadId() << 16);
    }
    return HexDigits((static_cast<uint64_t>(a) << 32) | b);
}

// The new files of this library: ".veltplg-" and 16 hex digits, ".tmp".
const wchar_t TEMP_PREFIX[] = L".veltplg-", TEMP_SUFFIX[] = L".tmp";

bool IsTempName(const wchar_t *name) {
    const std::size_t prefix = wcslen(TEMP_PREFIX), suffix = wcslen(TEMP_SUFFIX);
    if (wcslen(name) != prefix + 16 + suffix || wcsncmp(name, TEMP_PREFIX, prefix) != 0 ||
        wcscmp(name + prefix + 16, TEMP_SUFFIX) != 0)
        return false;
    return std::all_of(name + prefix, name + prefix + 16,
                       [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

std::wstring Join(const std::wstring &folder, const std::wstring &name) {
    if (!folder.empty() && folder.back() == L'\\') return folder + name;
    return folder + L"\\" + name;
}

// The path a folder opens by: a drive's root needs its backslash (\\?\C:
// alone is the volume).
std::wstring FolderToOpen(const std::wstring &folder) {
    return !folder.empty() && folder.back() == L':' ? folder + L"\\" : folder;
}

// The object name of the file h has open, as the system's own \\?\ path:
// \??\C:\... (as Wine gives it) or \Device\...\ under \\?\GLOBALROOT.
std::wstring ObjectNameOf(HANDLE h) {
    using QueryObject = LONG(NTAPI *)(HANDLE, int, PVOID, ULONG, PULONG);
    // Through void (*)(), the type every function pointer may pass through.
    const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    if (query == nullptr) return {};
    struct Name {
        USHORT length, maximum;
        PWSTR buffer;
    };
    const ULONG size = sizeof(Name) + 65536 * sizeof(wchar_t);
    std::unique_ptr<char[]> buf(new char[size]);
    ULONG got = 0;
    if (query(h, 1 /* ObjectNameInformation */, buf.get(), size, &got) != 0) return {};
    const auto *name = reinterpret_cast<const Name *>(buf.get());
    std::wstring out(name->buffer, name->length / sizeof(wchar_t));
    if (out.compare(0, 4, L"\\??\\") == 0) return L"\\\\?\\" + out.substr(4);
    if (out.empty() || out[0] != L'\\') return {};
    return L"\\\\?\\GLOBALROOT" + out;
}

// Where the file h has open really is, links and short names resolved, as a
// \\?\ path: by its drive letter, or by its volume's name where it has none.
// Wine's GetFinalPathNameByHandleW stops at MAX_PATH; the object's own name
// goes on.
std::wstring FinalPathOf(HANDLE h) {
    const DWORD ways[] = {FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, FILE_NAME_OPENED | VOLUME_NAME_DOS,
                          FILE_NAME_NORMALIZED | VOLUME_NAME_GUID};
    for (DWORD flags : ways) {
        std::wstring out(MAX_PATH, L'\0');
        DWORD n = GetFinalPathNameByHandleW(h, &out[0], static_cast<DWORD>(out.size()), flags);
        if (n >= out.size()) {
            out.assign(n, L'\0');
            n = GetFinalPathNameByHandleW(h, &out[0], static_cast<DWORD>(out.size()), flags);
        }
        if (n > 0 && n < out.size()) {
            out.resize(n);
            return out;
        }
    }
    return ObjectNameOf(h);
}

// True when the file has data streams besides its unnamed one, which a new
// file would not have.
bool HasNamedStreams(const std::wstring &path) {
    WIN32_FIND_STREAM_DATA data;
    HANDLE find = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &data, 0);
    if (find == INVALID_HANDLE_VALUE) return false;  // none, or a file system without streams
    bool named = false;
    do {
        named = wcscmp(data.cStreamName, L"::$DATA") != 0;
    } while (!named && FindNextStreamW(find, &data));
    FindClose(find);
    return named;
}

// A file's owner and DACL as GetSecurityInfo gives them.
class Security {
public:
    Security() = default;
    Security(const Security &) = delete;
    Security &operator=(const Security &) = delete;
    ~Security() { Free(); }

    bool Read(HANDLE h, SECURITY_INFORMATION what) {
        Free();
        if (GetSecurityInfo(h, SE_FILE_OBJECT, what, &m_owner, nullptr, &m_dacl, nullptr, &m_sd) !=
            ERROR_SUCCESS) {
            m_sd = nullptr;
            return false;
        }
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        m_bProtected =
            GetSecurityDescriptorControl(m_sd, &control, &revision) && (control & SE_DACL_PROTECTED);
        return true;
    }
    PSID Owner() const { return m_owner; }
    // Gives h this DACL, shielded from its folder's inheritance or not, as
    // the file it was read from.
    bool GiveDacl(HANDLE h) const {
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            (m_bProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
        return SetSecurityInfo(h, SE_FILE_OBJECT, what, nullptr, nullptr, m_dacl, nullptr) == ERROR_SUCCESS;
    }

private:
    void Free() {
        if (m_sd != nullptr) LocalFree(m_sd);
        m_sd = nullptr;
        m_owner = nullptr;
        m_dacl = nullptr;
    }
    PSECURITY_DESCRIPTOR m_sd = nullptr;
    PSID m_owner = nullptr;
    PACL m_dacl = nullptr;
    bool m_bProtected = false;
};

// An ACL that lets this process's user alone in (LocalFree it); null when
// the user cannot be told.
PACL PrivateAcl() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    UniqueHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return nullptr;
    std::unique_ptr<char[]> user(new char[size]);
    if (!GetTokenInformation(token, TokenUser, user.get(), size, &size)) return nullptr;
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = FILE_ALL_ACCESS;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER *>(user.get())->User.Sid);
    PACL acl = nullptr;
    return SetEntriesInAclW(1, &access, nullptr, &acl) == ERROR_SUCCESS ? acl : nullptr;
}

// A security descriptor with PrivateAcl, shielded from the folder's
// inheritance, for files made with it.
class PrivateSecurity {
public:
    PrivateSecurity() : m_acl(PrivateAcl()) {
        m_ok = m_acl != nullptr && InitializeSecurityDescriptor(&m_sd, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&m_sd, TRUE, m_acl, FALSE) &&
               SetSecurityDescriptorControl(&m_sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = &m_sd;
        m_attributes.bInheritHandle = FALSE;
    }
    PrivateSecurity(const PrivateSecurity &) = delete;
    PrivateSecurity &operator=(const PrivateSecurity &) = delete;
    ~PrivateSecurity() {
        if (m_acl != nullptr) LocalFree(m_acl);
    }
    // Null when it could not be made.
    SECURITY_ATTRIBUTES *Attributes() { return m_ok ? &m_attributes : nullptr; }

private:
    PACL m_acl;
    SECURITY_DESCRIPTOR m_sd{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_ok = false;
};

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

struct SafeFileWriter::State {
    std::wstring target;  // the file written: where the host's path leads, links resolved
    std::wstring folder;  // the target's folder
    std::wstring name;    // the target's name in it
    bool bExists = false;
    FileIdentity examined;  // the target at Open, checked again before it is replaced or written
    DWORD attributes = 0;   // the target's
    LARGE_INTEGER created{};
    Security security;         // the target's owner and DACL
    bool bSecurity = false;    // read (false too on a file system without security)
    bool bDaclDenied = false;  // not even READ_CONTROL was granted
    UniqueHandle hNew;         // REPLACE: the new file, shared with readers alone while it exists
    std::wstring csTemp;       // its name
    uint64_t written = 0;      // bytes in it

    // The steps of a save, each a few system calls.
    enum class Target { FIT, IN_PLACE, UNFIT };
    Target FindTarget(const std::wstring &path, const FileIdentity *expected);
    bool FindNewFolder(const std::wstring &path);
    void RemoveStaleTemps() const;
    enum class NewFile { OPEN, FOLDER_CLOSED, FAILED };
    NewFile CreateNew();
    bool KeepsSecurity() const;
    bool TakeAttributes() const;
    enum class Swap { DONE, HELD, FAILED };
    Swap SwapIn();
    bool RenameNew(DWORD flags, bool ex) const;
    bool ReadNewBack(std::string &text) const;
    UniqueHandle OpenForInPlace() const;
    bool BackUpOld(HANDLE from, UniqueHandle &backup) const;
    bool WriteOver(HANDLE out, const std::string &text, UniqueHandle &backup) const;
    void DropNew();
};

// Finds the file path leads to and checks it is the file expected (or
// still nothing) and one that may be written. Leaves target, folder and
// name set, and what a replacement must keep of it.
SafeFileWriter::State::Target SafeFileWriter::State::FindTarget(const std::wstring &path,
                                                                const FileIdentity *expected) {
    // Attribute and control access alone: no other program's sharing can
    // stand in the way of this open.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    UniqueHandle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE, share,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h && GetLastError() == ERROR_ACCESS_DENIED) {
        bDaclDenied = true;
        h.Reset(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }
    if (!h) {
        // Nothing there: a new file, unless one was read there.
        if (GetLastError() != ERROR_FILE_NOT_FOUND || (expected != nullptr && expected->bExists))
            return Target::UNFIT;
        return FindNewFolder(path) ? Target::FIT : Target::UNFIT;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info))
        return Target::UNFIT;
    examined = IdentityOf(info);
    if (expected != nullptr && examined != *expected) return Target::UNFIT;
    // A read-only file stays read-only, as an open for writing would have it.
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return Target::UNFIT;
    bExists = true;
    attributes = info.dwFileAttributes;
    created.LowPart = info.ftCreationTime.dwLowDateTime;
    created.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
    // Written where the open file is, not where a link stands.
    target = FinalPathOf(h.get());
    const std::size_t slash = target.find_last_of(L'\\');
    if (target.empty() || slash == std::wstring::npos) return Target::UNFIT;
    folder = target.substr(0, slash);
    name = target.substr(slash + 1);
    bSecurity =
        !bDaclDenied && security.Read(h.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    // What a new file in the folder would not be.
    if (info.nNumberOfLinks > 1 || bDaclDenied || (attributes & FILE_ATTRIBUTE_ENCRYPTED) ||
        HasNamedStreams(target))
        return Target::IN_PLACE;
    return Target::FIT;
}

// For a new file: its folder, where the folder's own links lead.
bool SafeFileWriter::State::FindNewFolder(const std::wstring &path) {
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == path.size()) return false;
    UniqueHandle dir(CreateFileW(FolderToOpen(path.substr(0, slash)).c_str(),
                                 FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!dir || !GetFileInformationByHandle(dir.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    folder = FinalPathOf(dir.get());
    if (folder.empty()) return false;
    if (folder.back() == L'\\') folder.pop_back();
    name = path.substr(slash + 1);
    target = Join(folder, name);
    return true;
}

// Removes the new files of saves that never finished in this folder (a
// crash, a kill): those of the library's name pattern that nobody holds
// open. A live save holds its own open until it is renamed, so it is never
// taken.
void SafeFileWriter::State::RemoveStaleTemps() const {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(Join(folder, L".veltplg-*.tmp").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !IsTempName(data.cFileName))
            continue;
        UniqueHandle h(CreateFileW(Join(folder, data.cFileName).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        if (h && GetFileInformationByHandle(h.get(), &info) && info.nNumberOfLinks == 1 &&
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteByHandle(h.get());
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// The new file beside the target, open in hNew: hidden and temporary while
// it is one. It shares reading alone, so that readers of the target can
// open it the moment it is renamed, and a later save, which opens a
// leftover one sharing nothing, tells it from one a crash left. A
// replacement is this user's alone until it takes the target's DACL, so
// that nobody else opens it first.
SafeFileWriter::State::NewFile SafeFileWriter::State::CreateNew() {
    std::optional<PrivateSecurity> mine;
    SECURITY_ATTRIBUTES *made = nullptr;
    if (bExists && (made = mine.emplace().Attributes()) == nullptr) return NewFile::FAILED;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring temp = Join(folder, TEMP_PREFIX + RandomHex() + TEMP_SUFFIX);
        hNew.Reset(CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                               FILE_SHARE_READ, made, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (hNew) {
            csTemp = std::move(temp);
            return NewFile::OPEN;
        }
        const DWORD err = GetLastError();
        if (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT) return NewFile::FOLDER_CLOSED;
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return NewFile::FAILED;
    }
    return NewFile::FAILED;
}

// The new file has the target's owner and takes its DACL; false when it
// cannot, and only an in-place write keeps them.
bool SafeFileWriter::State::KeepsSecurity() const {
    if (!bSecurity) return true;  // nothing to keep on this file system
    Security mine;
    if (!mine.Read(hNew.get(), OWNER_SECURITY_INFORMATION)) return false;
    if (security.Owner() != nullptr && (mine.Owner() == nullptr || !EqualSid(security.Owner(), mine.Owner())))
        return false;
    return security.GiveDacl(hNew.get());
}

// Right before the rename the new file stops being hidden and temporary and
// takes the target's attributes and creation time.
bool SafeFileWriter::State::TakeAttributes() const {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    if (bExists) basic.CreationTime = created;
    basic.FileAttributes = (bExists ? attributes & KEPT_ATTRIBUTES : 0) | FILE_ATTRIBUTE_ARCHIVE;
    return SetFileInformationByHandle(hNew.get(), FileBasicInfo, &basic, sizeof basic) != 0;
}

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

bool SafeFileWriter::State::ReadNewBack(std::string &text) const {
    text.resize(static_cast<std::size_t>(written));
    return written == 0 || ReadAt(hNew.get(), 0, &text[0], text.size());
}

// The target open for reading and writing once other handles let it be
// (sharing no writing where that can be had, so that nobody writes beside
// this save), and still the file examined.
UniqueHandle SafeFileWriter::State::OpenForInPlace() const {
    const DWORD shares[] = {FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    for (Patience patience;;) {
        for (DWORD share : shares) {
            UniqueHandle h(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            if (h) {
                BY_HANDLE_FILE_INFORMATION info;
                if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info) ||
                    IdentityOf(info) != examined)
                    return UniqueHandle();
                return h;
            }
            if (!HeldOpen(GetLastError())) return UniqueHandle();
        }
        if (!patience.WaitMore()) return UniqueHandle();
    }
}

// A synced copy of the target's old content beside it, hidden, named as
// BackupName says, and no more open to others than the target
// is (this user's alone where the target's DACL could not be read); backup
// stays closed where the folder takes no new file.
bool SafeFileWriter::State::BackUpOld(HANDLE from, UniqueHandle &backup) const {
    PrivateSecurity mine;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring base = BackupName(name, attempt == 0 ? HexDigits(examined.index) : RandomHex());
        backup.Reset(CreateFileW(
            Join(folder, base).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
            FILE_SHARE_READ, mine.Attributes(), CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (!backup) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
            return err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT;
        }
        const bool guarded =
            bDaclDenied ? mine.Attributes() != nullptr : !bSecurity || security.GiveDacl(backup.get());
        if (guarded && CopyAll(from, backup.get(), examined.size) && FlushFileBuffers(backup.get()))
            return true;
        DeleteByHandle(backup.get());
        backup.Reset();
        return false;
    }
    return false;
}

// The new text over the target, open in out, its old content safe in
// backup (if the folder took one). A failure before the first byte of the
// old text changes leaves the file as it was; one after it puts the old
// text back from the backup. The backup goes once the file is whole.
bool SafeFileWriter::State::WriteOver(HANDLE out, const std::string &text, UniqueHandle &backup) const {
    auto dropBackup = [&] {
        if (backup) DeleteByHandle(backup.get());
        backup.Reset();
    };
    const uint64_t oldSize = examined.size, newSize = text.size();
    // Once more right before the first byte changes: still the file examined.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(out, &info) || IdentityOf(info) != examined) {
        dropBackup();
        return false;
    }
    // Room first, with real bytes (a longer end of file alone would leave a
    // sparse file on some systems, to be filled later): the part past the
    // old end goes where nothing was, so a full disk leaves the old text
    // whole, and is cut off again.
    if (newSize > oldSize && !WriteAt(out, oldSize, text.data() + oldSize, newSize - oldSize)) {
        if (SetSize(out, oldSize) && FlushFileBuffers(out)) dropBackup();
        return false;
    }
    const std::size_t head = static_cast<std::size_t>(std::min(oldSize, newSize));
    if (WriteAt(out, 0, text.data(), head) && (newSize >= oldSize || SetSize(out, newSize)) &&
        FlushFileBuffers(out)) {
        dropBackup();
        return true;
    }
    // Failed half way: the old text goes back.
    if (backup && CopyAll(backup.get(), out, oldSize) && SetSize(out, oldSize) && FlushFileBuffers(out))
        dropBackup();
    return false;
}

void SafeFileWriter::State::DropNew() {
    if (hNew && !DeleteByHandle(hNew.get())) {
        hNew.Reset();
        DeleteFileW(csTemp.c_str());
    }
    hNew.Reset();
    csTemp.clear();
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
