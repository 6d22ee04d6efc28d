// The loader's message box on Windows, where a display can show it: a
// modal MessageBoxA with the message text, an OK button alone and no owner
// window, holding Create until it is dismissed. Without a display (Wine
// with no X server) the box cannot open and returns at once; the debug
// channel test covers that case.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/Plugin.h"
#include "support/TestFiles.h"
#include "win/Display.h"

namespace velt::test {
namespace {

struct SeenBox {
    std::string text;
    bool bOk = false, bOtherButton = false, bOwner = false;
};

// Waits for the dialog on this process's threads, records what it shows and
// presses OK.
void DismissBox(SeenBox &seen, std::atomic<bool> &found) {
    for (int i = 0; i < 3000 && !found; ++i) {
        if (HWND box = OwnBox()) {
            seen.text = BoxText(box);
            seen.bOk = GetDlgItem(box, IDOK) != nullptr;
            for (int id : {IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO})
                if (GetDlgItem(box, id) != nullptr) seen.bOtherButton = true;
            seen.bOwner = GetWindow(box, GW_OWNER) != nullptr;
            found = true;
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return;
        }
        Sleep(10);
    }
}

TEST(MessageBoxWindow, ShowsTheMessageWithOkAloneAndHoldsCreate) {
    if (!HaveDisplay()) {
        ASSERT_FALSE(DisplayExpected()) << "no display, though VELTPLG_EXPECT_DISPLAY=1";
        GTEST_SKIP() << "no display: the message box cannot open and returns at once";
    }
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("noequals.ini");
    WriteBytes(path, "[s]\r\nline\r\n");

    SeenBox seen;
    std::atomic<bool> found{false};
    std::thread watcher(DismissBox, std::ref(seen), std::ref(found));
    VELTHANDLE handle = plugin->Create(path.c_str());
    // Create came back: the box was dismissed (or never seen, and the
    // watcher gave up).
    watcher.join();
    ASSERT_NE(handle, nullptr);
    uint32_t len = 0;
    char *text = plugin->SaveToBuffer(handle, &len);
    EXPECT_EQ(std::string(text, len), "[s]\r\n=line\r\n");
    HeapFree(GetProcessHeap(), 0, text);
    plugin->Release(handle, 0);

    ASSERT_TRUE(found) << "no message box appeared";
    // The parser's source file and line, then the line's index and the count.
    EXPECT_TRUE(std::regex_match(seen.text, std::regex(R"(Error In \S*Loader\.cpp Ln:[0-9]+  i = 1 count = 2)")))
        << seen.text;
    EXPECT_TRUE(seen.bOk);
    EXPECT_FALSE(seen.bOtherButton);
    EXPECT_FALSE(seen.bOwner);
}

// --- A file of 1,000 "#" lines: how many boxes Create shows, and where the
// --- messages go when no box may open. ---

// Sets (or, with null, removes) a variable of the process's environment
// block while alive.
class EnvScope {
public:
    EnvScope(const char *name, const char *value) : m_name(name) {
        char old[256];
        const DWORD len = GetEnvironmentVariableA(name, old, sizeof old);
        if (len > 0 && len < sizeof old) m_old = old, m_bHadOld = true;
        SetEnvironmentVariableA(name, value);
    }
    ~EnvScope() { SetEnvironmentVariableA(m_name.c_str(), m_bHadOld ? m_old.c_str() : nullptr); }
    EnvScope(const EnvScope &) = delete;
    EnvScope &operator=(const EnvScope &) = delete;

private:
    std::string m_name, m_old;
    bool m_bHadOld = false;
};

// The process in a window station of its own while alive, one that is not
// visible as a service's is. The threads keep their desktop, so a box
// raised meanwhile would still be seen (and pressed) by BoxCounter.
class UnseenStation {
public:
    UnseenStation() : m_old(GetProcessWindowStation()) {
        m_station = CreateWindowStationA(nullptr, 0, WINSTA_ALL_ACCESS, nullptr);
        if (m_station == nullptr || !SetProcessWindowStation(m_station))
            throw std::runtime_error("no window station of its own: " + std::to_string(GetLastError()));
    }
    ~UnseenStation() {
        SetProcessWindowStation(m_old);
        CloseWindowStation(m_station);
    }
    UnseenStation(const UnseenStation &) = delete;
    UnseenStation &operator=(const UnseenStation &) = delete;

private:
    HWINSTA m_old, m_station = nullptr;
};

// The debug channel's strings raised on this process while alive, as a
// vectored handler sees them on their way to the debugger (there is none:
// OutputDebugStringA then catches its own exception and returns).
class DebugStrings {
public:
    DebugStrings() {
        s_pActive = this;
        m_handler = AddVectoredExceptionHandler(1, &DebugStrings::Handler);
    }
    ~DebugStrings() {
        RemoveVectoredExceptionHandler(m_handler);
        s_pActive = nullptr;
    }
    DebugStrings(const DebugStrings &) = delete;
    DebugStrings &operator=(const DebugStrings &) = delete;

    std::vector<std::string> lines;

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS *info) {
        const EXCEPTION_RECORD &r = *info->ExceptionRecord;
        if (r.ExceptionCode == DBG_PRINTEXCEPTION_C && r.NumberParameters >= 2 && s_pActive != nullptr) {
            const char *text = reinterpret_cast<const char *>(r.ExceptionInformation[1]);
            std::lock_guard<std::mutex> lock(s_lock);
            s_pActive->lines.emplace_back(text,
                                          r.ExceptionInformation[0] > 0 ? r.ExceptionInformation[0] - 1 : 0);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }
    static inline DebugStrings *s_pActive = nullptr;
    static inline std::mutex s_lock;
    PVOID m_handler;
};

// Presses OK on every box of this process until told to stop, and keeps
// their texts. A host holding one more box than it should shows the cap is
// gone: then nothing would end Create for minutes, so the run ends here.
class BoxCounter {
public:
    BoxCounter() : m_thread([this] { Run(); }) {}
    ~BoxCounter() { Stop(); }
    BoxCounter(const BoxCounter &) = delete;
    BoxCounter &operator=(const BoxCounter &) = delete;

