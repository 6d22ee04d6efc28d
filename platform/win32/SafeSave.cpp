// Saving without ever leaving a half-written file, on Windows: a temporary
// file in the target's folder put in its place by ReplaceFileA (which keeps
// the target's attributes and ACL) or MoveFileExA, or, where that cannot
// keep what the target is (hard links, a locked folder), the whole text
// written over it in place.
#define _CRT_RAND_S
#include "platform/Platform.h"

#include <cstdlib>
#include <cstring>

#include <io.h>
#include <windows.h>

#include "platform/win32/Files.h"

namespace velt::platform {

struct SafeFileWriter::State {
    HANDLE h = INVALID_HANDLE_VALUE;
    bool bExists = false;
    FileIdentity examined;  // the target at Open, checked again before it is replaced
};

namespace {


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

std::string FolderOf(const std::string &path) {
    std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash);
}

// The file a symbolic link leads to, so that the link stays a link.
std::string FinalPath(const std::string &path) {
    DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    char buf[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= sizeof buf) return path;
    return std::string(buf, n);
}

std::string TempName(const std::string &folder, const char *suffix) {
    unsigned int a = 0, b = 0;
    if (rand_s(&a) != 0 || rand_s(&b) != 0) {
        a ^= GetTickCount();
        b ^= GetCurrentProcessId() ^ GetCurrentThreadId();
    }
    char name[48];
    std::snprintf(name, sizeof name, "\\.veltplg-%08x%08x%s", a, b, suffix);
    return folder + name;
}

}  // namespace

SafeFileWriter::SafeFileWriter() : m_pState(new State) {}

SafeFileWriter::~SafeFileWriter() { Discard(); }

void SafeFileWriter::Discard() {
    if (m_pState->h != INVALID_HANDLE_VALUE) CloseHandle(m_pState->h);
    m_pState->h = INVALID_HANDLE_VALUE;
    if (!m_csTemp.empty()) DeleteFileA(m_csTemp.c_str());
    m_csTemp.clear();
}

bool SafeFileWriter::Open(const char *path, const FileIdentity *expected) {
    m_mode = kNone;
    m_bFailed = true;
    if (path == nullptr || *path == '\0') return false;
    m_csTarget = FinalPath(path);

    State &s = *m_pState;
    // Only the file that was read, unchanged, or still nothing.
    if (!IdentityAt(m_csTarget, s.examined)) return false;
    if (expected != nullptr && s.examined != *expected) return false;
    DWORD attrs = GetFileAttributesA(m_csTarget.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        // A read-only file stays read-only, as an open for writing would have it.
        if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
        s.bExists = true;
        HANDLE h = CreateFileA(m_csTarget.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION info;
        bool linked = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) &&
                      info.nNumberOfLinks > 1;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (linked) {
            m_bFailed = false;
            m_mode = kInPlace;
            return true;
        }
    } else {
        DWORD err = GetLastError();
        if (err != ERROR_FILE_NOT_FOUND) return false;
    }

    const std::string folder = FolderOf(m_csTarget);
    for (int attempt = 0; attempt < 100 && s.h == INVALID_HANDLE_VALUE; ++attempt) {
        std::string temp = TempName(folder, ".tmp");
        s.h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (s.h != INVALID_HANDLE_VALUE) {
            m_csTemp = std::move(temp);
        } else {
            DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
            if (s.bExists && err == ERROR_ACCESS_DENIED) {
                m_bFailed = false;
                m_mode = kInPlace;  // the folder is closed to new files
                return true;
            }
            return false;
        }
    }
    if (s.h == INVALID_HANDLE_VALUE) return false;
    m_bFailed = false;
    m_mode = kReplace;
    m_csText.reserve(kChunk + 2);
    return true;
}

bool SafeFileWriter::Flush() {
    if (!WriteAll(m_pState->h, m_csText.data(), m_csText.size())) m_bFailed = true;
    m_csText.clear();
    return !m_bFailed;
}

bool SafeFileWriter::Commit() {
    State &s = *m_pState;
    if (m_bFailed || m_mode == kNone) {
        Discard();
        return false;
    }
    if (m_mode == kReplace) {
        bool ok = Flush() && FlushFileBuffers(s.h);
        ok = CloseHandle(s.h) && ok;
        s.h = INVALID_HANDLE_VALUE;
        if (!ok) {
            m_bFailed = true;
            Discard();
            return false;
        }
        FileIdentity now;
        if (!IdentityAt(m_csTarget, now) || now != s.examined) {
            ok = false;  // changed, or appeared, since Open
        } else if (!s.bExists) {
            // Never over a file that appeared meanwhile.
            ok = MoveFileExA(m_csTemp.c_str(), m_csTarget.c_str(), MOVEFILE_WRITE_THROUGH);
        } else {
            // With a backup name, every failure leaves the old file under a
            // name we know, so it can be put back.
            std::string backup = TempName(FolderOf(m_csTarget), ".old");
            ok = ReplaceFileA(m_csTarget.c_str(), m_csTemp.c_str(), backup.c_str(),
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
            if (ok) {
                DeleteFileA(backup.c_str());
            } else if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
                MoveFileExA(backup.c_str(), m_csTarget.c_str(), MOVEFILE_REPLACE_EXISTING);
            }
        }
        if (!ok) {
            m_bFailed = true;
            Discard();
            return false;
        }
        m_csTemp.clear();
        return true;
    }

    // In place: the file first grows to the new size, so that a full disk
    // is found before any byte of the old text is overwritten.
    s.h = CreateFileA(m_csTarget.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s.h == INVALID_HANDLE_VALUE) {
        m_bFailed = true;
        return false;
    }
    LARGE_INTEGER old{}, want{}, zero{};
    want.QuadPart = static_cast<LONGLONG>(m_csText.size());
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(s.h, &info) && IdentityOf(info) == s.examined &&
              GetFileSizeEx(s.h, &old) != 0;
    if (ok && want.QuadPart > old.QuadPart) {
        ok = SetFilePointerEx(s.h, want, nullptr, FILE_BEGIN) && SetEndOfFile(s.h);
    }
    if (ok) {
        ok = SetFilePointerEx(s.h, zero, nullptr, FILE_BEGIN) &&
             WriteAll(s.h, m_csText.data(), m_csText.size()) &&
             SetFilePointerEx(s.h, want, nullptr, FILE_BEGIN) && SetEndOfFile(s.h) &&
             FlushFileBuffers(s.h);
    }
    ok = CloseHandle(s.h) && ok;
    s.h = INVALID_HANDLE_VALUE;
    m_bFailed = !ok;
    return ok;
}

}  // namespace velt::platform
