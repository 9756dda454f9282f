/*
 * Sends each message through a single atomic sink pointer, so messages may come from several
 * threads while the sink stays swappable.
 */
#include "platform/Messages.h"

#include <atomic>
#include <cstdio>

namespace {
class StderrSink : public TMessageSink {
  public:
    void Fatal(const std::string& text) override {
        std::fprintf(stderr, "Trevix+: %s\n", text.c_str());
    }
    void Warning(const std::string& text) override {
        std::fprintf(stderr, "Trevix+: %s\n", text.c_str());
    }
};

StderrSink defaultSink;
// Not owned: nothing here deletes a sink, so an installed one must outlive its last message.
std::atomic<TMessageSink*> currentSink{&defaultSink};
}  // namespace

TMessageSink* SetMessageSink(TMessageSink* sink) {
    TMessageSink* previous = currentSink.exchange(sink != nullptr ? sink : &defaultSink);
    // The default is reported as nullptr, which a caller can pass back to restore it.
    return previous == &defaultSink ? nullptr : previous;
}

void FatalError(const std::string& text) { currentSink.load()->Fatal(text); }

void ShowWarning(const std::string& text) { currentSink.load()->Warning(text); }

void ShowDeviceError(const std::string& caption, const std::string& text) {
    currentSink.load()->DeviceError(caption, text);
}
