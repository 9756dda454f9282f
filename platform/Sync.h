// Synchronisation layer: auto-reset events, waiting on several events with a time-out, and the
// critical sections of the design (plain mutexes).
//
// All events share one process-wide mutex and condition variable. Events are signalled a few
// hundred times a second at most, so the shared notifier costs nothing measurable, and it makes
// "wait for any of these" exact without per-waiter bookkeeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>

using TCriticalSection = std::mutex;

class TEvent {
public:
    TEvent() = default;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    // Signals the event: one waiter (or the next wait) takes it and resets it.
    void Set() {
        {
            std::lock_guard<std::mutex> lock(Notifier().mutex);
            signalled_ = true;
        }
        Notifier().cv.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(Notifier().mutex);
        signalled_ = false;
    }
    // True when the event was signalled within timeoutMs (negative: no time-out); the event is
    // then reset.
    bool Wait(int timeoutMs) { return WaitForAny({this}, timeoutMs) == 0; }

    static constexpr int TimedOut = -1;
    // Waits until one of the events is signalled; returns the index of the first signalled event
    // in the list (which is reset), or TimedOut. A negative timeoutMs waits without limit.
    static int WaitForAny(std::initializer_list<TEvent*> events, int timeoutMs) {
        std::unique_lock<std::mutex> lock(Notifier().mutex);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int index = 0;
            for (TEvent* e : events) {
                if (e->signalled_) {
                    e->signalled_ = false;
                    return index;
                }
                ++index;
            }
            if (timeoutMs < 0) {
                Notifier().cv.wait(lock);
            } else if (Notifier().cv.wait_until(lock, deadline) == std::cv_status::timeout) {
                // One last look: a signal may have raced with the time-out.
                index = 0;
                for (TEvent* e : events) {
                    if (e->signalled_) {
                        e->signalled_ = false;
                        return index;
                    }
                    ++index;
                }
                return TimedOut;
            }
        }
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
    };
    static Shared& Notifier() {
        static Shared shared;
        return shared;
    }
    bool signalled_ = false;  // guarded by Notifier().mutex
};
