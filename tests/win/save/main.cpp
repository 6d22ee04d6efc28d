// The Windows save tests, and the roles this executable takes when a test
// starts it again: another program saving the same file, a program holding
// a file open, a save cut short by TerminateProcess.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "support/Plugin.h"
#include "win/save/Roles.h"

namespace velt::test {
namespace {

// --role=saver PATH KEY COUNT: COUNT times, loads PATH, sets [s] KEY to the
// round's number, saves, and loads the file again to see what landed.
// Every number it has seen in the file, of its own key or another's, must
// never go down again (a save that landed, undone), and the file must never
// be missing. Starts at a line "go" on stdin; prints "landed L last N
// undone U missing M".
int RunSaver(const std::string &path, const std::string &key, int count) {
    Plugin plugin;
    char go[16];
    if (std::fgets(go, sizeof go, stdin) == nullptr) return 2;
    std::map<std::string, long> seen;  // the highest number of each key seen so far
    int landed = 0, undone = 0, missing = 0;
    long last = 0;
    for (int i = 1; i <= count; ++i) {
        VELTHANDLE doc = plugin->Create(path.c_str());
        plugin->WriteString(doc, "s", key.c_str(), std::to_string(i).c_str());
        plugin->Release(doc, 1);

        doc = plugin->Create(path.c_str());
        if (plugin->GetSectionCount(doc) == 0) ++missing;
        for (int k = 0; k < plugin->GetKeyCount(doc, 0); ++k) {
            char name[VELTPLG_NAME_BUFFER_SIZE] = {}, value[32] = {};
            if (plugin->GetKeyName(doc, 0, k, name) != 0) continue;
            plugin->GetString(doc, "s", name, value, sizeof value);
            const long v = std::strtol(value, nullptr, 10);
            auto it = seen.find(name);
            if (it != seen.end() && v < it->second) ++undone;
            if (it == seen.end() || v > it->second) seen[name] = v;
            if (name == key && v == i) {
                ++landed;
                last = i;
            }
        }
        plugin->Release(doc, 0);
    }
    std::printf("landed %d last %ld undone %d missing %d\n", landed, last, undone, missing);
    return 0;
}

// --role=holder: opens and closes files as told on stdin, one line each:
//   open PATH ACCESS SHARE MS   ACCESS r or rw; SHARE of "rwd", or "-" for
//                               none; closed again after MS ms, or at
//                               "close" when MS is 0
//   close
// and answers "ok" or "err CODE".
int RunHolder() {
    HANDLE held = INVALID_HANDLE_VALUE;
    char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);  // a timed hold still open
        held = INVALID_HANDLE_VALUE;
        char path[2048] = {}, access[8] = {}, share[8] = {};
        int ms = 0;
        if (std::sscanf(line, "open %2047s %7s %7s %d", path, access, share, &ms) == 4) {
            DWORD want = std::string(access) == "rw" ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
            DWORD mode = 0;
            for (const char *c = share; *c != '\0'; ++c)
                mode |= *c == 'r'   ? FILE_SHARE_READ
                        : *c == 'w' ? FILE_SHARE_WRITE
                        : *c == 'd' ? FILE_SHARE_DELETE
                                    : 0;
            held = CreateFileA(path, want, mode, nullptr, OPEN_EXISTING, 0, nullptr);
            if (held == INVALID_HANDLE_VALUE) {
                std::printf("err %lu\n", GetLastError());
            } else {
                std::printf("ok\n");
                if (ms > 0) {
                    std::fflush(stdout);
                    Sleep(static_cast<DWORD>(ms));
                    CloseHandle(held);
                    held = INVALID_HANDLE_VALUE;
                }
            }
        } else {
            std::printf("ok\n");  // close
        }
        std::fflush(stdout);
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return 0;
}

// --role=big-saver PATH MB: sets [s] k to MB megabytes and saves, for a
// test to cut short.
int RunBigSaver(const std::string &path, int megabytes) {
    Plugin plugin;
    VELTHANDLE doc = plugin->Create(path.c_str());
    plugin->WriteString(doc, "s", "k", std::string(static_cast<std::size_t>(megabytes) << 20, 'n').c_str());
    std::printf("saving\n");
    std::fflush(stdout);
    plugin->Release(doc, 1);
    return 0;
}

}  // namespace
}  // namespace velt::test

int main(int argc, char **argv) {
    using namespace velt::test;
    const std::string role = argc > 1 ? argv[1] : "";
    try {
        if (role == ROLE_SAVER && argc == 5) return RunSaver(argv[2], argv[3], std::atoi(argv[4]));
        if (role == ROLE_HOLDER) return RunHolder();
        if (role == ROLE_BIG_SAVER && argc == 4) return RunBigSaver(argv[2], std::atoi(argv[3]));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", role.c_str(), e.what());
        return 100;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
