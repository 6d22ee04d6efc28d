// velt.exe as a Windows user runs it: the loader's messages come back as
// FILE:LINE: notes on stderr and no message box ever opens (a box would hold
// velt.exe until someone pressed OK; on a display nobody does here, so each
// run has a time limit), -q prints nothing, and parallel sets through every
// spelling of one file queue on one lock, so that none is lost.
//
// One executable, started once; it starts velt.exe (beside it) for each case.
// VELT_ALIAS_DRIVE and VELT_ALIAS_FOLDER, when set, name a drive letter
// mapped to a folder (under Wine, a link in the prefix's dosdevices made by
// alias_drive.sh) for the spelling through another drive.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace velt::test {
namespace {

// The folder of this executable, where velt.exe and VeltPlg.dll are.
std::string HereDir() {
    char path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n);
    return p.substr(0, p.find_last_of("\\/") + 1);
}

std::string Quoted(const std::string &arg) { return "\"" + arg + "\""; }

HANDLE Inheritable(const std::string &path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One velt.exe, started with its output in files of its own.
class VeltRun {
public:
    VeltRun(const TempDir &dir, const std::vector<std::string> &args, int id) {
        m_out = dir.File("out." + std::to_string(id));
        m_err = dir.File("err." + std::to_string(id));
        std::string line = Quoted(HereDir() + "velt.exe");
        for (const std::string &a : args) line += " " + Quoted(a);
        HANDLE in = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
        HANDLE out = Inheritable(m_out, GENERIC_WRITE, CREATE_ALWAYS);
        HANDLE err = Inheritable(m_err, GENERIC_WRITE, CREATE_ALWAYS);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
        std::vector<char> cmd(line.begin(), line.end());
        cmd.push_back('\0');
        PROCESS_INFORMATION pi{};
        m_started =
            CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
        CloseHandle(in);
        CloseHandle(out);
        CloseHandle(err);
        if (m_started) {
            CloseHandle(pi.hThread);
            m_process = pi.hProcess;
        }
    }
    ~VeltRun() {
        if (m_process != nullptr) {
            TerminateProcess(m_process, 99);
            CloseHandle(m_process);
        }
    }
    VeltRun(const VeltRun &) = delete;
    VeltRun &operator=(const VeltRun &) = delete;

    // The exit code, or -1 when velt.exe did not end within a minute (a
    // message box waiting for OK, a lock never given up) and was ended.
    int Wait() {
        if (!m_started) return -2;
        if (WaitForSingleObject(m_process, 60000) != WAIT_OBJECT_0) {
            TerminateProcess(m_process, 99);
            WaitForSingleObject(m_process, 5000);
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(m_process, &code);
        return static_cast<int>(code);
    }
    std::string Out() const { return Unix(ReadBytes(m_out)); }
    std::string Err() const { return Unix(ReadBytes(m_err)); }

private:
    // stderr is a text stream on Windows: its line ends are CR LF.
    static std::string Unix(std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }

    std::string m_out, m_err;
    bool m_started = false;
    HANDLE m_process = nullptr;
};

int RunVelt(const TempDir &dir, const std::vector<std::string> &args, std::string *out, std::string *err) {
    VeltRun run(dir, args, 0);
    int rc = run.Wait();
    if (out != nullptr) *out = run.Out();
    if (err != nullptr) *err = run.Err();
    return rc;
}

// 1,000 lines without "=": without the route each would be a box.
TEST(VeltExeMessages, NotesOnStderrAndNoBox) {
    TempDir dir;
    const std::string file = dir.File("hash.ini");
    std::string text = "[s]\r\nk=1\r\n";
    for (int i = 1; i <= 1000; ++i) text += "# note " + std::to_string(i) + "\r\n";
    WriteBytes(file, text);
    std::string want;
    for (int line = 3; line <= 102; ++line)
        want += file + ":" + std::to_string(line) + ": line without '=' kept as a keyless item\n";
    want += file + ": 900 more lines without '=' kept as keyless items\n";

    // args | stdout | stderr
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"get", file, "s", "k"}, "1\n", want},     {{"-q", "get", file, "s", "k"}, "1\n", ""},
        {{"--quiet", "list", file}, "s.k=1\n", ""}, {{"-q", "set", file, "s", "k", "2"}, "", ""},
        {{"get", file, "s", "k"}, "2\n", ""},  // saved: the '#' lines are "=#..." now
    };
    for (const Case &c : cases) {
        std::string out, err;
        int rc = RunVelt(dir, c.args, &out, &err);
        std::string what = c.args[0] + " " + c.args[1];
        ASSERT_EQ(rc, 0) << what << " (-1: it did not return, a box waiting?) " << err.substr(0, 300);
        EXPECT_EQ(out, c.out) << what;
        EXPECT_EQ(err, c.err) << what;
    }
}

// Parallel sets of distinct keys through spellings of one file: each
// spelling alone, and all of them at once.
TEST(VeltExeLock, ParallelSetsThroughEverySpellingLand) {
    const char *drive = std::getenv("VELT_ALIAS_DRIVE");
    const char *aliased = std::getenv("VELT_ALIAS_FOLDER");
    TempDir temp;
    std::string folder = temp.Path().string();
    if (drive != nullptr && aliased != nullptr) folder = aliased;
    char full[MAX_PATH * 2];
    ASSERT_NE(GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr), 0u);
    folder = full;
    if (folder.back() == '\\') folder.pop_back();
    const std::string file = folder + "\\par.ini";
    DeleteFileA(file.c_str());

    std::string slashes = folder + "/./PAR.INI";
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    std::vector<std::string> spellings = {file, slashes, "\\\\?\\" + file};
    if (drive != nullptr && aliased != nullptr)
        spellings.push_back(std::string(drive) + "\\par.ini");
    else
        std::printf(
            "[ NOTE     ] no drive mapped to the folder: the spelling through another drive is not run\n");

    const int perSpelling = 8;
    std::vector<std::unique_ptr<VeltRun>> runs;
    int id = 0;
    for (int round = 0; round < perSpelling; ++round)
        for (const std::string &spelling : spellings) {
            ++id;
            runs.push_back(std::make_unique<VeltRun>(
                temp,
                std::vector<std::string>{"-q", "set", "--wait", "120", spelling, "P",
                                         "k" + std::to_string(id), std::to_string(id)},
                id));
        }
    int failed = 0;
    for (auto &run : runs) failed += run->Wait() != 0;
    EXPECT_EQ(failed, 0) << "of " << runs.size() << " parallel sets";

    std::string keys;
    ASSERT_EQ(RunVelt(temp, {"keys", file, "P"}, &keys, nullptr), 0);
    const std::size_t kept = static_cast<std::size_t>(std::count(keys.begin(), keys.end(), '\n'));
    EXPECT_EQ(kept, runs.size()) << "keys kept of " << runs.size() << " parallel sets through "
                                 << spellings.size() << " spellings";
    DeleteFileA(file.c_str());
}

}  // namespace
}  // namespace velt::test
