// Reading a whole file for the loader, on Windows. A folder is told by its
// attributes before anything is opened; anything that is not a disk file
// once opened (a pipe, a device) is left alone. The path goes to the wide
// calls in the \\?\ form, so that one past MAX_PATH reads too.
#include "platform/ReadWholeFile.h"

#include <cstring>

#include "platform/win32/Files.h"

namespace velt::platform {
namespace {

// Reads the size bytes h is said to hold into p, and a NUL after them; true
// when exactly those were there.
bool ReadExactly(HANDLE h, char *p, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        DWORD part = size - got > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size - got);
        DWORD done = 0;
        if (!ReadFile(h, p + got, part, &done, nullptr) || done == 0) break;
        got += done;
    }
    // Bytes the read did not deliver are zero: the first of them ends the data.
    std::memset(p + got, 0, size - got + 1);
    char extra;
    DWORD more = 0;
    ReadFile(h, &extra, 1, &more, nullptr);
    return got == size && more == 0;
}

}  // namespace

FileContents ReadWholeFile(const char *path, std::size_t maxSize) {
    FileContents out;
    HostPath host = ResolveHostPath(path);
    out.csAbsolutePath = std::move(host.absolute);
    const std::wstring &wide = host.wide;
    if (wide.empty()) {
        out.status = FileContents::Status::MISSING;  // no name a file can have
        return out;
    }
    DWORD attrs = GetFileAttributesW(wide.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME)
            out.status = FileContents::Status::MISSING;
        return out;
    }
    out.identity.bExists = true;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return out;

    UniqueHandle h(CreateFileW(wide.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h || GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return out;
    out.identity = IdentityOf(info);
    if (out.identity.size > maxSize) return out;

    const auto size = static_cast<std::size_t>(out.identity.size);
    out.pBytes = AllocFileBytes(size + 1);
    out.size = size;
    out.bWhole = ReadExactly(h.get(), out.pBytes.get(), size);
    out.status = FileContents::Status::READ;
    return out;
}

}  // namespace velt::platform
