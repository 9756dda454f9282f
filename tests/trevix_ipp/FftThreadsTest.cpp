// Plans created and released on several threads at once, as the input and display threads do
// at a restart. FFTW's planner is global and unguarded: without the library's planner lock this
// corrupts its tables and crashes or yields wrong transforms.
#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <thread>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace {

TEST(FftPlanThreads, ConcurrentCreateReleaseAndExecute) {
    constexpr int Threads = 4;
    constexpr int Rounds = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t, &failures] {
            std::vector<tvipp::Cf32> data;
            for (int round = 0; round < Rounds; ++round) {
                const int order = tvipp::FftPlan::MinOrder + (t + round) % 3;
                tvipp::FftPlan plan;
                if (!plan.Create(order, tvipp::FftPlan::Hint::Fast)) {
                    ++failures;
                    continue;
                }
                // A constant transforms to N at bin 0 and nothing elsewhere.
                data.assign(plan.Size(), tvipp::Cf32{1.0f, 0.0f});
                plan.Forward(data.data(), data.data());
                if (std::abs(data[0] - tvipp::Cf32(static_cast<float>(plan.Size()), 0.0f)) >
                        1e-2f ||
                    std::abs(data[1]) > 1e-3f)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Each thread's count holds the plans made on it, whatever other threads plan meanwhile.
TEST(FftPlanThreads, PlansAreCountedOnTheThreadThatMakesThem) {
    const long before = tvipp::PlansMadeOnThisThread();
    long other = -1, otherStart = -1;
    std::thread planner([&] {
        otherStart = tvipp::PlansMadeOnThisThread();
        tvipp::FftPlan a;
        tvipp::RealFftPlan b;
        a.Create(11, tvipp::FftPlan::Hint::Fast);
        b.Create(10);
        other = tvipp::PlansMadeOnThisThread();
    });
    planner.join();
    EXPECT_EQ(otherStart, 0);
    EXPECT_EQ(other, 9);  // eight of the complex transform, one of the real one
    EXPECT_EQ(tvipp::PlansMadeOnThisThread(), before);
    tvipp::FastFirF32 filter;
    const double taps[4] = {1, 2, 3, 4};
    ASSERT_TRUE(filter.Init(taps, 4, 64));
    EXPECT_EQ(tvipp::PlansMadeOnThisThread(), before + 2);
    ASSERT_TRUE(filter.Init(taps, 3, 64));  // the same sizes: new taps only
    EXPECT_EQ(tvipp::PlansMadeOnThisThread(), before + 2);
}

}  // namespace
