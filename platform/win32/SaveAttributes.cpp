// What a save gives back: the target's owner and DACL on the new file (or
// this user's alone until then), and its attributes and creation time.
#include "platform/win32/SaveState.h"

#include <memory>

namespace velt::platform {

namespace {

// What a replacement takes over of the attributes of the file it replaces;
// it is marked for archiving too, as any write would mark it.
constexpr DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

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

}  // namespace velt::platform
