// The edit most save tests make: open path, set [s] k=new, save.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/Plugin.h"

namespace velt::test {

inline void EditAndSave(const Plugin &plugin, const std::string &path) {
    Doc doc(plugin, path);
    ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
    doc.Release(1);
}

}  // namespace velt::test
