// The new file beside the target: hidden and temporary, this user's alone
// until it takes the target's DACL; read back, or dropped.
#define _CRT_RAND_S
#include "platform/win32/SaveState.h"

#include <cstdlib>
#include <optional>

namespace velt::platform {

// 64 bits nobody can guess, as 16 hex digits.
std::wstring RandomHex() {
    unsigned int a = 0, b = 0;
    if (rand_s(&a) != 0 || rand_s(&b) != 0) {
        a ^= static_cast<unsigned int>(GetTickCount64());
        b ^= GetCurrentProcessId() ^ (GetCurrentThreadId() << 16);
    }
    return HexDigits((static_cast<uint64_t>(a) << 32) | b);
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

bool SafeFileWriter::State::ReadNewBack(std::string &text) const {
    text.resize(static_cast<std::size_t>(written));
    return written == 0 || ReadAt(hNew.get(), 0, &text[0], text.size());
}

void SafeFileWriter::State::DropNew() {
    if (hNew && !DeleteByHandle(hNew.get())) {
        hNew.Reset();
        DeleteFileW(csTemp.c_str());
    }
    hNew.Reset();
    csTemp.clear();
}

}  // namespace velt::platform
