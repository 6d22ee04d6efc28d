// The DLL's trace lines as a Windows debugger sees them. This executable
// starts itself as a debuggee, which loads the built DLL and opens a few
// files; the debugger side collects every OUTPUT_DEBUG_STRING_EVENT and
// compares the exact texts, byte for byte.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

const char CHILD_FLAG[] = "--debuggee";

// File bytes in, trace lines out, in the order the loader sends them.
struct TraceCase {
    std::string bytes;
    std::vector<std::string> traces;
    std::string rendered;  // the document as slot 8 renders it
};

// Line ends and the end of the data: one trace at the start, one for the way
// the split ended, one with the final position.
const std::vector<TraceCase> &Cases() {
    static const std::vector<TraceCase> cases = {
        {"a=1", {"BufferLen = 3 \n", "nCurPos == dwLen \n", "Lst Pos = 3\n"}, "a=1\r\n"},
        {"a=1\n", {"BufferLen = 4 \n", "nCurPos == (dwLen -1)22\n", "Lst Pos = 3\n"}, "a=1\r\n"},
        {"a=1\r\n", {"BufferLen = 5 \n", "nCurPos == (dwLen -1)\n", "Lst Pos = 4\n"}, "a=1\r\n"},
        {"", {"BufferLen = 0 \n", "nCurPos == dwLen \n", "Lst Pos = 0\n"}, " \r\n"},
        {std::string("a=1\0b=2\n", 8), {"BufferLen = 8 \n", "pTmp[3] == 0x00 0\n ", "Lst Pos = 3\n"}, "a=1\r\n"},
        // A line without "=" also raises the message box, which must return
        // at once in a session without a display.
        {"line", {"BufferLen = 4 \n", "nCurPos == dwLen \n", "Lst Pos = 4\n"}, "=line\r\n"},
    };
    return cases;
}

// The debuggee: opens every case's file through the DLL and checks that the
// document came out as loaded. Its exit code is the number of wrong results.
int RunDebuggee() {
    int wrong = 0;
    Plugin plugin;
    TempDir dir;
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        std::string path = dir.File("case" + std::to_string(i) + ".ini");
        WriteBytes(path, Cases()[i].bytes);
        Doc doc(plugin, path);
        if (doc.Text() != Cases()[i].rendered) {
            std::fprintf(stderr, "debuggee: case %zu loaded wrongly\n", i);
            ++wrong;
        }
    }
    return wrong;
}

struct Debugged {
    std::vector<std::string> traces;
    DWORD exitCode = 0xFFFFFFFF;
};

// Starts this executable as a debuggee and collects its debug strings until
// it exits.
Debugged RunUnderDebugger() {
    Debugged out;
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n == sizeof self) throw std::runtime_error("no module file name");
    std::string command = std::string("\"") + self + "\" " + CHILD_FLAG;

    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &si, &pi))
        throw std::runtime_error("CreateProcess failed: " + std::to_string(GetLastError()));

    for (bool done = false; !done;) {
        DEBUG_EVENT ev{};
        if (!WaitForDebugEvent(&ev, 60000)) throw std::runtime_error("the debuggee stopped reporting");
        DWORD status = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO &info = ev.u.DebugString;
            std::string text(info.nDebugStringLength, '\0');
            SIZE_T got = 0;
            ReadProcessMemory(pi.hProcess, info.lpDebugStringData, text.data(), text.size(), &got);
            text.resize(got);
            // The length counts the terminating NUL.
            if (!text.empty() && text.back() == '\0') text.pop_back();
            if (info.fUnicode) text = "(unicode) " + text;
            out.traces.push_back(text);
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // The loader's first breakpoint is ours to swallow; every other
            // exception (C++ ones included) goes back to the debuggee.
            if (!(ev.u.Exception.dwFirstChance &&
                  ev.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT))
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            out.exitCode = ev.u.ExitProcess.dwExitCode;
            done = true;
            break;
        default:
            break;
        }
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return out;
}

TEST(DebugChannel, TraceLinesReachAnAttachedDebugger) {
    std::vector<std::string> expected;
    for (const TraceCase &c : Cases()) expected.insert(expected.end(), c.traces.begin(), c.traces.end());
    Debugged run = RunUnderDebugger();
    EXPECT_EQ(run.exitCode, 0u) << "documents loaded wrongly in the debuggee";
    EXPECT_EQ(run.traces, expected);
}

}  // namespace
}  // namespace velt::test

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == velt::test::CHILD_FLAG) {
        try {
            return velt::test::RunDebuggee();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "debuggee: %s\n", e.what());
            return 100;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
