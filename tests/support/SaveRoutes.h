// The two ways a save can go: a rename over the file, or, for a file with a
// second name, a write in place. Tests of what must hold on both take them
// as their parameter.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace velt::test {

struct Route {
    const char *name;
    bool hardLink;
};
inline const auto SAVE_ROUTES = ::testing::Values(Route{"Replaced", false}, Route{"InPlace", true});
inline std::string RouteName(const ::testing::TestParamInfo<Route> &i) { return i.param.name; }

}  // namespace velt::test
