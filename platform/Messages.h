// The program-wide message functions. Every error any layer reports (engine, recording, dongle,
// dsp, ...) goes through one sink: in the program a message box owned by the main window (posted
// to the GUI thread when raised on another thread), in tests a recorder, in the headless tools
// standard error. At the bottom layer so that every other one may use it.
#pragma once

#include <string>

class TMessageSink {
  public:
    virtual ~TMessageSink() = default;
    // An unrecoverable error: the sink shows it, then stops a running receiver and closes the
    // program (or, headless, ends the run).
    virtual void Fatal(const std::string& text) = 0;
    // A recoverable problem: shown, and the caller goes on.
    virtual void Warning(const std::string& text) = 0;
    // A sound-device error that is not fatal: the system's text for it in a box captioned
    // "Audio input error" or "Audio output error"; the caller goes on. Without a box of its own
    // a sink shows it as a warning, caption first.
    virtual void DeviceError(const std::string& caption, const std::string& text) {
        Warning(caption + ": " + text);
    }
};

// Installs the sink (nullptr: the default, which writes to standard error). Set once at start-up,
// before any worker thread runs; returns the previous sink.
TMessageSink* SetMessageSink(TMessageSink* sink);

void FatalError(const std::string& text);
void ShowWarning(const std::string& text);
void ShowDeviceError(const std::string& caption, const std::string& text);
