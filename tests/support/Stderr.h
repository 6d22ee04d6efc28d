// What a piece of code writes to stderr (the Linux stand-in for the message
// box): the descriptor pointed at a file while it runs.
#pragma once

#ifndef _WIN32
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "support/TestFiles.h"

namespace velt::test {

inline std::string StderrOf(const std::function<void()> &body) {
    TempDir dir;
    const std::string path = dir.File("stderr");
    std::fflush(nullptr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || file < 0) throw std::runtime_error("cannot redirect stderr");
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    try {
        body();
    } catch (...) {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        throw;
    }
    std::fflush(nullptr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return ReadBytes(path);
}

}  // namespace velt::test
#endif
