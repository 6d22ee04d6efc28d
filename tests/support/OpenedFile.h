// A fixture document: the plug-in loaded, the given bytes written to a file
// in a fresh temporary folder, and that file opened through the table.
// With NO_FILE nothing is written: the document a missing file gives.
#pragma once

#include <optional>
#include <string>

#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {

inline constexpr std::nullopt_t NO_FILE = std::nullopt;

struct OpenedFile {
    explicit OpenedFile(const std::optional<std::string> &bytes, const std::string &name = "t.ini")
        : path(WriteTo(dir, name, bytes)), doc(plugin, path) {}
    const PluginInterface &api() const { return plugin.Api(); }

    Plugin plugin;
    TempDir dir;
    std::string path;
    Doc doc;

private:
    static std::string WriteTo(const TempDir &d, const std::string &name, const std::optional<std::string> &bytes) {
        std::string p = d.File(name);
        if (bytes) WriteBytes(p, *bytes);
        return p;
    }
};

}  // namespace velt::test
