// The Linux stand-ins for the debug-output channel and the message box, as a
// host process sees them: trace lines only on the descriptor named by
// VELTPLG_TRACE_FD, the message as one line on stderr or on the descriptor
// named by VELTPLG_MESSAGE_FD, nothing by default.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

// Sets (or, with null, unsets) an environment variable while alive.
class EnvScope {
public:
    EnvScope(const char *name, const char *value) : m_name(name) {
        const char *old = std::getenv(name);
        if (old != nullptr) m_old = old, m_hadOld = true;
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvScope() {
        if (m_hadOld) ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else ::unsetenv(m_name.c_str());
    }
    EnvScope(const EnvScope &) = delete;
    EnvScope &operator=(const EnvScope &) = delete;

private:
    std::string m_name, m_old;
    bool m_hadOld = false;
};

// Points a descriptor at a file while alive.
class Redirect {
public:
    Redirect(int fd, const std::string &path) : m_fd(fd) {
        std::fflush(nullptr);
        m_saved = ::dup(fd);
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (m_saved < 0 || file < 0) throw std::runtime_error("cannot redirect to " + path);
        ::dup2(file, fd);
        ::close(file);
    }
    ~Redirect() {
        std::fflush(nullptr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
    }
    Redirect(const Redirect &) = delete;
    Redirect &operator=(const Redirect &) = delete;

private:
    int m_fd, m_saved;
};

// A descriptor of its own, closed at the end.
struct Fd {
    explicit Fd(const std::string &path) : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
    int fd;
};

// Loads path through the table with stdout and stderr caught in files.
struct Output {
    std::string out, err;
};
Output CreateAndRelease(const Plugin &plugin, const TempDir &dir, const std::string &path) {
    std::string out = dir.File("stdout"), err = dir.File("stderr");
    {
        Redirect r1(STDOUT_FILENO, out), r2(STDERR_FILENO, err);
        VELTHANDLE h = plugin->Create(path.c_str());
        if (h != nullptr) plugin->Release(h, 0);
    }
    return {ReadBytes(out), ReadBytes(err)};
}

TEST(Channels, TraceLinesOnTheNamedDescriptorOnly) {
    Plugin plugin;
    TempDir dir;
    std::string ini = dir.File("a.ini"), trace = dir.File("trace");
    WriteBytes(ini, "a=1\n");
    Fd fd(trace);
    ASSERT_GE(fd.fd, 0);
    Output o;
    {
        EnvScope env("VELTPLG_TRACE_FD", std::to_string(fd.fd).c_str());
        o = CreateAndRelease(plugin, dir, ini);
    }
    EXPECT_EQ(ReadBytes(trace), "BufferLen = 4 \nnCurPos == (dwLen -1)22\nLst Pos = 3\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

TEST(Channels, SilentByDefault) {
    Plugin plugin;
    TempDir dir;
    std::string ini = dir.File("a.ini");
    WriteBytes(ini, "[s]\r\nk=1\r\n");
    EnvScope env("VELTPLG_TRACE_FD", nullptr);
    Output o = CreateAndRelease(plugin, dir, ini);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

TEST(Channels, MessageIsOneLineOnStderr) {
    Plugin plugin;
    TempDir dir;
    std::string ini = dir.File("a.ini");
    WriteBytes(ini, "[s]\nline\nk=1\n");
    EnvScope env("VELTPLG_TRACE_FD", nullptr);
    Output o = CreateAndRelease(plugin, dir, ini);
    EXPECT_EQ(o.out, "");
    // "Error In %s Ln:%d  i = %d count = %d": the parser's source path, the
    // line of its check, the index of the line and the number of lines.
    const std::string prefix = "Error In document/Loader.cpp Ln:", suffix = "  i = 1 count = 3\n";
    ASSERT_GT(o.err.size(), prefix.size() + suffix.size()) << o.err;
    EXPECT_EQ(o.err.substr(0, prefix.size()), prefix) << o.err;
    EXPECT_EQ(o.err.substr(o.err.size() - suffix.size()), suffix) << o.err;
    std::string digits = o.err.substr(prefix.size(), o.err.size() - prefix.size() - suffix.size());
    for (char ch : digits) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(ch))) << o.err;
}

// --- VELTPLG_MESSAGE_FD: the messages on the host's descriptor instead of
// --- stderr, when it is a decimal number. ---
// The messages with the loader's source line, a number from 1 on, put as "#".
std::string WithoutSourceLine(std::string text) {
    for (std::size_t at = 0; (at = text.find(" Ln:", at)) != std::string::npos;) {
        at += 4;
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end > at && text[at] != '0') text.replace(at, end - at, "#");
    }
    return text;
}

struct RouteCase {
    const char *name;
    const char *value;  // null: the number of the descriptor made for the case
    bool routed;        // else the messages stay on stderr
};
void PrintTo(const RouteCase &c, std::ostream *os) { *os << c.name; }

class MessageRouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(MessageRouteTest, LinesGoWhereTheVariableSays) {
    const RouteCase &c = GetParam();
    Plugin plugin;
    TempDir dir;
    std::string ini = dir.File("a.ini"), routed = dir.File("routed");
    WriteBytes(ini, "[s]\nline\nk=1\n# note\n");
    Fd fd(routed);
    ASSERT_GE(fd.fd, 0);
    Output o;
    {
        EnvScope trace("VELTPLG_TRACE_FD", nullptr);
        EnvScope env("VELTPLG_MESSAGE_FD", c.value != nullptr ? c.value : std::to_string(fd.fd).c_str());
        o = CreateAndRelease(plugin, dir, ini);
    }
    const std::string got = c.routed ? ReadBytes(routed) : o.err,
                      other = c.routed ? o.err : ReadBytes(routed);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(other, "");
    // The same lines either way: the text and an LF, one write each.
    EXPECT_EQ(WithoutSourceLine(got), "Error In document/Loader.cpp Ln:#  i = 1 count = 4\n"
                                      "Error In document/Loader.cpp Ln:#  i = 3 count = 4\n");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageRouteTest,
    ::testing::Values(RouteCase{"Descriptor", nullptr, true}, RouteCase{"Empty", "", false},
                      RouteCase{"NotANumber", "3x", false}, RouteCase{"Negative", "-1", false},
                      RouteCase{"TooLarge", "99999999999", false}),
    [](const ::testing::TestParamInfo<RouteCase> &i) { return std::string(i.param.name); });

// Routed, one load still sums up after 100 messages, and stderr stays empty.
TEST(Channels, RoutedHundredThenSummary) {
    Plugin plugin;
    TempDir dir;
    std::string ini = dir.File("a.ini"), routed = dir.File("routed");
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "#\r\n";
    WriteBytes(ini, text);
    Fd fd(routed);
    ASSERT_GE(fd.fd, 0);
    Output o;
    {
        EnvScope env("VELTPLG_MESSAGE_FD", std::to_string(fd.fd).c_str());
        o = CreateAndRelease(plugin, dir, ini);
    }
    EXPECT_EQ(o.err, "");
    const std::string got = ReadBytes(routed);
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 101) << got;
    EXPECT_NE(got.find("  i = 99 count = 1000\n"), std::string::npos);
    EXPECT_EQ(got.find("  i = 100 count"), std::string::npos);
    const std::string summary = "... and 900 more lines without '=' (count = 1000)\n";
    ASSERT_GE(got.size(), summary.size());
    EXPECT_EQ(got.substr(got.size() - summary.size()), summary);
}

}  // namespace
}  // namespace velt::test
#endif  // _WIN32
