// The Windows debug-output channel.
#include "platform/DebugChannel.h"

#include <windows.h>

namespace velt::platform::detail {

// Whether anyone listens cannot be told: IsDebuggerPresent misses a
// listener such as DebugView, so every line is sent.
int OpenChannel() { return 0; }

void SendDebugOutput(int, const char *text) {
    // Reaches an attached debugger (or a listener such as DebugView); costs
    // next to nothing when nobody listens.
    OutputDebugStringA(text);
}

}  // namespace velt::platform::detail
