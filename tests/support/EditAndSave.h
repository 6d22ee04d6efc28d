// The edit most save tests make: open path, set [s] k=new, save; and the
// texts of the file before it, after it, and as another program wrote it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/Plugin.h"

namespace velt::test {

inline const std::string OLD_TEXT = "[s]\r\nk=old\r\n";
inline const std::string NEW_TEXT = "[s]\r\nk=new\r\n";
inline const std::string THEIRS_TEXT = "[s]\r\nk=theirs\r\n";

inline void EditAndSave(const Plugin &plugin, const std::string &path) {
    Doc doc(plugin, path);
    ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
    doc.Release(1);
}

}  // namespace velt::test
