// A clock for TThreadedTimer whose time only moves when the test says so: ticks come exactly
// when Advance passes their due time, whatever the machine's speed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "controls/ThdTimer.h"

namespace testsupport {

class ManualTimerClock final : public TTimerClock {
  public:
    int64_t NowMs() override { return now_.load(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   int64_t deadlineMs, const std::function<bool()>& wake) override {
        // Woken by the timer (its cv) or by Advance (polled: the timer's cv is not ours).
        while (!wake() && now_.load() < deadlineMs) cv.wait_for(lock, std::chrono::milliseconds(2));
    }
    void Advance(int64_t ms) { now_ += ms; }

  private:
    std::atomic<int64_t> now_{1000};
};

}  // namespace testsupport
