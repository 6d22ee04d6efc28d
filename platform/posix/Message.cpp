// Linux stand-in for the message box: one line on stderr, dropped rather
// than waited for.
#include "platform/Message.h"

#include <string>

#include <unistd.h>

#include "platform/posix/WriteNoWait.h"

namespace velt::platform::detail {

void ShowMessageBox(const char *text) {
    // One write call, so the line is not interleaved with other output.
    std::string line(text);
    line += '\n';
    WriteNoWait(STDERR_FILENO, line.data(), line.size());
}

}  // namespace velt::platform::detail
