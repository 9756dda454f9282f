// The display thread itself: its timed wait, the frames it skips, a prompt stop, and a run
// beside an input thread and the window's handlers (ThreadSanitizer checks the sharing).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "display/ProcessFF1.h"

using tvipp::Cf32;
using Clock = std::chrono::steady_clock;

namespace {

struct Rig {
    TSDR sdr;
    TSWState sw{sdr};
    Relaxed<bool> running{true};
    Relaxed<float> avgSpecOffset{0.0f};
    Rig() {
        sw.PlotRect.Set(TRect{0, 0, 835, 351});
        sw.CreateWaterfallBitmap(835, 351);
    }
    TDisplayLinks Links() { return TDisplayLinks{sdr, sw, running, avgSpecOffset}; }
};

// Polls until done() holds; false after 20 s (a hung thread, not a slow machine).
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(DisplayThread, StopsAtOnceWhenSignalled) {
    Rig rig;
    rig.sw.WF1SpeedPosition = 0;  // 104 ms between frames
    TProcessFF1 ff1(rig.Links());
    const auto start = Clock::now();
    ff1.Stop();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(104));
    EXPECT_EQ(ff1.Wakes, 0);  // the wait ended on the event, never on its time-out
    EXPECT_EQ(ff1.Frames, 0);
    ff1.Stop();  // a second stop (and the destructor's) finds nothing to do
}

TEST(DisplayThread, SkipsFramesWhileStoppedOrWhileAPlayedFileIsHalted) {
    Rig rig;
    rig.sw.WF1SpeedPosition = 100;  // 4 ms
    rig.running = false;
    TProcessFF1 ff1(rig.Links());
    ASSERT_TRUE(WaitUntil([&] { return ff1.Wakes >= 5; }));
    EXPECT_EQ(ff1.Frames, 0);
    EXPECT_FALSE(rig.sw.NewFrame);

    rig.sw.InputFromFile = true;
    rig.sw.PlaybackHalted = true;
    rig.running = true;
    const int64_t wakes = ff1.Wakes;
    ASSERT_TRUE(WaitUntil([&] { return ff1.Wakes >= wakes + 5; }));
    EXPECT_EQ(ff1.Frames, 0);

    rig.sw.PlaybackHalted = false;  // playing again
    ASSERT_TRUE(WaitUntil([&] { return ff1.Frames >= 3; }));
    EXPECT_TRUE(rig.sw.NewFrame);
}

TEST(DisplayThread, TakesASpeedChangeOnTheNextWait) {
    Rig rig;
    rig.sw.WF1SpeedPosition = 100;
    TProcessFF1 ff1(rig.Links());
    EXPECT_EQ(ff1.PeriodMs, 4);
    ASSERT_TRUE(WaitUntil([&] { return ff1.Wakes >= 2; }));
    rig.sw.WF1SpeedPosition = 90;
    ASSERT_TRUE(WaitUntil([&] { return ff1.PeriodMs == 14; }));
}

// The thread at its fastest period beside an input thread that appends a tone at bin 0 block
// by block, while this thread plays the window: zoom changes under TraceLock, a waterfall
// re-creation under WaterfallLock, trace snapshots and the NewFrame handshake.
TEST(DisplayThread, RunsBesideTheInputThreadAndTheWindow) {
    Rig rig;
    rig.sw.WF1SpeedPosition = 100;
    rig.sw.PassbandRect.Set(TRect{410, 0, 424, 351});
    std::atomic<bool> feeding{true};
    std::thread input([&] {
        std::vector<Cf32> block(512, Cf32(0.5f, 0.0f));  // a tone at the dongle frequency
        while (feeding.load()) {
            {
                std::lock_guard<TCriticalSection> lock(rig.sw.SampleWindowLock);
                rig.sw.SampleWindow.Append(block.data(), 512);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    auto setZoom = [&](int n) {
        std::lock_guard<TCriticalSection> lock(rig.sw.TraceLock);
        rig.sw.ZoomFactor = n;
        rig.sw.FFTSize = 2048 * n;
        rig.sw.DbReference = 1024.0f * n;
        rig.sw.FirstBin = -1024;
    };
    std::vector<TPoint> trace, avgTrace;
    {
        TProcessFF1 ff1(rig.Links());
        for (int zoom : {1, 4, 16, 2}) {
            setZoom(zoom);
            rig.sw.CreateWaterfallBitmap(835, 200 + zoom);  // a resize
            const int64_t frames = ff1.Frames;
            ASSERT_TRUE(WaitUntil([&] { return ff1.Frames >= frames + 30; })) << zoom;
            rig.sw.NewFrame = false;  // the window's timer painted
            ASSERT_TRUE(WaitUntil([&] { return rig.sw.NewFrame.load(); }));
            ASSERT_EQ(rig.sw.CopyTraces(trace, avgTrace), 835);
            // The tone stands at the middle column, far above its neighbours' floor.
            int best = 0;
            for (int x = 1; x < 835; ++x)
                if (trace[x].Y < trace[best].Y) best = x;
            EXPECT_EQ(best, 417) << zoom;
            EXPECT_LT(trace[417].Y, rig.sw.LevelToY(-20.0)) << zoom;
        }
        EXPECT_EQ(ff1.CurrentFFTSize, 4096);
    }
    feeding = false;
    input.join();
    EXPECT_EQ(rig.sdr.PeakPixel, 417);
    EXPECT_NEAR(rig.sdr.PeakLevel, 160.0f - 4.66f, 0.05f);
    std::lock_guard<TCriticalSection> lock(rig.sw.WaterfallLock);
    EXPECT_EQ(rig.sw.WaterfallBitmap.Height(), 202);
    EXPECT_GT(rig.sw.WaterfallBitmap.Row(201)[417], rig.sw.WaterfallBitmap.Row(201)[100]);
}

}  // namespace
