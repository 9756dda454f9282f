// A message sink for tests: records every Fatal, Warning and DeviceError text while it lives.
// It installs itself when made and puts the previous sink back when destroyed, so a test, a
// fixture member or a rig member is all it takes. Safe to call from any thread (the run's
// threads report through it); the accessors return copies.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace testsupport {

class MessageRecorder final : public TMessageSink {
  public:
    MessageRecorder();
    ~MessageRecorder() override;
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void Fatal(const std::string& text) override;
    void Warning(const std::string& text) override;
    void DeviceError(const std::string& caption, const std::string& text) override;

    std::vector<std::string> Fatals() const;
    std::vector<std::string> Warnings() const;
    // "caption|text", caption and text apart as the box shows them.
    std::vector<std::string> DeviceErrors() const;
    // Every message in order, one a line: "fatal: text", "warning: text", "caption: text".
    std::string All() const;
    void Clear();

    // Called after each fatal message, outside the lock, when set: a rig posts the rest of
    // FatalError to its owner's thread here, as the program's sink does. Set it before any
    // thread reports.
    void AfterFatal(std::function<void()> after);

  private:
    TMessageSink* previous_;
    mutable std::mutex lock_;
    std::vector<std::string> fatals_, warnings_, deviceErrors_, all_;
    std::function<void()> afterFatal_;
};

}  // namespace testsupport
