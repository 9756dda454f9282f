// TThreadedTimer: a timer whose timing runs on a worker thread (TTimerThread) of chosen
// priority and whose tick runs on the GUI thread.
//
// Timing: ticks start every Interval ms, measured from the start of one tick to the start of
// the next, as long as a tick takes less than Interval; a tick that takes Interval or longer is
// followed by the next at once (back to back). The first tick comes one Interval after the
// timer starts running. The worker runs only while Enabled is set, Interval is not 0 and
// OnTimer is assigned; otherwise it is parked (the Qt form of the suspended thread). Every
// change that restarts it (enabling, a new Interval, a new handler, a new priority) starts the
// timing afresh.
//
// Threads: construct, use and destroy the timer on the GUI thread, after the QCoreApplication
// exists. The worker only waits and hands each tick to the GUI thread (through an eventfd that
// the GUI thread's event loop watches), then waits until the tick has run; the GUI thread never
// waits for the worker except to end it (Kill, destruction), and that wait always ends because
// every wait of the worker also ends when it is told to stop. A handler may disable, re-enable,
// Stop or Kill its own timer; it must not delete it.
//
// The clock is injectable: tests pass a clock whose time they control, so tick spacing is
// asserted on that clock instead of wall time.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "controls/Events.h"

class QSocketNotifier;

enum class TThreadPriority {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical
};

// Time source and waiting primitive of the worker, in milliseconds of a monotonic clock.
class TTimerClock {
  public:
    virtual ~TTimerClock() = default;
    virtual int64_t NowMs() = 0;
    // Blocks until wake() is true or the clock has reached deadlineMs. Called by the worker
    // with lock held on the mutex that guards what wake() reads; cv is notified by whoever
    // changes that. Returns with the lock held.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           int64_t deadlineMs, const std::function<bool()>& wake) = 0;
};

// The steady (monotonic) system clock; the default of every timer.
TTimerClock& SteadyTimerClock();

class TThreadedTimer;

// The worker: waits, and hands ticks to the GUI thread. Owned by its timer.
class TTimerThread {
  public:
    explicit TTimerThread(TThreadedTimer& timer);
    ~TTimerThread();  // ends the thread (terminate, wake, join)
    TTimerThread(const TTimerThread&) = delete;
    TTimerThread& operator=(const TTimerThread&) = delete;

    void Execute();

  private:
    TThreadedTimer& timer_;
    std::thread thread_;
};

class TThreadedTimer : public QObject {
    Q_OBJECT
  public:
    // clock: nullptr for the steady system clock; otherwise it must outlive the timer.
    explicit TThreadedTimer(QObject* owner = nullptr, TTimerClock* clock = nullptr);
    ~TThreadedTimer() override;
    TThreadedTimer(const TThreadedTimer&) = delete;
    TThreadedTimer& operator=(const TThreadedTimer&) = delete;

    bool Enabled() const { return Enabled_; }
    void SetEnabled(bool enabled);
    unsigned Interval() const { return Interval_; }
    void SetInterval(unsigned intervalMs);
    // The tick handler, run on the GUI thread. Assigned through SetOnTimer (not a plain member
    // like the controls' events) because assigning it starts or parks the worker.
    const TNotifyEvent& OnTimer() const { return OnTimer_; }
    void SetOnTimer(TNotifyEvent handler);
    TThreadPriority ThreadPriority() const { return ThreadPriority_; }
    void SetThreadPriority(TThreadPriority priority);

    // Parks the worker, then lets it run again when Enabled, Interval and OnTimer allow.
    void UpdateTimer();
    // Runs OnTimer (when assigned) with the timer as Sender.
    void Timer();
    // Cuts the current wait short: the next tick comes at once.
    void Stop();
    // Ends the worker, waits for it, and starts a new one bound to this timer; the new worker
    // runs or is parked as Enabled, Interval and OnTimer say.
    void Kill();

    // Whether the worker is parked (for the windows and tests).
    bool Suspended() const;

  private:
    friend class TTimerThread;
    void deliverTick();
    void signalTick();

    // --- properties ---
    bool Enabled_ = false;
    unsigned Interval_ = 1000;
    TNotifyEvent OnTimer_;
    TThreadPriority ThreadPriority_ = TThreadPriority::tpNormal;

    // --- shared with the worker (guarded by mutex_) ---
    TTimerClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool terminate_ = false;  // the kill event: end the worker
    bool fire_ = false;       // the fire event: tick now
    bool running_ = false;    // resumed; false = parked
    uint64_t resumeCount_ = 0;
    int64_t intervalMs_ = 1000;
    TThreadPriority priority_ = TThreadPriority::tpNormal;
    uint64_t tickPosted_ = 0;  // ticks handed to the GUI thread
    uint64_t tickDone_ = 0;    // ticks the GUI thread has run

    // --- hand-over to the GUI thread ---
    int eventFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::unique_ptr<TTimerThread> worker_;
};
