// The Windows debug-output channel.
#include "platform/DebugChannel.h"

#include <windows.h>

namespace velt::platform::detail {

void SendDebugOutput(const char *text) {
    // Reaches an attached debugger (or a listener such as DebugView); costs
    // next to nothing when nobody listens.
    OutputDebugStringA(text);
}

}  // namespace velt::platform::detail
