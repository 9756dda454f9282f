// Live runs on simulated devices: continuity of the audio, the start (a card that begins to play
// late, input held up before it plays), the ratio control against output cards that run fast or
// slow, overruns, a stalled output and file playback paced by the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "tests/engine/RunRig.h"

using namespace runrig;

namespace {

constexpr double Nominal = 1.3333333730697632;  // 8 / 6 as the control keeps it (a float)

// The played blocks are numbered 1, 2, 3, ...: the first is written three times (the queue is
// topped up while at most two are queued), every later one exactly once.
void ExpectContinuous(const std::vector<int32_t>& numbers, int firstRepeats) {
    ASSERT_GE(numbers.size(), static_cast<size_t>(firstRepeats + 1));
    for (int k = 0; k < firstRepeats; ++k) ASSERT_EQ(numbers[k], 1) << k;
    for (size_t k = firstRepeats; k < numbers.size(); ++k) {
        ASSERT_EQ(numbers[k], static_cast<int32_t>(k - firstRepeats + 2) % 32000) << "block " << k;
    }
}

// The ratio at which the audio is made as fast as a card ppm fast plays it: 32000 samples/s
// out of the prescaler, 24000 (1 + ppm) consumed.
double MatchingRatio(double ppm) { return (32000.0 / 24000.0) / (1.0 + ppm * 1e-6); }

struct Span {
    int32_t minFill = 1 << 30, maxFill = -(1 << 30);
    double maxError = 0.0;  // |ratio - matching| / matching
    // The same for the control's estimate of the card's rate: the ratio without its
    // proportional correction of the fill, nominal + 0.0000001 x integral.
    double maxRateError = 0.0;
    double meanError = 0.0;
    int count = 0;
};

Span Measure(NumberingTap& tap, double from, double to, double matching) {
    std::lock_guard<std::mutex> lock(tap.m);
    Span s;
    double sum = 0.0;
    for (size_t k = 0; k < tap.times.size(); ++k) {
        if (tap.times[k] < from || tap.times[k] >= to) continue;
        s.minFill = std::min(s.minFill, tap.fills[k]);
        s.maxFill = std::max(s.maxFill, tap.fills[k]);
        const double e = (tap.ratios[k] - matching) / matching;
        s.maxError = std::max(s.maxError, std::abs(e));
        const double estimate = Nominal + 0.0000001 * tap.integrals[k];
        s.maxRateError = std::max(s.maxRateError, std::abs(estimate - matching) / matching);
        sum += e;
        ++s.count;
    }
    s.meanError = s.count > 0 ? sum / s.count : 0.0;
    return s;
}

TEST(LiveRun, TwentySecondsPlayWithoutGapOrRepeat) {
    Rig rig;
    ASSERT_TRUE(rig.run.Start());
    EXPECT_TRUE(rig.wave.InputStats(rig.dongle).Started);
    ASSERT_TRUE(rig.RunUntil(20.0));
    rig.run.Stop();

    const auto numbers = PlayedNumbers(rig.wave.Played(rig.speakers));
    // 20 s of audio is 937.5 blocks; all but the queue that Stop discards have played.
    EXPECT_GT(numbers.size(), 920u);
    ExpectContinuous(numbers, 3);
    EXPECT_TRUE(rig.wave.Gaps(rig.speakers).empty());
    EXPECT_TRUE(rig.sink.Fatals().empty());
    EXPECT_EQ(rig.wave.InputStats(rig.dongle).FramesLost, 0);
    EXPECT_EQ(rig.wave.OutputStats(rig.speakers).Restarts, 1);
    EXPECT_EQ(rig.wave.OutputStats(rig.speakers).Closes, 1);
    EXPECT_EQ(rig.wave.InputStats(rig.dongle).Closes, 1);
}

// A card that begins to play a second after it has been started, as a sound server may: until
// it has handed a buffer back the queue is held at seven (input is dropped) and the control takes
// nothing in, so it starts playing from seven, and from then on nothing is repeated or dropped.
// Left alone the queue would fill to 16 in 0.2 s, the integral would take in 9 per block, and
// the queue would swing for minutes (down to 3 and less, with repeats, at about 85 s).
TEST(LiveRun, CardThatStartsLatePlaysFromSevenBuffers) {
    Rig rig;
    rig.wave.SetOutputStalled(rig.speakers, true);
    ASSERT_TRUE(rig.run.Start());
    ASSERT_TRUE(rig.RunUntil(1.0));
    TProcessIn& in = *rig.run.ProcessIn();
    EXPECT_EQ(rig.sdr.OutQueued, 7);
    EXPECT_GT(in.Counts.BlocksDropped, 250);  // most of the second's 375 input blocks
    EXPECT_EQ(rig.decimator.Integral(), 0.0f);
    rig.wave.SetOutputStalled(rig.speakers, false);
    ASSERT_TRUE(rig.RunUntil(3.0));
    const int64_t repeated = in.Counts.BlocksRepeated, dropped = in.Counts.BlocksDropped;
    ASSERT_TRUE(rig.RunUntil(60.0));
    EXPECT_EQ(in.Counts.BlocksRepeated, repeated);
    EXPECT_EQ(in.Counts.BlocksDropped, dropped);
    const Span late = Measure(rig.tap, 3.0, 1e9, Nominal);
    EXPECT_GE(late.minFill, 6);
    EXPECT_LE(late.maxFill, 8);
    rig.run.Stop();
    ExpectContinuous(PlayedNumbers(rig.wave.Played(rig.speakers)), 3);
    EXPECT_TRUE(rig.wave.Gaps(rig.speakers).empty());
}

// Input that piled up before the card plays (here the first block is held up, as the chain's
// first plans can hold it on a busy machine) is stale: all but the last eight filled buffers are
// dropped, so the card begins with the newest audio and the queue does not start with the
// backlog on top of the six buffers that start it.
TEST(LiveRun, BacklogBeforeTheCardPlaysIsDropped) {
    Rig rig;
    ASSERT_TRUE(rig.run.Start());
    {
        // 110 ms of input (41 buffers) while the thread waits for the lock, on a clock that
        // moves only here.
        std::lock_guard<TCriticalSection> hold(rig.sw.SampleWindowLock);
        rig.wave.SetClock(TSimWaveAudio::TClock::Manual);
        rig.wave.Advance(110);
        rig.wave.SetClock(TSimWaveAudio::TClock::LockStep);
    }
    ASSERT_TRUE(rig.RunUntil(10.0));
    TProcessIn& in = *rig.run.ProcessIn();
    EXPECT_EQ(in.Counts.Overruns, 0);
    // Of the 41, at most the one held up, one before it and the last eight were processed.
    EXPECT_GE(in.Counts.BlocksDropped, 41 - 10);
    EXPECT_LE(in.Counts.BlocksDropped, 41);
    const Span late = Measure(rig.tap, 0.0, 1e9, Nominal);
    EXPECT_LE(late.maxFill, 7);
    rig.run.Stop();
    ExpectContinuous(PlayedNumbers(rig.wave.Played(rig.speakers)), 3);
}

// The card's clock off by 500 ppm either way (one case each, so that they run side by side): after
// 10 s the queue stays between 6 and 8 buffers, nothing is repeated or dropped, and once the loop
// has been through one period the control's estimate of the card's rate (the ratio without its
// proportional correction of the fill, nominal + 0.0000001 x integral) is within 0.05 % of the
// ratio that matches the card (0.032 % at most in 24 runs).
//
// The loop is slow and lightly damped: 375 corrections a second of 0.0000001 x the summed error
// against a queue drained at 46.875 buffers a second give a period of 173 s and a damping of
// 0.1, so the integral overshoots the card's offset by about 70 % half a period after the start,
// at 87 s. The fill being whole buffers, the integral then stays where the overshoot left it
// until the fill has drifted a whole buffer, which at that error takes up to 40 s; and the ratio
// itself is moved 0.015 % further, on purpose, whenever the fill is a buffer off 7. A window of
// the whole ratio from 90 s (0.051 to 0.062 % there) failed about one run in four, one of the
// estimate from 90 s once in forty (0.0504 %).
class LiveDrift : public testing::TestWithParam<double> {};

TEST_P(LiveDrift, Of500PpmIsFollowed) {
    const double ppm = GetParam();
    RigOptions options;
    options.outputPpm = ppm;
    Rig rig(options);
    ASSERT_TRUE(rig.run.Start());
    ASSERT_TRUE(rig.RunUntil(210.0));
    rig.run.Stop();

    const Span late = Measure(rig.tap, 10.0, 1e9, MatchingRatio(ppm));
    EXPECT_GT(late.count, 9000);
    EXPECT_GE(late.minFill, 6);
    EXPECT_LE(late.maxFill, 8);
    const Span settled = Measure(rig.tap, 180.0, 1e9, MatchingRatio(ppm));
    EXPECT_LT(settled.maxRateError, 5e-4);
    RecordProperty("rate_error", std::to_string(settled.maxRateError));
    RecordProperty("ratio_error", std::to_string(settled.maxError));

    EXPECT_EQ(rig.run.ProcessIn(), nullptr);
    ExpectContinuous(PlayedNumbers(rig.wave.Played(rig.speakers)), 3);
    EXPECT_TRUE(rig.wave.Gaps(rig.speakers).empty());
}

INSTANTIATE_TEST_SUITE_P(FastAndSlow, LiveDrift, testing::Values(500.0, -500.0));

class LiveBigDrift : public testing::TestWithParam<double> {};

// 0.5 % is beyond what the proportional term can follow: the queue moves until the slow integral
// catches up, and the ratio swings around the matching one with a period of about three minutes,
// each swing smaller than the last, never touching the +-3 % bounds. The control law (a model of
// it run over these 300 s, both directions) gives: at most 0.5 % off at the start, within 0.39 %
// from 60 s, within 0.23 % from 150 s and within 0.18 % from 240 s on, the queue never below 3
// nor above 13 buffers after the start.
TEST_P(LiveBigDrift, OfHalfAPercentConverges) {
    const double ppm = GetParam();
    RigOptions options;
    options.outputPpm = ppm;
    Rig rig(options);
    ASSERT_TRUE(rig.run.Start());
    ASSERT_TRUE(rig.RunUntil(300.0));
    rig.run.Stop();

    const double matching = MatchingRatio(ppm);
    const Span all = Measure(rig.tap, 0.0, 1e9, matching);
    // 0.5 % at the start, a little more while the queue first settles: 0.00515 was seen under the
    // sanitizers, whose slower threads let the queue wander further before the ratio follows.
    EXPECT_LE(all.maxError, 0.0055);
    {
        std::lock_guard<std::mutex> lock(rig.tap.m);
        for (double r : rig.tap.ratios) {
            ASSERT_GT(r, 0.97 * Nominal + 1e-6);
            ASSERT_LT(r, 1.03 * Nominal - 1e-6);
        }
    }
    const Span swing1 = Measure(rig.tap, 60.0, 150.0, matching);
    const Span swing2 = Measure(rig.tap, 150.0, 240.0, matching);
    const Span last = Measure(rig.tap, 240.0, 300.0, matching);
    RecordProperty("swing_errors", std::to_string(swing1.maxError) + " " +
                                       std::to_string(swing2.maxError) + " " +
                                       std::to_string(last.maxError));
    EXPECT_LT(swing1.maxError, 0.0042);
    EXPECT_LT(swing2.maxError, 0.0025);
    EXPECT_LT(last.maxError, 0.0020);
    EXPECT_LT(swing2.maxError, swing1.maxError);
    EXPECT_LT(last.maxError, swing2.maxError);
    const Span afterStart = Measure(rig.tap, 5.0, 1e9, matching);
    EXPECT_GE(afterStart.minFill, 3);
    EXPECT_LE(afterStart.maxFill, 13);
    EXPECT_TRUE(rig.wave.Gaps(rig.speakers).empty());
}

INSTANTIATE_TEST_SUITE_P(FastAndSlow, LiveBigDrift, testing::Values(5000.0, -5000.0));

// With RateLock the ratio stays nominal whatever the queue does: against a card 0.5 % fast the
// queue runs down until blocks have to be written twice.
TEST(LiveRun, RateLockHoldsTheNominalRatio) {
    RigOptions options;
    options.outputPpm = 5000.0;
    Rig rig(options);
    rig.main.RateLock = true;
    ASSERT_TRUE(rig.run.Start());
    ASSERT_TRUE(rig.RunUntil(40.0));
    rig.run.Stop();
    {
        std::lock_guard<std::mutex> lock(rig.tap.m);
        ASSERT_GT(rig.tap.ratios.size(), 1500u);
        for (double r : rig.tap.ratios) ASSERT_EQ(r, Nominal);
    }
    // 120 samples/s short: a buffer every 4.3 s, so the queue has run low and been topped up.
    const Span late = Measure(rig.tap, 30.0, 1e9, Nominal);
    EXPECT_LE(late.minFill, 3);
    // The lock held the ratio, so the control took nothing in meanwhile: it goes on from the
    // nominal ratio and the proportional term alone (the fill at 3 or 4: 0.0008 or 0.0006 below).
    EXPECT_EQ(rig.decimator.Integral(), 0.0f);
}

// The input thread held up (here: the display copy cannot get its lock) while the card keeps
// delivering: at 62 filled buffers the thread closes and reopens both devices and goes on.
TEST(LiveRun, InputOverrunRecoversByReopening) {
    Rig rig;
    ASSERT_TRUE(rig.run.Start());
    ASSERT_TRUE(rig.RunUntil(2.0));
    {
        std::lock_guard<TCriticalSection> hold(rig.sw.SampleWindowLock);
        rig.wave.SetClock(TSimWaveAudio::TClock::FreeRun);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (rig.sdr.InPending < 62 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(rig.sdr.InPending, 62);
        rig.wave.SetClock(TSimWaveAudio::TClock::LockStep);
    }
    const double resumed = rig.wave.Now();
    ASSERT_TRUE(rig.RunUntil(resumed + 5.0));
    // One overrun from the hold. On a slow machine (two cores, under the sanitizers, beside a
    // build) the backlog after the hold can overrun once or twice more before the thread has
    // caught up; each overrun must still reopen both devices once.
    const int64_t overruns = rig.run.ProcessIn()->Counts.Overruns;
    EXPECT_GE(overruns, 1);
    EXPECT_LE(overruns, 3);
    EXPECT_EQ(rig.wave.InputStats(rig.dongle).Opens, overruns + 1);
    EXPECT_EQ(rig.wave.OutputStats(rig.speakers).Opens, overruns + 1);
    EXPECT_TRUE(rig.wave.InputStats(rig.dongle).Started);
    // Audio flows again from the reopened devices: the second open has played for seconds.
    EXPECT_GT(rig.wave.OutputStats(rig.speakers).FirstPlayNs,
              static_cast<int64_t>(resumed * 1e9) - 1);
    const int64_t produced = rig.run.ProcessIn()->Counts.BlocksProduced;
    ASSERT_TRUE(rig.RunUntil(rig.wave.Now() + 2.0));
    EXPECT_GT(rig.run.ProcessIn()->Counts.BlocksProduced, produced + 80);
    EXPECT_TRUE(rig.sink.Fatals().empty());
}

// A card that stops playing: the queue fills to 16 and from then on the input blocks are taken
// and dropped unprocessed (the backlog rule acts long before the queue could overflow), so the
// input keeps running and nothing piles up. When the card plays again the receiver goes on with
// the next block: nothing produced was lost or repeated, and the queue, still near 16, comes
// down only as fast as the ratio control makes it (a few buffers a minute).
TEST(LiveRun, StalledOutputHoldsTheQueueAt16) {
    Rig rig;
    ASSERT_TRUE(rig.run.Start());
    ASSERT_TRUE(rig.RunUntil(3.0));
    rig.wave.SetOutputStalled(rig.speakers, true);
    ASSERT_TRUE(rig.RunUntil(8.0));
    EXPECT_EQ(rig.sdr.OutQueued, 16);
    TProcessIn& in = *rig.run.ProcessIn();
    const int64_t dropped = in.Counts.BlocksDropped;
    EXPECT_GT(dropped, 1700);  // nearly all of 5 s of input
    EXPECT_TRUE(rig.wave.InputStats(rig.dongle).Started);
    EXPECT_EQ(rig.wave.InputStats(rig.dongle).FramesLost, 0);
    EXPECT_EQ(in.Counts.Overruns, 0);
    rig.wave.SetOutputStalled(rig.speakers, false);
    ASSERT_TRUE(rig.RunUntil(20.0));
    EXPECT_LT(in.Counts.BlocksDropped, dropped + 20);
    const Span late = Measure(rig.tap, 10.0, 1e9, Nominal);
    EXPECT_GE(late.minFill, 13);
    EXPECT_LE(late.maxFill, 16);
    rig.run.Stop();
    ExpectContinuous(PlayedNumbers(rig.wave.Played(rig.speakers)), 3);
    EXPECT_TRUE(rig.wave.Gaps(rig.speakers).empty());
}

// File input: no input device opens, the file is read one block whenever at most five buffers
// are queued, so 10 s of recording take 10 s of the card's time; the end plays the queue out,
// pauses the card, halts and rewinds.
TEST(LiveRun, FilePlaysPacedByTheOutput) {
    Rig rig;
    rig.file.frames = 10 * 192000;
    rig.sw.InputFromFile = true;
    rig.sw.PlaybackHalted = false;
    ASSERT_TRUE(rig.run.Start());
    EXPECT_EQ(rig.wave.InputStats(rig.dongle).Opens, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!rig.sw.PlaybackHalted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(rig.sw.PlaybackHalted);
    const double end = rig.wave.Now();
    EXPECT_GT(end, 10.0);
    EXPECT_LT(end, 10.5);
    EXPECT_EQ(rig.file.Rewinds(), 1);
    EXPECT_TRUE(rig.wave.OutputStats(rig.speakers).Paused);
    EXPECT_TRUE(rig.sw.RestartChain);
    EXPECT_EQ(rig.sdr.OutQueued, 0);
    // 10 s of input, 468 whole audio blocks (the chain's first needs 12 input blocks), all
    // played in order without a gap: the queue never ran dry while the file lasted.
    const auto numbers = PlayedNumbers(rig.wave.Played(rig.speakers));
    const TProcessIn& in = *rig.run.ProcessIn();
    EXPECT_EQ(in.Counts.BlocksIn, 3751);  // the all-zero first block and 3750 of the file
    EXPECT_EQ(numbers.size(),
              static_cast<size_t>(in.Counts.BlocksProduced + in.Counts.BlocksRepeated));
    ExpectContinuous(numbers, 3);
    const auto gaps = rig.wave.Gaps(rig.speakers);
    ASSERT_LE(gaps.size(), 1u);  // the last nap of the drain
    if (!gaps.empty()) {
        EXPECT_EQ(gaps[0].AtFrame, static_cast<int64_t>(numbers.size()) * 512);
    }
    rig.run.Stop();
    EXPECT_EQ(rig.wave.InputStats(rig.dongle).Opens, 0);
}

}  // namespace
