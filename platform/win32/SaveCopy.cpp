// Bytes between handles in a save: written whole or at an offset, read
// back, copied a piece at a time; a file's size set, and a file deleted
// through its handle.
#include "platform/win32/SaveState.h"

#include <memory>

namespace velt::platform {

namespace {

// The pieces a backup is copied in, and copied back.
constexpr std::size_t COPY_PIECE = std::size_t{1} << 20;

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

}  // namespace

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

}  // namespace velt::platform
