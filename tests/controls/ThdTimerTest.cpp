// TThreadedTimer: tick spacing against an injected clock, back-to-back ticks, parking while
// disabled or without a handler, Stop, Kill, and ending a worker that has a tick under way.
//
// GoogleTest rather than Qt Test: this test runs under ThreadSanitizer, and Qt Test's watchdog
// thread synchronises inside the uninstrumented Qt library, which ThreadSanitizer reports.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <memory>

#include "controls/ThdTimer.h"

namespace {

// A clock whose time moves only when told: a wait that is not woken first jumps the time to its
// deadline at once, and a tick handler "takes" its duration by advancing the time. Tick spacing
// is then exact and independent of how busy the machine is.
class ManualClock final : public TTimerClock {
  public:
    int64_t NowMs() override { return now_.load(); }
    void WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, int64_t deadlineMs,
                   const std::function<bool()>& wake) override {
        if (wake()) return;
        int64_t n = now_.load();
        while (n < deadlineMs && !now_.compare_exchange_weak(n, deadlineMs)) {
        }
    }
    void Advance(int64_t ms) { now_ += ms; }

  private:
    std::atomic<int64_t> now_{1000};
};

// Runs the GUI thread's event loop until done() holds or a liveness bound of wall time passes;
// no timing is asserted with that bound.
template <class Done>
bool runUntil(Done done, int boundMs = 10000) {
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void runFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The application object, made before the first test and destroyed after the last, while
// Qt's own globals still exist.
class QtApplication : public ::testing::Environment {
  public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[20] = "controls_timer_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};
::testing::Environment* const qtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

class ThdTimerTest : public ::testing::Test {
  protected:
    ManualClock clock;
};

TEST_F(ThdTimerTest, Defaults) {
    TThreadedTimer timer;
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(timer.OnTimer());
    EXPECT_EQ(timer.ThreadPriority(), TThreadPriority::tpNormal);
    EXPECT_TRUE(timer.Suspended());
}

struct SpacingCase {
    int handlerMs;
    int spacing;
};

class TickSpacing : public ThdTimerTest, public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(TickSpacing, TicksStartEveryIntervalOrBackToBack) {
    const SpacingCase c = GetParam();
    TThreadedTimer timer(nullptr, &clock);
    timer.SetInterval(50);
    timer.SetThreadPriority(TThreadPriority::tpHighest);
    std::vector<int64_t> starts;
    timer.SetOnTimer([&](QObject* sender) {
        EXPECT_EQ(sender, &timer);
        starts.push_back(clock.NowMs());
        clock.Advance(c.handlerMs);
        if (starts.size() == 8) timer.SetEnabled(false);
    });
    const int64_t enabledAt = clock.NowMs();
    timer.SetEnabled(true);
    ASSERT_TRUE(runUntil([&] { return starts.size() == 8; }));
    EXPECT_EQ(starts[0], enabledAt + 50);  // the first tick one Interval after the start
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], c.spacing) << i;
    EXPECT_TRUE(timer.Suspended());
}

INSTANTIATE_TEST_SUITE_P(Handlers, TickSpacing,
                         ::testing::Values(SpacingCase{20, 50},   // every 50 ms
                                           SpacingCase{70, 70},   // back to back
                                           SpacingCase{50, 50},   // exactly one Interval
                                           SpacingCase{0, 50}));  // instant handler

TEST_F(ThdTimerTest, NotRunningWithoutEnabledIntervalAndHandler) {
    TThreadedTimer timer(nullptr, &clock);
    int ticks = 0;
    // Handler and Interval, not enabled: with this clock a running worker would tick thousands
    // of times while the event loop runs.
    timer.SetInterval(50);
    timer.SetOnTimer([&](QObject*) { ++ticks; });
    EXPECT_TRUE(timer.Suspended());
    runFor(100);
    EXPECT_EQ(ticks, 0);

    // Enabled with Interval 0.
    timer.SetInterval(0);
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Suspended());
    runFor(100);
    EXPECT_EQ(ticks, 0);

    // Enabled with an Interval but without a handler.
    timer.SetOnTimer(nullptr);
    timer.SetInterval(50);
    EXPECT_TRUE(timer.Suspended());
    runFor(100);

    // The handler completes the three: the worker starts.
    timer.SetOnTimer([&](QObject* s) {
        if (++ticks == 3) static_cast<TThreadedTimer*>(s)->SetEnabled(false);
    });
    EXPECT_FALSE(timer.Suspended());
    ASSERT_TRUE(runUntil([&] { return ticks == 3; }));
}

