// Clearing the new files of saves that never finished.
#include "platform/win32/SaveState.h"

#include <cwchar>

namespace velt::platform {

namespace {

bool IsTempName(const wchar_t *name) {
    const std::size_t prefix = wcslen(TEMP_PREFIX), suffix = wcslen(TEMP_SUFFIX);
    if (wcslen(name) != prefix + 16 + suffix || wcsncmp(name, TEMP_PREFIX, prefix) != 0 ||
        wcscmp(name + prefix + 16, TEMP_SUFFIX) != 0)
        return false;
    return std::all_of(name + prefix, name + prefix + 16,
                       [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

}  // namespace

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

}  // namespace velt::platform
