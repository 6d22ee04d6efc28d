// Finding the file a save writes (where the host's path leads, links
// resolved) and checking it is the file that was read, or, for a new file,
// its folder.
#include "platform/win32/SaveState.h"

#include <memory>

namespace velt::platform {

namespace {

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

}  // namespace

std::wstring Join(const std::wstring &folder, const std::wstring &name) {
    if (!folder.empty() && folder.back() == L'\\') return folder + name;
    return folder + L"\\" + name;
}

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

}  // namespace velt::platform
