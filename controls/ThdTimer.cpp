#include "controls/ThdTimer.h"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <chrono>

namespace {

class SteadyClock final : public TTimerClock {
  public:
    int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   int64_t deadlineMs, const std::function<bool()>& wake) override {
        using namespace std::chrono;
        cv.wait_until(lock, steady_clock::time_point(milliseconds(deadlineMs)), wake);
    }
};

// Best effort, as everywhere in the program: the worker's nice value (Linux keeps one per
// thread). Raising the priority needs the privilege to do so; without it the call fails and
// the worker runs at normal priority, which only costs timing precision under load.
void applyThreadPriority(TThreadPriority priority) {
    int nice = 0;
    switch (priority) {
        case TThreadPriority::tpIdle:
            nice = 19;
            break;
        case TThreadPriority::tpLowest:
            nice = 10;
            break;
        case TThreadPriority::tpLower:
            nice = 5;
            break;
        case TThreadPriority::tpNormal:
            nice = 0;
            break;
        case TThreadPriority::tpHigher:
            nice = -5;
            break;
        case TThreadPriority::tpHighest:
            nice = -10;
            break;
        case TThreadPriority::tpTimeCritical:
            nice = -20;
            break;
    }
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

}  // namespace

TTimerClock& SteadyTimerClock() {
    static SteadyClock clock;
    return clock;
}

// ---------------------------------------------------------------------------------------------
// Worker

TTimerThread::TTimerThread(TThreadedTimer& timer) : timer_(timer), thread_([this] { Execute(); }) {}

TTimerThread::~TTimerThread() {
    {
        std::lock_guard<std::mutex> lock(timer_.mutex_);
        timer_.terminate_ = true;
    }
    timer_.cv_.notify_all();
    thread_.join();
}

void TTimerThread::Execute() {
    TThreadedTimer& t = timer_;
    TTimerClock& clock = t.clock_;
    std::unique_lock<std::mutex> lock(t.mutex_);
    applyThreadPriority(t.priority_);
    int64_t elapsed = 0;  // how long the last tick took, ms
    uint64_t resumed = t.resumeCount_;
    for (;;) {
        if (t.terminate_) break;
        if (!t.running_) {
            t.cv_.wait(lock, [&] { return t.terminate_ || t.running_; });
            continue;
        }
        if (resumed != t.resumeCount_) {
            // Started (again): the timing begins afresh, one Interval from now.
            resumed = t.resumeCount_;
            elapsed = 0;
            applyThreadPriority(t.priority_);
        }
        if (elapsed < t.intervalMs_) {
            t.fire_ = false;
            const int64_t deadline = clock.NowMs() + (t.intervalMs_ - elapsed);
            const uint64_t run = resumed;
            clock.WaitUntil(lock, t.cv_, deadline, [&] {
                return t.terminate_ || t.fire_ || !t.running_ || t.resumeCount_ != run;
            });
            if (t.terminate_) break;
            if (!t.running_ || t.resumeCount_ != run) continue;
        }
        // Time-out or Stop: tick. The GUI thread runs it; this thread waits until it has,
        // or until it is told to end.
        const int64_t start = clock.NowMs();
        const uint64_t tick = ++t.tickPosted_;
        t.signalTick();
        t.cv_.wait(lock, [&] { return t.terminate_ || t.tickDone_ >= tick; });
        if (t.terminate_) break;
        elapsed = clock.NowMs() - start;
    }
}

// ---------------------------------------------------------------------------------------------
// Timer

TThreadedTimer::TThreadedTimer(QObject* owner, TTimerClock* clock)
    : QObject(owner), clock_(clock ? *clock : SteadyTimerClock()) {
    eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (eventFd_ >= 0) {
        notifier_ = new QSocketNotifier(eventFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &TThreadedTimer::deliverTick);
    }
    worker_ = std::make_unique<TTimerThread>(*this);
}

TThreadedTimer::~TThreadedTimer() {
    Enabled_ = false;
    worker_.reset();
    delete notifier_;
    if (eventFd_ >= 0) close(eventFd_);
}

void TThreadedTimer::signalTick() {
    if (eventFd_ >= 0) {
        const uint64_t one = 1;
        if (write(eventFd_, &one, sizeof one) == sizeof one) return;
    }
    // Without the eventfd the tick goes through Qt's own cross-thread queue instead.
    QMetaObject::invokeMethod(this, &TThreadedTimer::deliverTick, Qt::QueuedConnection);
}

void TThreadedTimer::deliverTick() {
    if (eventFd_ >= 0) {
        uint64_t count = 0;
        (void)!read(eventFd_, &count, sizeof count);
    }
    uint64_t tick = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tickDone_ >= tickPosted_) return;
        tick = tickPosted_;
    }
    // A tick that was under way when the timer was disabled is dropped.
    if (Enabled_) Timer();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tickDone_ < tick) tickDone_ = tick;
    }
    cv_.notify_all();
}

void TThreadedTimer::Timer() {
    if (OnTimer_) OnTimer_(this);
}

void TThreadedTimer::UpdateTimer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        intervalMs_ = Interval_;
        priority_ = ThreadPriority_;
        if (Interval_ != 0 && Enabled_ && OnTimer_) {
            running_ = true;
            ++resumeCount_;
        }
    }
    cv_.notify_all();
}

void TThreadedTimer::SetEnabled(bool enabled) {
    if (enabled == Enabled_) return;
    Enabled_ = enabled;
    UpdateTimer();
}

void TThreadedTimer::SetInterval(unsigned intervalMs) {
    if (intervalMs == Interval_) return;
    Interval_ = intervalMs;
    UpdateTimer();
}

void TThreadedTimer::SetOnTimer(TNotifyEvent handler) {
    OnTimer_ = std::move(handler);
    UpdateTimer();
}

void TThreadedTimer::SetThreadPriority(TThreadPriority priority) {
    if (priority == ThreadPriority_) return;
    ThreadPriority_ = priority;
    UpdateTimer();
}

void TThreadedTimer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fire_ = true;
    }
    cv_.notify_all();
}

void TThreadedTimer::Kill() {
    worker_.reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        terminate_ = false;
        fire_ = false;
        // A tick the old worker handed over but the GUI thread has not run yet belongs to the
        // old timing: drop it.
        tickDone_ = tickPosted_;
    }
    worker_ = std::make_unique<TTimerThread>(*this);
}

bool TThreadedTimer::Suspended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !running_;
}
