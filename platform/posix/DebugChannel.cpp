// Linux stand-in for the debug-output channel: the descriptor a listener
// names. It may never hold up or kill the host: a line that cannot be
// written at once is dropped.
#include "platform/DebugChannel.h"

#include <cstdlib>
#include <cstring>

#include "platform/posix/WriteNoWait.h"
#include "platform/LoadPath.h"

namespace velt::platform::detail {

// The fd a listener asked for through VELTPLG_TRACE_FD, or -1 for silence,
// like the Windows channel when no debugger is attached. A privileged
// process ignores it, so that whoever starts it cannot aim the trace at a
// descriptor it holds.
VELT_LOAD_PATH int OpenChannel() {
    const char *env = ::secure_getenv("VELTPLG_TRACE_FD");
    if (env == nullptr || *env == '\0') return -1;
    char *end = nullptr;
    long fd = std::strtol(env, &end, 10);
    if (*end != '\0' || fd < 0 || fd > 1 << 20) return -1;
    return static_cast<int>(fd);
}

void SendDebugOutput(int channel, const char *text) { WriteNoWait(channel, text, std::strlen(text)); }

}  // namespace velt::platform::detail
