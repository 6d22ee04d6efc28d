// The library reports a line without "=" as
// "Error In <source> Ln:<n>  i = <line index> count = <lines>", 100 of them
// and then "... and <n> more lines without '=' (count = <lines>)", and may
// report other things it finds at a load. While it loads, velt routes them
// through VELTPLG_MESSAGE_FD to a temporary file of its own (so that no
// message box ever opens on Windows and nothing raw reaches stderr), and then
// turns each into "FILE:LINE: line without '=' kept as a keyless item", LINE
// counted from 1; -q drops them.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velt::cli {

class LoaderMessages {
public:
    explicit LoaderMessages(std::string name);
    ~LoaderMessages() { Finish(); }
    LoaderMessages(const LoaderMessages &) = delete;
    LoaderMessages &operator=(const LoaderMessages &) = delete;

    // Stops the routing and prints what came, unless --quiet.
    void Finish();

private:
    static constexpr const char *ROUTE = "VELTPLG_MESSAGE_FD";

    void Print(const std::string &text) const;

    std::string m_name;
#ifdef _WIN32
    HANDLE m_file = INVALID_HANDLE_VALUE;
    bool m_kept = true;  // false: routed to the null device
#else
    std::FILE *m_tmp = nullptr;
    int m_null = -1;
#endif
};

}  // namespace velt::cli
