// Leftover backups on Windows: one look-up of the name the backup of this
// very file would have, beside it (BackupName in win32/Files.h).
#include "platform/LeftoverBackups.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>

#include "platform/win32/Files.h"

namespace velt::platform {
namespace {

// The owner of the file h has open, as GetSecurityInfo gives it; false on a
// file system without owners.
class Owner {
public:
    explicit Owner(HANDLE h) {
        if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &m_sid, nullptr, nullptr, nullptr,
                            &m_sd) != ERROR_SUCCESS)
            m_sd = nullptr;
    }
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;
    ~Owner() {
        if (m_sd != nullptr) LocalFree(m_sd);
    }
    PSID Sid() const { return m_sd != nullptr ? m_sid : nullptr; }

private:
    PSECURITY_DESCRIPTOR m_sd = nullptr;
    PSID m_sid = nullptr;
};

// This process's user is sid.
bool IsThisUser(PSID sid) {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    UniqueHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return false;
    std::unique_ptr<char[]> user(new char[size]);
    return GetTokenInformation(token, TokenUser, user.get(), size, &size) &&
           EqualSid(sid, reinterpret_cast<TOKEN_USER *>(user.get())->User.Sid);
}

UniqueHandle OpenToLook(const std::wstring &path) {
    return UniqueHandle(CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
}

}  // namespace

std::vector<std::string> FindLeftoverBackups(const char *path, const FileContents &file) {
    std::vector<std::string> found;
    if (file.status != FileContents::Status::READ) return found;
    const std::wstring wide = WidePath(path);
    const std::size_t slash = wide.find_last_of(L'\\');
    if (slash == std::wstring::npos) return found;
    const std::wstring name = BackupName(wide.substr(slash + 1), HexDigits(file.identity.index));
    // The one look-up every load makes; nearly always there is nothing.
    const DWORD attributes = GetFileAttributesW((wide.substr(0, slash + 1) + name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return found;
    // A file that another user could have put there is no backup of ours:
    // it must be this user's, an administrator's or the system's, or belong
    // to the file's owner.
    UniqueHandle backup = OpenToLook(wide.substr(0, slash + 1) + name);
    BY_HANDLE_FILE_INFORMATION info;
    if (!backup || !GetFileInformationByHandle(backup.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return found;
    const Owner owner(backup.get());
    if (owner.Sid() != nullptr && !IsThisUser(owner.Sid()) &&
        !IsWellKnownSid(owner.Sid(), WinBuiltinAdministratorsSid) &&
        !IsWellKnownSid(owner.Sid(), WinLocalSystemSid)) {
        UniqueHandle target = OpenToLook(wide);
        const Owner targetOwner(target.get());
        if (targetOwner.Sid() == nullptr || !EqualSid(owner.Sid(), targetOwner.Sid())) return found;
    }
    // Named as the host named the file, without the \\?\ it did not give.
    std::wstring shown = wide.substr(0, slash + 1) + name;
    if (file.csAbsolutePath.compare(0, 4, "\\\\?\\") != 0) {
        if (shown.compare(0, 8, L"\\\\?\\UNC\\") == 0)
            shown = L"\\\\" + shown.substr(8);
        else if (shown.compare(0, 4, L"\\\\?\\") == 0)
            shown = shown.substr(4);
    }
    const auto len = static_cast<int>(shown.size());
    const int n = WideCharToMultiByte(CP_ACP, 0, shown.data(), len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return found;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, shown.data(), len, &bytes[0], n, nullptr, nullptr);
    found.push_back(bytes);
    return found;
}

}  // namespace velt::platform
