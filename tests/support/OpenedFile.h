// A fixture document: the plug-in loaded, the given bytes written to a file
// in a fresh temporary folder, and that file opened through the table.
#pragma once

#include <string>

#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {

struct OpenedFile {
    explicit OpenedFile(const std::string &bytes) : path(WriteTo(dir, bytes)), doc(plugin, path) {}
    const PluginInterface &api() const { return plugin.Api(); }

    Plugin plugin;
    TempDir dir;
    std::string path;
    Doc doc;

private:
    static std::string WriteTo(const TempDir &d, const std::string &bytes) {
        std::string p = d.File("t.ini");
        WriteBytes(p, bytes);
        return p;
    }
};

}  // namespace velt::test
