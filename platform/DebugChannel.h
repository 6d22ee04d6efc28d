// The debug-output channel, and the one seam through which tests (and the
// fuzzers) take the trace lines and messages of their own thread.
#pragma once

namespace velt::platform {

// Sends one trace line to the debug-output channel. Silent unless someone
// listens: a capture installed below, or on Linux the file descriptor named
// by VELTPLG_TRACE_FD (the stand-in for an attached debugger; ignored in a
// set-user-ID or otherwise privileged process). Never blocks the host.
void DebugOutput(const char *text);

struct Capture;

// The channel as it is at one moment, asked once before a run of trace
// lines (a load), so that a line nobody takes is never formatted and the
// environment is not read again for every line. Ask again for the next run:
// a listener may come or go between two loads.
class DebugListener {
public:
    DebugListener();
    // Someone takes the lines: a capture on this thread or the platform's
    // listener. Always true on Windows, whose channel cannot tell.
    bool Listening() const { return m_pCapture != nullptr || m_channel >= 0; }
    void Output(const char *text) const;  // as DebugOutput, to whoever listened when asked

private:
    Capture *m_pCapture;  // the thread's capture, which takes the lines first
    int m_channel;        // else the platform's channel (detail::OpenChannel), or -1
};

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
Capture *ThreadCapture();  // the one installed on this thread, or null
// The platform's channel: a number that SendDebugOutput takes (Linux: the
// descriptor; it is at most 1 << 20), or -1 when nobody listens.
int OpenChannel();
void SendDebugOutput(int channel, const char *text);
}  // namespace detail

}  // namespace velt::platform
