#include "Plugin.h"

#include <cstddef>
#include <vector>

#include <sys/stat.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "Output.h"

// The plug-in's folder relative to the folder of velt in an installed tree.
#ifndef VELT_REL_LIBDIR
#define VELT_REL_LIBDIR "../lib"
#endif

namespace velt::cli {
namespace {

#ifndef _WIN32
// The folder of the running executable, with its trailing slash.
std::string ExeDir() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<std::size_t>(n));
            std::size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        }
        buf.resize(buf.size() * 2);
    }
}

bool IsFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
#endif

// The plug-in beside velt (a build tree), else the installed one.
std::optional<veltplg::Library> LoadDefault(std::string &error) {
#ifdef _WIN32
    // The loader looks in the executable's folder first.
    (void)error;
    return veltplg::Library(veltplg::Library::FileName());
#else
    std::string dir = ExeDir();
    std::string candidates[] = {dir + "libVeltPlg.so", dir + VELT_REL_LIBDIR "/libVeltPlg.so"};
    for (const std::string &path : candidates) {
        if (!dir.empty() && IsFile(path)) return veltplg::Library(path);
    }
    error = "cannot find libVeltPlg.so beside velt or in " + dir + VELT_REL_LIBDIR + " (use --plugin PATH)";
    return std::nullopt;
#endif
}

}  // namespace

std::optional<veltplg::Library> LoadPlugin(const std::string &plugin) {
    std::optional<veltplg::Library> lib;
    try {
        std::string error;
        if (plugin.empty())
            lib = LoadDefault(error);
        else
            lib.emplace(plugin);
        if (!lib) Message(error);
    } catch (const veltplg::Error &e) {
        Message(e.what());
    }
    return lib;
}

}  // namespace velt::cli
