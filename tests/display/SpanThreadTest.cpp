// The passband update from the input thread against the GUI thread's slider and tuning: only
// shared values change hands (ThreadSanitizer runs this), the GUI's hand-over is what the
// demodulator sees at the end, and the view learns of the input thread's update by its flag.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SpanFixture.h"

namespace {

TEST_F(SpanFixture, InputThreadUpdatesRaceOnlyOnSharedValues) {
    sdr.Mode = ModeUSB;
    int guiViewCalls = 0;
    span.View.PassbandChanged = [&] { ++guiViewCalls; };  // GUI thread only
    std::atomic<bool> stop{false};
    std::atomic<int> inputUpdates{0};

    // What the input thread does when the tuned offset changes: the ECSS-like drift of the
    // tuned frequency and the passband follow-up.
    std::thread input([&] {
        double tuned = 7100000.0;
        while (!stop.load()) {
            tuned += 1.0;
            sdr.TunedFreq = tuned;
            sw.UpdatePassbandDisplay();
            inputUpdates.fetch_add(1);
        }
    });

    for (int i = 0; i < 2000; ++i) {
        const double hz = 1000.0 + i % 1000;
        span.PassBandChange(PosOf(sdr.TunedFreq + 200.0), PosOf(sdr.TunedFreq + hz));
        (void)span.TakePassbandViewDirty();
        (void)span.LoHiDisplayText();
        (void)sw.PassbandRect.Get();
    }
    while (inputUpdates.load() == 0) std::this_thread::yield();
    stop = true;
    input.join();

    // The last slider move came from the GUI: its hand-over stands.
    span.ModeLoEdge[ModeUSB] = 300;
    span.ModeHiEdge[ModeUSB] = 2700;
    span.UpdatePassbandDisplay();
    EXPECT_EQ(sdr.PassLow, 300);
    EXPECT_EQ(sdr.PassHigh, 2700);
    sw.UpdatePassbandDisplay();
    EXPECT_EQ(sdr.PassLow, 300);
    EXPECT_EQ(sdr.PassHigh, 2700);
    EXPECT_TRUE(span.TakePassbandViewDirty());
    EXPECT_GE(guiViewCalls, 2000);
}

}  // namespace
