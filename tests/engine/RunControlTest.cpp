// Start, Stop and the failure path; the StartStop button; the faults a run must survive: a
// device that goes away, a fatal error raised on the input thread, and a Stop that comes while
// the input thread sleeps.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "tests/engine/RunRig.h"

using namespace runrig;

namespace {

TSimWaveAudio::TOptions ManualClock() {
    TSimWaveAudio::TOptions clock;
    clock.Clock = TSimWaveAudio::TClock::Manual;
    return clock;
}

TSimWaveAudio::TOptions RealTimeClock() {
    TSimWaveAudio::TOptions clock = RigClock();
    clock.Speed = 1.0;
    return clock;
}

// Stop from another thread, so that a hang fails the test instead of blocking it; the wall
// time it took.
double TimedStop(Rig& rig) {
    const auto start = std::chrono::steady_clock::now();
    auto stopped = std::async(std::launch::async, [&] { rig.run.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "Stop hangs";
    stopped.wait();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(RunControl, StartCreatesTheRunAndStopTakesItDown) {
    RigOptions options;
    options.clock = ManualClock();  // no block arrives: the state Start leaves is seen as it is
    Rig rig(options);
    const int threadsBefore = ThreadCount();
    rig.sw.RestartChain = false;
    for (auto& pending : rig.sdr.InitPending) pending = false;

    ASSERT_TRUE(rig.run.Start());
    EXPECT_TRUE(rig.run.Running());
    EXPECT_EQ(rig.run.StartStopCaption, "Stop");
    EXPECT_EQ(rig.run.StartStopColour, 659047u);
    EXPECT_TRUE(rig.sw.RestartChain);
    for (const auto& pending : rig.sdr.InitPending) EXPECT_TRUE(pending);
    ASSERT_NE(rig.run.ProcessIn(), nullptr);
    ASSERT_NE(rig.run.ProcessFF1(), nullptr);
    ASSERT_NE(rig.run.DnSample(), nullptr);
    ASSERT_NE(rig.run.ResampleRing(), nullptr);
    EXPECT_EQ(rig.run.ResampleRing()->Capacity(), 32768);
    EXPECT_EQ(rig.run.DnSample()->Position, 11.0);  // a fresh resampler
    EXPECT_EQ(ThreadCount(), threadsBefore + 2);    // input and display threads
    EXPECT_TRUE(rig.run.ProcessPriorityHigh);
    EXPECT_EQ(rig.run.InputThreadPriority, TRunThreadPriority::Normal);
    EXPECT_EQ(rig.run.DisplayThreadPriority, TRunThreadPriority::Highest);
    const TSimInputStats in = rig.wave.InputStats(rig.dongle);
    EXPECT_TRUE(in.IsOpen);
    EXPECT_TRUE(in.Started);
    const TSimOutputStats out = rig.wave.OutputStats(rig.speakers);
    EXPECT_TRUE(out.IsOpen);
    EXPECT_TRUE(out.Paused);
    EXPECT_TRUE(rig.sound.InputOpen);
    EXPECT_TRUE(rig.sound.OutputOpen);
    EXPECT_EQ(rig.sdr.InPending, 0);

    rig.run.Stop();
    EXPECT_FALSE(rig.run.Running());
    EXPECT_EQ(rig.run.StartStopCaption, "Start");
    EXPECT_EQ(rig.run.StartStopColour, 692486u);
    EXPECT_EQ(rig.run.ProcessIn(), nullptr);
    EXPECT_EQ(rig.run.ProcessFF1(), nullptr);
    EXPECT_EQ(rig.run.DnSample(), nullptr);
    EXPECT_EQ(rig.run.ResampleRing(), nullptr);
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_FALSE(rig.run.ProcessPriorityHigh);
    EXPECT_EQ(rig.run.DisplayThreadPriority, TRunThreadPriority::Normal);
    EXPECT_FALSE(rig.wave.InputStats(rig.dongle).IsOpen);
    EXPECT_FALSE(rig.wave.OutputStats(rig.speakers).IsOpen);
    EXPECT_FALSE(rig.sound.InputOpen);
    EXPECT_FALSE(rig.sound.OutputOpen);
    EXPECT_TRUE(rig.sink.Fatals().empty());
}

TEST(RunControl, AClickWhileKeyBusyChangesNothing) {
    Rig rig;
    rig.main.KeyBusy = true;
    rig.run.StartStopClick();
    EXPECT_FALSE(rig.run.Running());
    EXPECT_EQ(rig.run.StartStopCaption, "Start");
    EXPECT_EQ(rig.wave.InputStats(rig.dongle).Opens, 0);
    EXPECT_EQ(rig.wave.OutputStats(rig.speakers).Opens, 0);

    rig.main.KeyBusy = false;
    rig.run.StartStopClick();
    ASSERT_TRUE(rig.run.Running());
    rig.main.KeyBusy = true;
    rig.run.StartStopClick();
    EXPECT_TRUE(rig.run.Running());
    EXPECT_EQ(rig.run.StartStopCaption, "Stop");
    EXPECT_TRUE(rig.wave.InputStats(rig.dongle).IsOpen);
    rig.main.KeyBusy = false;
    rig.run.StartStopClick();
    EXPECT_FALSE(rig.run.Running());
}

// The output refuses to open after the input has: the input is closed again, no thread is left,
// the caption stays "Start", and once the card is back a Start works.
TEST(RunControl, OutputFailingAfterTheInputOpenedLeavesNothingBehind) {
    Rig rig;
    const int threadsBefore = ThreadCount();
    rig.wave.SetOutputFaults(rig.speakers, TSimFaults{.Open = WaveError});
    EXPECT_FALSE(rig.run.Start());
    EXPECT_FALSE(rig.run.Running());
    EXPECT_EQ(rig.run.StartStopCaption, "Start");
    EXPECT_EQ(rig.run.StartStopColour, 692486u);
    EXPECT_EQ(rig.run.ProcessIn(), nullptr);
    EXPECT_EQ(rig.run.ProcessFF1(), nullptr);
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_FALSE(rig.run.ProcessPriorityHigh);
    const TSimInputStats in = rig.wave.InputStats(rig.dongle);
    EXPECT_EQ(in.Opens, 1);
    EXPECT_EQ(in.Closes, 1);
    EXPECT_FALSE(in.IsOpen);
    EXPECT_FALSE(rig.sound.InputOpen);
    EXPECT_EQ(rig.sink.Fatals(),
              std::vector<std::string>{"Unspecified error in SoundStartOut, error code 1"});
    EXPECT_EQ(rig.sink.DeviceErrors(),
              std::vector<std::string>{"Audio output error|" + WaveErrorText(WaveError)});

    rig.wave.SetOutputFaults(rig.speakers, TSimFaults{});
    ASSERT_TRUE(rig.run.Start());
    ASSERT_TRUE(rig.RunUntil(rig.wave.Now() + 2.0));
    EXPECT_GT(rig.wave.OutputStats(rig.speakers).BuffersPlayed, 60);
}

// Stop and at once Start: a new chain (new resampler, restarted prescaler accumulation and ratio
// control, a new demodulation FFT on its first block) with the receiver's settings as they were.
TEST(RunControl, StopThenStartGivesAFreshChainWithTheSettingsKept) {
    Rig rig;
    rig.sdr.Mode = ModeLSB;
    rig.sdr.TunedFreq = 145012345.0;
    rig.sdr.CWPitch = 700.0f;
    rig.sdr.Skew = 0.01f;
    rig.sdr.Qmult = 0.99f;
    rig.sdr.PassLow = 300;
    rig.sdr.PassHigh = 2700;
    ASSERT_TRUE(rig.run.Start());
    ASSERT_TRUE(rig.RunUntil(3.0));
    rig.run.Stop();
    // The decimator is the input thread's: read it while no run is going.
    const int32_t firstRun = rig.decimator.BlockCounter();
    EXPECT_GT(firstRun, 1000);
    ASSERT_TRUE(rig.run.Start());
    const double secondStart = rig.wave.Now();
    EXPECT_EQ(rig.run.RunNumber(), 2);
    // RestartChain is not read here: the input thread may already have taken it. That the chain
    // restarted shows in the block counter below, counted afresh from this Start.
    ASSERT_TRUE(rig.RunUntil(secondStart + 1.0));
    EXPECT_FALSE(rig.sw.RestartChain);
    EXPECT_GT(rig.run.ProcessIn()->Counts.BlocksProduced, 30);
    rig.run.Stop();
    // Counted again from the restart: one per block of the second run (375 a second).
    const double secondRun = rig.wave.Now() - secondStart;
    EXPECT_LT(rig.decimator.BlockCounter(), firstRun);
    EXPECT_NEAR(rig.decimator.BlockCounter(), secondRun * 375.0, 10.0);
    EXPECT_EQ(rig.decimator.Plan().D, 6);
    EXPECT_EQ(rig.sdr.Mode, ModeLSB);
    EXPECT_EQ(rig.sdr.TunedFreq, 145012345.0);
    EXPECT_EQ(rig.sdr.CWPitch, 700.0f);
    EXPECT_EQ(rig.sdr.Skew, 0.01f);
    EXPECT_EQ(rig.sdr.Qmult, 0.99f);
    EXPECT_EQ(rig.sdr.PassLow, 300);
    EXPECT_EQ(rig.sdr.PassHigh, 2700);
    EXPECT_EQ(rig.sdr.InDevice, rig.dongle);
    EXPECT_EQ(rig.sdr.OutDevice, rig.speakers);
    EXPECT_EQ(rig.wave.InputStats(rig.dongle).Opens, 2);
}

TEST(RunControl, ADeviceThatGoesAwayEndsTheRunWithAMessage) {
    struct Case {
        const char* name;
        bool input;  // the dongle goes, else the card
        bool fromFile;
    };
    for (const Case c : {Case{"dongle", true, false}, Case{"card", false, false},
                         Case{"card, file input", false, true}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.file.frames = 600 * 192000;
        rig.sw.InputFromFile = c.fromFile;
        rig.sw.PlaybackHalted = false;
        ASSERT_TRUE(rig.run.Start());
        ASSERT_TRUE(rig.RunUntil(2.0));
        if (c.input) {
            rig.wave.FailInput(rig.dongle);
        } else {
            rig.wave.FailOutput(rig.speakers);
        }
        ASSERT_TRUE(rig.owner.PumpUntil([&] { return !rig.run.Running(); }, 20000));
        EXPECT_EQ(rig.run.StartStopCaption, "Start");
        EXPECT_EQ(rig.sink.DeviceErrors(),
                  std::vector<std::string>{
                      std::string(c.input ? "Audio input error|" : "Audio output error|") +
                      WaveErrorText(WaveNoDriver)});
        EXPECT_TRUE(rig.sink.Fatals().empty());
        EXPECT_FALSE(rig.wave.OutputStats(rig.speakers).IsOpen);
        EXPECT_FALSE(rig.wave.InputStats(rig.dongle).IsOpen);
        // The devices can be opened again for a new run once they are back.
        EXPECT_TRUE(rig.run.Start());
    }
}

// A fatal error raised on the input thread (the dongle refuses a buffer back): the sink posts the
// rest of FatalError to the owner and returns, the thread goes back to its wait, and the owner's
// Stop (from FatalError, as the program does it) waits for a thread that is not waiting for it.
TEST(RunControl, AFatalErrorOnTheInputThreadDoesNotDeadlockStop) {
    RigOptions options;
    options.postFatalToOwner = true;
    Rig rig(options);
    rig.main.KeyBusy = true;  // FatalError clears it before it stops the receiver
    rig.wave.SetInputFaults(rig.dongle,
                            TSimFaults{.AddBuffer = WaveError, .AddBufferAfter = 64 + 300});
    ASSERT_TRUE(rig.run.Start());
    ASSERT_TRUE(rig.owner.PumpUntil([&] { return !rig.run.Running(); }, 60000));
    EXPECT_FALSE(rig.main.KeyBusy);
    const auto fatal = rig.sink.Fatals();
    ASSERT_GE(fatal.size(), 1u);
    EXPECT_EQ(fatal[0], "Errors when requeing input buffers...");
    EXPECT_EQ(rig.run.ProcessIn(), nullptr);
    EXPECT_FALSE(rig.wave.InputStats(rig.dongle).IsOpen);
}

// Stop while the input thread sleeps: in the file pacing (the card has stopped playing, so more
// than five buffers stay queued for ever), or in DrainOutput at the end of a short file on a
// card that plays nothing (a wait of a second at most). The clock runs at wall speed, so each
// nap is a real 50 or 64 ms: Stop must end the sleep, not wait it out.
TEST(RunControl, StopEndsTheSleepsOfTheInputThread) {
    {
        SCOPED_TRACE("file pacing");
        RigOptions options;
        options.clock = RealTimeClock();
        Rig rig(options);
        rig.file.frames = 600 * 192000;
        rig.sw.InputFromFile = true;
        rig.sw.PlaybackHalted = false;
        rig.wave.SetOutputStalled(rig.speakers, true);
        ASSERT_TRUE(rig.run.Start());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (rig.sdr.OutQueued < 6 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(rig.sdr.OutQueued, 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Without its own end the nap loop never ends: any time at all shows the fix.
        const double stopSeconds = TimedStop(rig);
        RecordProperty("pacing_stop_seconds", std::to_string(stopSeconds));
        EXPECT_LT(stopSeconds, 2.0);
    }
    {
        SCOPED_TRACE("draining");
        RigOptions options;
        options.clock = RealTimeClock();
        Rig rig(options);
        rig.file.frames = 3 * 4096;  // ends with three buffers queued: the card never started
        rig.sw.InputFromFile = true;
        rig.sw.PlaybackHalted = false;
        rig.wave.SetOutputStalled(rig.speakers, true);
        ASSERT_TRUE(rig.run.Start());
        // DrainOutput starts the card (it had fewer than six queued), which then plays nothing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (rig.wave.OutputStats(rig.speakers).Restarts < 1 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(rig.wave.OutputStats(rig.speakers).Restarts, 1);
        // Waited out, the drain would take its whole second.
        const double stopSeconds = TimedStop(rig);
        RecordProperty("drain_stop_seconds", std::to_string(stopSeconds));
        EXPECT_LT(stopSeconds, 0.6);
        EXPECT_TRUE(rig.sw.PlaybackHalted);  // the file had ended: halted and rewound all the same
        EXPECT_EQ(rig.file.Rewinds(), 1);
    }
}

// The end of a file shorter than six output buffers: DrainOutput starts the card, which had not
// started, so the queue plays out instead of waiting for ever; then playback halts.
TEST(RunControl, TheEndOfAShortFilePlaysItsQueueOut) {
    Rig rig;
    rig.file.frames = 4 * 4096;
    rig.sw.InputFromFile = true;
    rig.sw.PlaybackHalted = false;
    ASSERT_TRUE(rig.run.Start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!rig.sw.PlaybackHalted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(rig.sw.PlaybackHalted);
    EXPECT_EQ(rig.sdr.OutQueued, 0);
    const TSimOutputStats out = rig.wave.OutputStats(rig.speakers);
    EXPECT_EQ(out.Restarts, 1);
    EXPECT_TRUE(out.Paused);
    const TProcessIn& in = *rig.run.ProcessIn();
    EXPECT_EQ(out.BuffersPlayed, in.Counts.BlocksProduced + in.Counts.BlocksRepeated);
    EXPECT_LT(out.BuffersPlayed, 6);
    EXPECT_GT(out.BuffersPlayed, 2);
    EXPECT_EQ(rig.file.Rewinds(), 1);
    // Playing it again (as the transport's Start does) starts from its first frame.
    EXPECT_TRUE(rig.sw.RestartChain);
}

// Start and PrepareOffline prepare one chain: a live run on a file and the chain driven offline on
// the same blocks (the all-zero first block of a start, then the file's) produce the same audio,
// bit for bit, with the ratio held at nominal.
TEST(RunControl, ALiveRunOnAFileAndTheOfflineChainProduceTheSameAudio) {
    struct Capture : TAudioTap {
        std::mutex m;
        std::vector<int32_t> left;
        void Produced(int32_t* l, int32_t*, int n) override {
            std::lock_guard<std::mutex> lock(m);
            left.insert(left.end(), l, l + n);
        }
    };
    constexpr int64_t Frames = 80 * 512;
    Rig live;
    Capture played;
    live.run.Links.Tap = &played;
    live.main.RateLock = true;
    live.file.frames = Frames;
    live.sw.InputFromFile = true;
    live.sw.PlaybackHalted = false;
    ASSERT_TRUE(live.run.Start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!live.sw.PlaybackHalted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(live.sw.PlaybackHalted);
    live.run.Stop();

    TReceiver offline;
    offline.PLLfreq = live.pll.load();
    offline.SDR.TunedFreq = live.sdr.TunedFreq.load();
    offline.Main.VolumeLevel = live.main.VolumeLevel.load();
    offline.Main.RateLock = true;
    ASSERT_TRUE(offline.PrepareOffline());
    GeneratedFile file;
    file.frames = Frames;
    std::vector<int32_t> i(512, 0), q(512, 0), l(512), r(512), want;
    for (bool first = true;; first = false) {
        if (!first && file.ReadBlock(i.data(), q.data(), 512) < 512) break;
        if (offline.ProcessBlock(i.data(), q.data(), l.data(), r.data()))
            want.insert(want.end(), l.begin(), l.end());
    }
    offline.EndOffline();
    EXPECT_EQ(want.size(), 9u * 512);
    std::lock_guard<std::mutex> lock(played.m);
    EXPECT_EQ(played.left, want);
}

}  // namespace
