// The roles main.cpp gives this executable when a test starts it again.
#pragma once

namespace velt::test {

inline const char ROLE_SAVER[] = "--role=saver";          // PATH KEY COUNT
inline const char ROLE_HOLDER[] = "--role=holder";        // commands on stdin
inline const char ROLE_BIG_SAVER[] = "--role=big-saver";  // PATH MB

}  // namespace velt::test
