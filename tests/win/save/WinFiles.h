// What the Windows save tests do with files and processes: wide calls with
// \\?\ paths (the C runtime's calls stop at MAX_PATH), listings, the
// attributes and DACL a save must keep, and this executable started again
// in a role of its own (main.cpp) with pipes to talk to it.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace velt::test {

inline bool UnderWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

inline std::wstring Widen(const std::string &s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), &out[0], n);
    return out;
}

inline std::string Narrow(const std::wstring &s) {
    if (s.empty()) return {};
    int n =
        WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// The folder the ctest fixture (fixture.sh) made on the Unix side, as a
// Windows path; empty when the tests run without it.
inline std::string FixtureFolder() {
    const char *onUnix = std::getenv("VELTPLG_SAVE_FIXTURE");
    if (onUnix == nullptr || *onUnix != '/' || !UnderWine()) return {};
    std::string path = std::string("Z:") + onUnix;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// "\\?\" + an absolute path, for the wide calls.
inline std::wstring Long(const std::string &absolute) { return L"\\\\?\\" + Widen(absolute); }

inline bool WriteWide(const std::wstring &path, const std::string &bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    bool ok =
        bytes.empty() || (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                          done == bytes.size());
    return CloseHandle(h) && ok;
}

// The file's bytes; "<none>" when it cannot be opened.
inline std::string ReadWide(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<none>";
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
}

// Equal bytes; when not, the sizes and the first offset that differs rather
// than the whole texts.
inline ::testing::AssertionResult SameBytes(const std::string &want, const std::string &got) {
    if (want == got) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
    return ::testing::AssertionFailure()
           << "want " << want.size() << " bytes, got " << got.size() << ", first difference at " << at
           << " (got \"" << got.substr(at, 16) << "\")";
}

// The names in a folder, sorted, hidden ones included.
inline std::vector<std::string> ListWide(const std::wstring &folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring n = data.cFileName;
        if (n != L"." && n != L"..") names.push_back(Narrow(n));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// Removes path and everything in it, however long the names.
inline void RemoveTree(const std::wstring &path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring n = data.cFileName, child = path + L"\\" + n;
            if (n == L"." || n == L"..") continue;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// Volume serial and file index: which file a name leads to.
inline std::string FileId(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<none>";
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
}

// The file's DACL in SDDL, as the system reports it; "<none>" on failure.
inline std::string DaclOf(const std::wstring &path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return "<none>";
    LPWSTR text = nullptr;
    std::string out = "<none>";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        out = Narrow(text);
        LocalFree(text);
    }
    LocalFree(sd);
    return out;
}

inline bool SetDacl(const std::wstring &path, const wchar_t *sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    DWORD r = SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, dacl, nullptr);
    LocalFree(sd);
    return r == ERROR_SUCCESS;
}

// This executable again, in the role named by the first argument (see
// main.cpp), its stdin and stdout pipes of ours; killed if still running
// when it goes.
class Child {
public:
    explicit Child(const std::vector<std::string> &args) {
        char self[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
        if (n == 0 || n == sizeof self) throw std::runtime_error("no module file name");
        std::string command = std::string("\"") + self + "\"";
        for (const std::string &a : args) command += " \"" + a + "\"";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE inRead, outWrite;
        if (!CreatePipe(&inRead, &m_in, &inherit, 0) || !CreatePipe(&m_out, &outWrite, &inherit, 0))
            throw std::runtime_error("CreatePipe failed");
        SetHandleInformation(m_in, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_out, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = inRead;
        si.hStdOutput = outWrite;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi{};
        BOOL ok =
            CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        CloseHandle(inRead);
        CloseHandle(outWrite);
        if (!ok) throw std::runtime_error("CreateProcess failed: " + std::to_string(GetLastError()));
        CloseHandle(pi.hThread);
        m_process = pi.hProcess;
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() {
        CloseHandle(m_in);
        if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) Kill();
        CloseHandle(m_out);
        CloseHandle(m_process);
    }

    void Send(const std::string &line) const {
        std::string text = line + "\n";
        DWORD done = 0;
        WriteFile(m_in, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    }
    // The next line it writes, without its end; empty when it is gone.
    std::string ReadLine() const {
        std::string line;
        char c;
        DWORD got = 0;
        while (ReadFile(m_out, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    // Its exit code, or 0xFFFFFFFF if it is still running after ms.
    DWORD Wait(DWORD ms) const {
        if (WaitForSingleObject(m_process, ms) != WAIT_OBJECT_0) return 0xFFFFFFFF;
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(m_process, &code);
        return code;
    }
    void Kill() const {
        TerminateProcess(m_process, 99);
        WaitForSingleObject(m_process, 10000);
    }

private:
    HANDLE m_in = nullptr, m_out = nullptr, m_process = nullptr;
};

}  // namespace velt::test
