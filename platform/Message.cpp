// Messages: a test capture on this thread takes them first, otherwise the
// platform's message box.
#include "platform/Message.h"

#include "platform/DebugChannel.h"

namespace velt::platform {

void ShowMessage(const char *text) {
    if (Capture *capture = detail::ThreadCapture())
        capture->OnMessage(text);
    else
        detail::ShowMessageBox(text);
}

}  // namespace velt::platform
