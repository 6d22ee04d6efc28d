// One write that never holds up or kills the host, for the POSIX stand-ins
// of the debug-output channel and the message box.
#pragma once

#include <cstddef>

namespace velt::platform {

// One write of at most PIPE_BUF bytes, only when fd takes it now: a pipe
// with room takes that much whole without waiting, a full one drops it. A
// reader that has gone raises no SIGPIPE.
void WriteNoWait(int fd, const char *text, std::size_t len);

}  // namespace velt::platform
