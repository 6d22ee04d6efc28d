// The message and trace channels where the host's descriptors are hostile:
// a stderr nobody reads or nobody holds, a trace pipe whose reader has gone,
// a flood of messages, and a set-user-ID host told where to trace.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Child.h"
#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"
#include "support/Unprivileged.h"

namespace velt::test {
namespace {

namespace fs = std::filesystem;

// --- Messages on stderr never hold up or kill the host. --------------------
struct StderrCase {
    const char *name;
    bool readerGone;  // else: a pipe nobody reads
    bool routed = false;  // the pipe named by VELTPLG_MESSAGE_FD, not stderr
};

class MessageStderrTest : public ::testing::TestWithParam<StderrCase> {};

TEST_P(MessageStderrTest, CreateReturns) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "no equals here\n";
    WriteBytes(path, text);
    int status = InChild(
        [&] {
            int p[2];
            if (::pipe(p) != 0) return 3;
            if (GetParam().routed)
                ::setenv("VELTPLG_MESSAGE_FD", std::to_string(p[1]).c_str(), 1);
            else
                ::dup2(p[1], STDERR_FILENO);
            if (GetParam().readerGone) ::close(p[0]);
            VELTHANDLE h = plugin->Create(path.c_str());
            if (h == nullptr) return 4;
            plugin->Release(h, 0);
            return 0;
        },
        30);
    ASSERT_TRUE(WIFEXITED(status)) << "hung or killed (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageStderrTest,
                         ::testing::Values(StderrCase{"PipeNobodyReads", false},
                                           StderrCase{"ReaderGone", true},
                                           StderrCase{"RoutedPipeNobodyReads", false, true},
                                           StderrCase{"RoutedReaderGone", true, true}),
                         [](const ::testing::TestParamInfo<StderrCase> &i) {
                             return std::string(i.param.name);
                         });

// After 100 messages of one load, one line says how many more there were.
TEST(Messages, HundredThenSummary) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini"), err = dir.File("err");
    std::string text;
    for (int i = 0; i < 250; ++i) text += "no equals\n";
    WriteBytes(path, text);
    int status = InChild([&] {
        int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        VELTHANDLE h = plugin->Create(path.c_str());
        plugin->Release(h, 0);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    const std::string out = ReadBytes(err);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 101);
    EXPECT_NE(out.find("i = 99 count = 250\n"), std::string::npos);
    EXPECT_EQ(out.find("i = 100 count"), std::string::npos);
    EXPECT_NE(out.find("... and 150 more lines without '=' (count = 250)\n"), std::string::npos);
}

// A trace descriptor whose reader has gone raises no SIGPIPE either.
TEST(Messages, TraceToClosedPipe) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, OLD_TEXT);
    int status = InChild([&] {
        int p[2];
        if (::pipe(p) != 0) return 3;
        ::close(p[0]);
        ::setenv("VELTPLG_TRACE_FD", std::to_string(p[1]).c_str(), 1);
        VELTHANDLE h = plugin->Create(path.c_str());
        plugin->Release(h, 0);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Run only as the probe of the next test: loads one file with the trace
// and message descriptors the environment names.
TEST(Messages, TraceProbe) {
    const char *file = std::getenv("VELTPLG_TRACE_PROBE");
    if (file == nullptr) GTEST_SKIP() << "only run by Messages.TraceFdIgnoredWhenPrivileged";
    Plugin plugin;
    plugin->Release(plugin->Create(file), 0);
}

// A set-user-ID host ignores VELTPLG_TRACE_FD and VELTPLG_MESSAGE_FD:
// whoever starts it must not aim trace lines or messages at a descriptor the
// host holds. The same host without the bit still takes them.
TEST(Messages, TraceFdIgnoredWhenPrivileged) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a set-user-ID copy";
    TempDir dir;
    struct statvfs vfs {};
    if (::statvfs(dir.Path().c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOSUID))
        GTEST_SKIP() << "the temporary folder is mounted nosuid";
    const std::string ini = dir.File("a.ini"), noEquals = dir.File("b.ini"),
                      plugin = dir.File("libVeltPlg.so");
    WriteBytes(ini, OLD_TEXT);
    WriteBytes(noEquals, "[s]\nline\n");
    fs::copy_file(Plugin::DefaultPath(), plugin);
    fs::copy_file("/proc/self/exe", dir.File("host"));
    fs::copy_file("/proc/self/exe", dir.File("suid-host"));
    ASSERT_EQ(::chmod(dir.File("suid-host").c_str(), 04755), 0);
    ASSERT_EQ(::chmod(dir.File("host").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);

    // What the host, started as nobody, writes to a pipe it is handed as
    // variable, loading file.
    auto traced = [&](const std::string &host, const char *variable = "VELTPLG_TRACE_FD",
                      const std::string &file = std::string()) {
        int p[2];
        if (::pipe(p) != 0) return std::string("pipe failed");
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(p[0]);
            if (!BecomeNobody()) _exit(3);
            const std::string fd = std::string(variable) + "=" + std::to_string(p[1]);
            const std::string probe = "VELTPLG_TRACE_PROBE=" + (file.empty() ? ini : file);
            const std::string lib = "VELTPLG_PLUGIN=" + plugin;
            char *const argv[] = {const_cast<char *>(host.c_str()), const_cast<char *>("--gtest_filter=Messages.TraceProbe"), nullptr};
            char *const envp[] = {const_cast<char *>(fd.c_str()), const_cast<char *>(probe.c_str()),
                                  const_cast<char *>(lib.c_str()), nullptr};
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execve(host.c_str(), argv, envp);
            _exit(4);
        }
        ::close(p[1]);
        return ReadChild(pid, p[0], "<the host failed>");
    };
    EXPECT_NE(traced(dir.File("host")).find("BufferLen = 12 \n"), std::string::npos);
    EXPECT_EQ(traced(dir.File("suid-host")), "");
    EXPECT_NE(traced(dir.File("host"), "VELTPLG_MESSAGE_FD", noEquals).find("  i = 1 count = 2\n"),
              std::string::npos);
    EXPECT_EQ(traced(dir.File("suid-host"), "VELTPLG_MESSAGE_FD", noEquals), "");
}

}  // namespace
}  // namespace velt::test
#endif  // !_WIN32
