// The debug-output channel, and the one seam through which tests (and the
// fuzzers) take the trace lines and messages of their own thread.
#pragma once

namespace velt::platform {

// Sends one trace line to the debug-output channel. Silent unless someone
// listens: a capture installed below, or on Linux the file descriptor named
// by VELTPLG_TRACE_FD (the stand-in for an attached debugger; ignored in a
// set-user-ID or otherwise privileged process). Never blocks the host.
void DebugOutput(const char *text);

// While a capture is installed on a thread, trace lines and messages raised
// on that thread go to it instead. Thread-local, so documents loaded on
// other threads are never mixed in.
struct Capture {
    virtual void OnTrace(const char *text) = 0;
    virtual void OnMessage(const char *text) = 0;
protected:
    ~Capture() = default;
};
Capture *SetThreadCapture(Capture *capture);  // returns the previous one

namespace detail {
Capture *ThreadCapture();                 // the one installed on this thread, or null
void SendDebugOutput(const char *text);  // the platform's channel
}  // namespace detail

}  // namespace velt::platform