TEST_F(ThdTimerTest, DisablingParksTheWorkerAndEnablingRestartsTheTiming) {
    TThreadedTimer timer(nullptr, &clock);
    timer.SetInterval(10);
    int ticks = 0;
    timer.SetOnTimer([&](QObject*) {
        clock.Advance(7);  // so that a timing carried over would show below
        if (++ticks == 3) timer.SetEnabled(false);
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(runUntil([&] { return ticks == 3; }));
    EXPECT_TRUE(timer.Suspended());
    runFor(100);
    EXPECT_EQ(ticks, 3);

    std::vector<int64_t> starts;
    timer.SetOnTimer([&](QObject*) {
        starts.push_back(clock.NowMs());
        if (starts.size() == 2) timer.SetEnabled(false);
    });
    const int64_t enabledAt = clock.NowMs();
    timer.SetEnabled(true);
    ASSERT_TRUE(runUntil([&] { return starts.size() == 2; }));
    EXPECT_EQ(starts[0], enabledAt + 10);
    EXPECT_EQ(starts[1], enabledAt + 20);
}

TEST_F(ThdTimerTest, TicksRunOnTheGuiThread) {
    // The real clock: only that ticks arrive, and where they run.
    TThreadedTimer timer;
    timer.SetInterval(5);
    int ticks = 0;
    bool onGuiThread = true;
    timer.SetOnTimer([&](QObject*) {
        onGuiThread =
            onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        if (++ticks == 3) timer.SetEnabled(false);
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(runUntil([&] { return ticks == 3; }));
    EXPECT_TRUE(onGuiThread);
}

TEST_F(ThdTimerTest, StopCutsTheWaitShort) {
    // An hour-long interval on the real clock: a tick within the liveness bound can only come
    // from Stop. Stop is repeated because it only cuts a wait that has begun.
    TThreadedTimer timer;
    timer.SetInterval(3600 * 1000);
    int ticks = 0;
    timer.SetOnTimer([&](QObject*) { ++ticks; });
    timer.SetEnabled(true);
    ASSERT_TRUE(runUntil([&] {
        timer.Stop();
        return ticks > 0;
    }));
}

TEST_F(ThdTimerTest, KillStartsAFreshWorker) {
    TThreadedTimer timer(nullptr, &clock);
    timer.SetInterval(20);
    std::vector<int64_t> starts;
    timer.SetOnTimer([&](QObject*) {
        starts.push_back(clock.NowMs());
        if (starts.size() == 2) timer.Kill();  // from inside its own tick
        if (starts.size() == 4) timer.SetEnabled(false);
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(runUntil([&] { return starts.size() == 4; }));
    EXPECT_EQ(starts[1] - starts[0], 20);
    EXPECT_EQ(starts[2] - starts[1], 20);  // the new worker starts a full Interval on

    // Killed while disabled, the new worker stays parked.
    timer.Kill();
    EXPECT_TRUE(timer.Suspended());
    runFor(50);
    EXPECT_EQ(starts.size(), 4u);
}

TEST_F(ThdTimerTest, DestructionWithATickUnderWay) {
    // The worker hands a tick over and waits for the GUI thread, which destroys the timer
    // without running that tick: the destruction must end, and nothing of the timer may run
    // afterwards.
    int ticks = 0;
    for (int round = 0; round < 20; ++round) {
        auto timer = std::make_unique<TThreadedTimer>(nullptr, &clock);
        timer->SetInterval(1);
        timer->SetOnTimer([&](QObject*) { ++ticks; });
        timer->SetEnabled(true);
        if (round % 2) runFor(1);
        timer.reset();
    }
    const int seen = ticks;
    runFor(20);
    EXPECT_EQ(ticks, seen);
}

}  // namespace
