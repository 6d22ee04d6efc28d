/*
 * Catches what the library reports during a load and reprints it on stderr under the name the
 * object was given. The constructor opens a sink and puts its handle or descriptor number in an
 * environment variable, so the object must exist before the load begins. Finish withdraws that
 * variable, reads the sink back, closes it and hands the text to Print, which rewrites it line by
 * line. The destructor calls Finish too, so an early return still prints the reports.
 */
#include "Notes.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "Files.h"
#include "Output.h"

namespace velt::cli {

LoaderMessages::LoaderMessages(std::string name) : m_name(std::move(name)) {
#ifdef _WIN32
    char dir[MAX_PATH + 1], file[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof dir, dir);
    if (n > 0 && n < sizeof dir && GetTempFileNameA(dir, "vlt", 0, file) != 0) {
        m_file = CreateFileA(file, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        // GetTempFileNameA has already created the file, and without an open handle nothing would
        // delete it on close.
        if (m_file == INVALID_HANDLE_VALUE) DeleteFileA(file);
    }
    if (m_file == INVALID_HANDLE_VALUE) {
        // Nowhere to keep them: the null device, so that no box opens at least.
        m_file = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr);
        m_kept = false;
    }
    if (m_file != INVALID_HANDLE_VALUE)
        SetEnvironmentVariableA(ROUTE, std::to_string(reinterpret_cast<uintptr_t>(m_file)).c_str());
#else
    m_tmp = std::tmpfile();
    int fd = m_tmp != nullptr ? fileno(m_tmp) : -1;
    if (fd < 0 && g_quiet) fd = m_null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Without either the library writes its own lines to stderr.
    if (fd >= 0) ::setenv(ROUTE, std::to_string(fd).c_str(), 1);
#endif
}

void LoaderMessages::Finish() {
    std::string text;
#ifdef _WIN32
    if (m_file == INVALID_HANDLE_VALUE) return;
    // Withdrawn before the handle is closed, so the variable never names a closed handle.
    SetEnvironmentVariableA(ROUTE, nullptr);
    if (m_kept && SetFilePointer(m_file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) {
        char chunk[65536];
        DWORD got = 0;
        while (ReadFile(m_file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    }
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
#else
    // Nothing was routed, or an earlier call has already finished: the destructor's call after an
    // explicit one ends here.
    if (m_tmp == nullptr && m_null < 0) return;
    ::unsetenv(ROUTE);
    if (m_null >= 0) ::close(m_null);
    m_null = -1;
    if (m_tmp != nullptr) {
        // Writing left the shared file position at the end, so reading has to start over from the
        // front.
        std::rewind(m_tmp);
        ReadStream(m_tmp, text);
        std::fclose(m_tmp);
        m_tmp = nullptr;
    }
#endif
    if (!g_quiet) Print(text);
}

void LoaderMessages::Print(const std::string &text) const {
    static const char MORE[] = "... and ";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        int ln = 0, index = 0, count = 0;
        char source[256];
        if (std::sscanf(line.c_str(), "Error In %255s Ln:%d i = %d count = %d", source, &ln, &index,
                        &count) == 4) {
            line = m_name + ":" + std::to_string(static_cast<long long>(index) + 1) +
                   ": line without '=' kept as a keyless item";
        } else if (line.compare(0, sizeof MORE - 1, MORE) == 0 &&
                   line.find("more lines without '='") != line.npos) {
            // The number runs from the end of MORE to the next space: "... and 250 more" gives
            // "250".
            const std::string more =
                line.substr(sizeof MORE - 1, line.find(' ', sizeof MORE - 1) - (sizeof MORE - 1));
            line = m_name + ": " + more + " more lines without '=' kept as keyless items";
        } else if (line.find(": a save of this file was interrupted") == line.npos) {
            line = m_name + ": " + line;
        }  // a leftover backup's report names the file (absolutely) itself
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

}  // namespace velt::cli
