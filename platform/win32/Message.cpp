// Windows' messages: the modal box where someone can see it, the debug
// channel where nobody can, or the handle the host names.
#include "platform/Message.h"

#include <string>

#include <windows.h>

namespace velt::platform::detail {

// The handle's value in decimal, as a host writes it from a HANDLE of its
// own (say its stderr's). Read from the process's environment block, so a
// host's SetEnvironmentVariable and its C runtime's putenv both count.
std::intptr_t MessageRoute() {
    char value[32];
    const DWORD len = GetEnvironmentVariableA("VELTPLG_MESSAGE_FD", value, sizeof value);
    if (len == 0 || len >= sizeof value) return -1;
    std::uint64_t handle = 0;
    for (DWORD n = 0; n < len; ++n) {
        if (value[n] < '0' || value[n] > '9') return -1;
        handle = handle * 10 + static_cast<unsigned>(value[n] - '0');
        if (handle > 0xFFFFFFFFu) return -1;  // a handle's value fits 32 bits
    }
    return static_cast<std::intptr_t>(handle);
}

// One WriteFile, so the line is not interleaved with the host's output. A
// handle that is closed or not writable just loses the line.
void SendRouted(std::intptr_t route, const char *text) {
    std::string line(text);
    line += '\n';
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(route), line.data(), static_cast<DWORD>(line.size()), &written,
              nullptr);
}

// A window station that is not visible (a service's, a scheduled task's
// without a logged-on user) has a desktop nobody sees: a box there would
// hold the host for good.
MessageSink::Place OwnPlace() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    if (station != nullptr && GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
        (flags.dwFlags & WSF_VISIBLE) == 0)
        return MessageSink::Place::DebugChannel;
    return MessageSink::Place::Box;
}

void ShowOwn(MessageSink::Place place, const char *text) {
    if (place == MessageSink::Place::DebugChannel)
        OutputDebugStringA(text);
    else
        // Modal, OK only, no owner window: it blocks the loading thread until
        // the user dismisses it. The result tells nothing the loader needs.
        MessageBoxA(nullptr, text, "VeltPlg", MB_OK);
}

}  // namespace velt::platform::detail