    // Returns the texts of the boxes seen, in order.
    std::vector<std::string> Stop() {
        m_bStop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_texts;
    }

    static constexpr std::size_t MOST = 12;

private:
    void Run() {
        while (!m_bStop) {
            HWND box = OwnBox();
            if (box == nullptr) {
                Sleep(5);
                continue;
            }
            m_texts.push_back(BoxText(box));
            if (m_texts.size() > MOST) {
                std::fprintf(stderr, "more than %zu message boxes in one load: the cap is gone\n", MOST);
                std::fflush(stderr);
                std::_Exit(3);
            }
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            for (int i = 0; i < 2000 && IsWindow(box); ++i) Sleep(5);  // gone before the next is looked for
        }
    }

    std::atomic<bool> m_bStop{false};
    std::vector<std::string> m_texts;
    std::thread m_thread;
};

std::string Message(int i, int count) {
    return "Error In document/Loader.cpp Ln:#  i = " + std::to_string(i) +
           " count = " + std::to_string(count);
}

// The message texts with the loader's source line (the same for every one)
// put as "#", so that a table can give them.
std::vector<std::string> WithoutSourceLine(std::vector<std::string> texts) {
    static const std::regex line(R"(^(Error In \S*Loader\.cpp Ln:)[1-9][0-9]*(  i = ))");
    for (std::string &t : texts) t = std::regex_replace(t, line, "$1#$2");
    return texts;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1)
        lines.push_back(text.substr(from, lf - from));
    if (from < text.size()) lines.push_back(text.substr(from) + " <no LF>");
    return lines;
}

// What one load of 1,000 lines without "=" gives as messages: the first
// `shown`, then the summary of the rest.
std::vector<std::string> Expected(int shown) {
    std::vector<std::string> texts;
    for (int i = 0; i < shown; ++i) texts.push_back(Message(i, 1000));
    texts.push_back("... and " + std::to_string(1000 - shown) + " more lines without '=' (count = 1000)");
    return texts;
}

enum class Where { Boxes, RoutedFile, DebugChannel };
struct BoxCase {
    const char *name;
    const char *route;  // VELTPLG_MESSAGE_FD: null unset, "" the handle of a file made for the case
    bool bUnseenStation;
    Where where;  // the place the messages come out
    int shown;    // messages before the summary there
};
void PrintTo(const BoxCase &c, std::ostream *os) { *os << c.name; }

class BoxCapTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxCapTest, ThousandLinesWithoutEquals) {
    const BoxCase &c = GetParam();
    if (!HaveDisplay()) {
        ASSERT_FALSE(DisplayExpected()) << "no display, though VELTPLG_EXPECT_DISPLAY=1";
        GTEST_SKIP() << "no display: boxes cannot be counted";
    }
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("hashes.ini"), routedPath = dir.File("routed.txt");
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "#\r\n";
    WriteBytes(path, text);

    HANDLE routed = CreateFileA(routedPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(routed, INVALID_HANDLE_VALUE);
    const std::string handleValue = std::to_string(reinterpret_cast<std::uintptr_t>(routed));
    const char *route = c.route != nullptr && *c.route == '\0' ? handleValue.c_str() : c.route;
    std::vector<std::string> boxes, debugStrings;
    {
        EnvScope env("VELTPLG_MESSAGE_FD", route);
        std::unique_ptr<UnseenStation> station(c.bUnseenStation ? new UnseenStation : nullptr);
        DebugStrings debug;
        BoxCounter counter;
        VELTHANDLE handle = plugin->Create(path.c_str());
        boxes = counter.Stop();
        ASSERT_NE(handle, nullptr);
        uint32_t len = 0;
        char *rendered = plugin->SaveToBuffer(handle, &len);
        ASSERT_NE(rendered, nullptr);
        std::string items;
        for (int i = 0; i < 1000; ++i) items += "=#\r\n";  // every line an item with an empty key
        EXPECT_TRUE(std::string(rendered, len) == items);
        Plugin::FreeBuffer(rendered);
        plugin->Release(handle, 0);
        for (const std::string &s : debug.lines)
            if (s.rfind("Error In ", 0) == 0 || s.rfind("... and ", 0) == 0) debugStrings.push_back(s);
    }
    CloseHandle(routed);

    const std::vector<std::string> expected = Expected(c.shown), none;
    EXPECT_EQ(WithoutSourceLine(boxes), c.where == Where::Boxes ? expected : none);
    EXPECT_EQ(WithoutSourceLine(Lines(ReadBytes(routedPath))),
              c.where == Where::RoutedFile ? expected : none);
    EXPECT_EQ(WithoutSourceLine(debugStrings), c.where == Where::DebugChannel ? expected : none);
}

INSTANTIATE_TEST_SUITE_P(
    MessageBoxWindow, BoxCapTest,
    ::testing::Values(BoxCase{"ThreeBoxesThenTheSummary", nullptr, false, Where::Boxes, 3},
                      BoxCase{"RoutedToAHandle", "", false, Where::RoutedFile, 100},
                      BoxCase{"RouteNotANumber", "x12", false, Where::Boxes, 3},
                      BoxCase{"UnseenStationToTheDebugChannel", nullptr, true, Where::DebugChannel, 100},
                      BoxCase{"RoutedInAnUnseenStation", "", true, Where::RoutedFile, 100}),
    [](const ::testing::TestParamInfo<BoxCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace velt::test
