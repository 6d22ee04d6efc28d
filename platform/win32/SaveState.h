// What the pieces of a Windows save share: the writer's state, the
// target's security, the bounded wait for other handles, and the few
// helpers more than one step uses. Private to platform/win32.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <windows.h>
#include <aclapi.h>

#include "platform/SafeSave.h"
#include "platform/win32/Files.h"

namespace velt::platform {

// How long a save waits, in all, for other programs' handles to go (a
// scanner, a reader, another save) before it takes the in-place route or
// gives up.
constexpr ULONGLONG SHARED_WAIT_MS = 400;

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

// The new files of this library: ".veltplg-" and 16 hex digits, ".tmp".
const wchar_t TEMP_PREFIX[] = L".veltplg-", TEMP_SUFFIX[] = L".tmp";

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

// SaveAttributes.cpp
// An ACL that lets this process's user alone in (LocalFree it); null when
// the user cannot be told.
PACL PrivateAcl();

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

// SafeSave.cpp
// Another handle stands in the way of an open, for now.
bool HeldOpen(DWORD err);
// SaveCopy.cpp
bool WriteAll(HANDLE h, const char *data, std::size_t size);
bool WriteAt(HANDLE h, uint64_t at, const char *data, std::size_t size);
bool ReadAt(HANDLE h, uint64_t at, char *data, std::size_t size);
bool CopyAll(HANDLE from, HANDLE to, uint64_t size);
bool SetSize(HANDLE h, uint64_t size);
bool DeleteByHandle(HANDLE h);
// SaveNewFile.cpp
std::wstring RandomHex();
// SaveTarget.cpp
std::wstring Join(const std::wstring &folder, const std::wstring &name);

}  // namespace velt::platform
