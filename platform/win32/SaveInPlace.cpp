// The in-place route: the text written over the target behind a synced,
// hidden backup beside it, and the old text put back when a write fails.
#include "platform/win32/SaveState.h"

namespace velt::platform {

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

}  // namespace velt::platform
