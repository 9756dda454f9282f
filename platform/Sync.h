// Synchronisation layer: auto-reset events, waiting on several events with a time-out, and the
// critical sections of the design (plain mutexes).
//
// All events share one process-wide mutex, which makes "wait for any of these" exact without
// lock ordering. Each wait has its own condition variable, linked into the events it waits on
// for its duration, so a Set wakes only the threads waiting on that event: the input buffers'
// event is set 375 times a second, and a shared notifier woke the display thread with every one
// of them (about 50 us of CPU per wake-up on the virtual machines this runs on).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>

using TCriticalSection = std::mutex;

class TEvent {
  public:
    static constexpr int MaxWaitEvents = 8;  // events one WaitForAny may name

    TEvent() = default;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    // Signals the event: one waiter (or the next wait) takes it and resets it.
    void Set() {
        std::lock_guard<std::mutex> lock(Mutex());
        signalled_ = true;
        for (Link* l = waiters_; l != nullptr; l = l->next) l->waiter->notify_one();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(Mutex());
        signalled_ = false;
    }
    // True when the event was signalled within timeoutMs (negative: no time-out); the event is
    // then reset.
    bool Wait(int timeoutMs) { return WaitForAny({this}, timeoutMs) == 0; }

    static constexpr int TimedOut = -1;
    // Waits until one of the events (at most MaxWaitEvents; further ones are not watched) is
    // signalled; returns the index of the first signalled event in the list (which is reset),
    // or TimedOut. A negative timeoutMs waits without limit.
    static int WaitForAny(std::initializer_list<TEvent*> events, int timeoutMs) {
        std::unique_lock<std::mutex> lock(Mutex());
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const auto take = [&events]() {
            int index = 0;
            for (TEvent* e : events) {
                if (index == MaxWaitEvents) break;
                if (e->signalled_) {
                    e->signalled_ = false;
                    return index;
                }
                ++index;
            }
            return TimedOut;
        };
        if (const int index = take(); index != TimedOut || timeoutMs == 0) return index;

        // Linked into each event's list until the wait ends (the links live on this stack).
        std::condition_variable waiter;
        std::array<Link, MaxWaitEvents> links;
        int linked = 0;
        for (TEvent* e : events) {
            if (linked == MaxWaitEvents) break;
            links[linked] = Link{&waiter, e->waiters_};
            e->waiters_ = &links[linked++];
        }
        int index = TimedOut;
        for (;;) {
            if (timeoutMs < 0) {
                waiter.wait(lock);
            } else if (waiter.wait_until(lock, deadline) == std::cv_status::timeout) {
                index = take();  // one last look: a signal may have raced with the time-out
                break;
            }
            if ((index = take()) != TimedOut) break;
        }
        int at = 0;
        for (TEvent* e : events) {
            if (at == linked) break;
            Link** p = &e->waiters_;
            while (*p != &links[at]) p = &(*p)->next;
            *p = links[at].next;
            ++at;
        }
        return index;
    }

  private:
    struct Link {
        std::condition_variable* waiter = nullptr;
        Link* next = nullptr;
    };
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    bool signalled_ = false;   // guarded by Mutex()
    Link* waiters_ = nullptr;  // the waits now watching this event, guarded by Mutex()
};
