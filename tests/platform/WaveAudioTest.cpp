// The wave-audio layer's time limit for calls into a sound system that may stop answering.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/WaveAudio.h"

namespace {

TEST(RunBounded, ACallInTimeIsWaitedFor) {
    auto stuck = std::make_shared<std::atomic<int>>(0);
    int result = 0;
    bool late = false;
    EXPECT_TRUE(RunBounded(
        5000, [&] { result = 42; }, [&] { late = true; }, stuck));
    EXPECT_EQ(result, 42);  // its effects are seen once it returns
    EXPECT_FALSE(late);
    EXPECT_EQ(*stuck, 0);
}

TEST(RunBounded, ACallThatHangsIsGivenUpAndFinishesOnItsOwn) {
    auto stuck = std::make_shared<std::atomic<int>>(0);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> lateRan = finished->get_future();
    auto order = std::make_shared<std::atomic<int>>(0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunBounded(
        50,
        [released, order] {
            released.wait();  // a sound server that does not answer
            order->store(1);
        },
        [finished, order] {
            EXPECT_EQ(order->load(), 1);  // after the call returned
            finished->set_value();
        },
        stuck));
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.045);
    EXPECT_LT(waited, 5.0);
    EXPECT_EQ(*stuck, 1);

    release->set_value();  // the server answers again
    ASSERT_EQ(lateRan.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    for (int i = 0; i < 1000 && *stuck != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(*stuck, 0);
}

}  // namespace
