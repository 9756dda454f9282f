/*
 * Appends each message under one lock to the list of its kind and to a combined list that keeps
 * the order across kinds; the accessors copy under the same lock. Construction swaps the recorder
 * in as the sink and destruction restores the one it displaced, so nested recorders must go in
 * reverse order of their making.
 */
#include "tests/support/MessageRecorder.h"

namespace testsupport {

MessageRecorder::MessageRecorder() : previous_(SetMessageSink(this)) {}

MessageRecorder::~MessageRecorder() { SetMessageSink(previous_); }

void MessageRecorder::Fatal(const std::string& text) {
    std::function<void()> after;
    {
        std::lock_guard<std::mutex> hold(lock_);
        fatals_.push_back(text);
        all_.push_back("fatal: " + text);
        // Copied under the lock but called after its release: the mutex is not recursive, so a
        // callback that reads this recorder would otherwise deadlock.
        after = afterFatal_;
    }
    if (after) after();
}

void MessageRecorder::Warning(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    warnings_.push_back(text);
    all_.push_back("warning: " + text);
}

void MessageRecorder::DeviceError(const std::string& caption, const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    deviceErrors_.push_back(caption + "|" + text);
    all_.push_back(caption + ": " + text);
}

std::vector<std::string> MessageRecorder::Fatals() const {
    std::lock_guard<std::mutex> hold(lock_);
    return fatals_;
}

std::vector<std::string> MessageRecorder::Warnings() const {
    std::lock_guard<std::mutex> hold(lock_);
    return warnings_;
}

std::vector<std::string> MessageRecorder::DeviceErrors() const {
    std::lock_guard<std::mutex> hold(lock_);
    return deviceErrors_;
}

std::string MessageRecorder::All() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::string all;
    for (const std::string& line : all_) all += line + "\n";
    return all;
}

// Empties the lists but leaves the callback set.
void MessageRecorder::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    fatals_.clear();
    warnings_.clear();
    deviceErrors_.clear();
    all_.clear();
}

void MessageRecorder::AfterFatal(std::function<void()> after) {
    std::lock_guard<std::mutex> hold(lock_);
    afterFatal_ = std::move(after);
}

}  // namespace testsupport
