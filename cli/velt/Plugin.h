// Finding and loading the plug-in velt works through.
#pragma once

#include <optional>
#include <string>

#include "VeltPlg.hpp"

namespace velt::cli {

// The plug-in named by --plugin, or the one installed beside velt; a
// message when there is none.
std::optional<veltplg::Library> LoadPlugin(const std::string &plugin);

}  // namespace velt::cli
