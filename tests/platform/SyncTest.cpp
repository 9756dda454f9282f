// Auto-reset events across threads: who gets a signal, which event a multiple wait reports,
// time-outs, and that a waiter leaves no trace in the events once its wait is over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Sync.h"

namespace {
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

TEST(Events, ASignalBeforeTheWaitIsTakenOnceAndAResetDropsIt) {
    TEvent e;
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));  // auto-reset
    e.Set();
    e.Reset();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.Wait(30));
    EXPECT_GE(Seconds(t0), 0.029);
}

TEST(Events, WaitForAnyReportsTheEventSetFromAnotherThread) {
    TEvent a, b, c;
    for (int round = 0; round < 50; ++round) {
        TEvent* target = round % 3 == 0 ? &a : round % 3 == 1 ? &b : &c;
        std::thread setter([target] {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            target->Set();
        });
        const int got = TEvent::WaitForAny({&a, &b, &c}, 5000);
        setter.join();
        ASSERT_EQ(got, round % 3) << round;
        // Nothing is left signalled, and the list may name an event twice.
        ASSERT_EQ(TEvent::WaitForAny({&a, &b, &c, &a}, 0), TEvent::TimedOut);
    }
}

// Signals on other events wake nobody for good: the waiter on `quiet` times out while `busy` is
// set hundreds of times, and each of two waiters on one event gets exactly one of two signals.
TEST(Events, OnlyTheSignalledEventsWaitersTakeIt) {
    TEvent quiet, busy, shared;
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        while (!stop) {
            busy.Set();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(quiet.Wait(100));
    EXPECT_GE(Seconds(t0), 0.099);
    stop = true;
    noise.join();

    std::atomic<int> taken{0};
    auto waiter = [&] { taken += shared.Wait(5000) ? 1 : 0; };
    std::thread w1(waiter), w2(waiter);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shared.Set();
    while (taken < 1) std::this_thread::yield();
    shared.Set();
    w1.join();
    w2.join();
    EXPECT_EQ(taken, 2);
    EXPECT_FALSE(shared.Wait(0));
}
