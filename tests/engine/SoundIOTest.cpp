// The sound layer of the receiver on simulated devices with a hand-driven clock: device search,
// the formats, every open message and result, the buffers, the input and output queues with
// their counters, DrainOutput, and the wave-audio layer's own parts (format check, upsampler).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "tests/engine/RunRig.h"

using namespace runrig;

namespace {

// Runs the sound layer against simulated cards and checks each result as a number or a message. A
// test registers devices on the simulator, puts their numbers into the shared receiver state by a
// search or by hand, opens a direction and then queues or takes buffers. With the manual clock
// made here virtual time moves only through Advance, so the count of filled or played buffers
// follows from the milliseconds given. The recorder collects the messages, and a fresh rig per
// case keeps those of one case out of the next.
TSimWaveAudio::TOptions Manual() {
    TSimWaveAudio::TOptions o;
    o.Clock = TSimWaveAudio::TClock::Manual;
    return o;
}

// The sound layer alone, with no receiver and no input thread around it. The order of the members
// matters: C++ initialises them as declared, and sound is handed wave, sdr and sw, so these three
// must stand before it. They are also destroyed after it.
struct SoundRig {
    explicit SoundRig(const TSimWaveAudio::TOptions& clock = Manual()) : wave(clock) {}
    TSimWaveAudio wave;
    TSDR sdr;
    TSWState sw{sdr};
    TSoundIO sound{TSoundLinks{wave, sdr, sw}};
    Recorder sink;
    // Queues `count` output buffers whose samples hold `value`.
    void QueueOutput(int count, int16_t value = 100) {
        for (int k = 0; k < count; ++k) {
            int index = -1;
            int16_t* buffer = sound.TakeOutputBuffer(index);
            // A failed ASSERT leaves only this helper, not the calling test, which then goes on
            // with fewer buffers queued than it asked for.
            ASSERT_NE(buffer, nullptr);
            // One buffer is 512 stereo frames: 1024 samples of 16 bits, or 2048 bytes.
            std::fill(buffer, buffer + 1024, value);
            ASSERT_TRUE(sound.QueueOutput(index));
        }
    }
};

TEST(SoundFormat, BothDirectionsUseTheExtensibleSixteenBitFormat) {
    struct Case {
        uint32_t rate;
        uint32_t bytesPerSecond;
    };
    // The byte rate is frames per second times the 4 bytes of a frame (two channels of 16 bits):
    // 192000 x 4 = 768000 and 24000 x 4 = 96000.
    for (const Case c : {Case{192000, 768000}, Case{24000, 96000}}) {
        const TWaveFormat f = MakeSoundFormat(c.rate, 2);
        EXPECT_EQ(f.FormatTag, 0xFFFE);
        EXPECT_EQ(f.Channels, 2);
        EXPECT_EQ(f.SamplesPerSec, c.rate);
        EXPECT_EQ(f.BitsPerSample, 16);
        EXPECT_EQ(f.BlockAlign, 4);
        EXPECT_EQ(f.AvgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(f.ExtraSize, 40);
        EXPECT_EQ(f.ValidBitsPerSample, 16);
        EXPECT_EQ(f.ChannelMask, 3u);
        EXPECT_EQ(f.SubFormat, (TWaveGuid{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}));
        EXPECT_EQ(CheckWaveFormat(f), WaveOk);
    }
    // Up to six channels, n channels set the lowest n bits, so 4 channels give 15. Eight channels
    // give the same 63 as six.
    const std::pair<int, uint32_t> masks[] = {{1, 1},  {2, 3},  {3, 7}, {4, 15},
                                              {5, 31}, {6, 63}, {8, 63}};
    for (const auto& [channels, mask] : masks)
        EXPECT_EQ(ChannelMaskFor(channels), mask) << channels;
}

TEST(SoundFormat, TheLayerRefusesWhatItCannotCarry) {
    struct Case {
        const char* name;
        // Breaks a valid format in one respect. The lambdas capture nothing, which is what lets
        // them convert to a plain function pointer.
        void (*spoil)(TWaveFormat&);
    };
    const Case cases[] = {
        {"plain PCM tag", [](TWaveFormat& f) { f.FormatTag = 1; }},
        {"float sub-format", [](TWaveFormat& f) { f.SubFormat[0] = 3; }},
        {"one channel",
         [](TWaveFormat& f) {
             f.Channels = 1;
             // Alignment and byte rate follow the channel count down (2 bytes per frame, 48000
             // bytes per second), so these two fields still agree with one channel and are not
             // what gets the format refused.
             f.BlockAlign = 2;
             f.AvgBytesPerSec /= 2;
         }},
        {"24 bits", [](TWaveFormat& f) { f.BitsPerSample = 24; }},
        {"12 valid bits", [](TWaveFormat& f) { f.ValidBitsPerSample = 12; }},
        {"block alignment", [](TWaveFormat& f) { f.BlockAlign = 8; }},
        {"byte rate", [](TWaveFormat& f) { f.AvgBytesPerSec += 4; }},
        {"extra size 0", [](TWaveFormat& f) { f.ExtraSize = 0; }},
        {"three speakers", [](TWaveFormat& f) { f.ChannelMask = 7; }},
        {"rate 0",
         [](TWaveFormat& f) {
             f.SamplesPerSec = 0;
             // 0 frames x 4 bytes is 0, so the byte rate agrees with the rate and the case tests
             // the zero rate itself, not a mismatch of the two.
             f.AvgBytesPerSec = 0;
         }},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one case's damage does not carry over into the next.
        TWaveFormat f = MakeSoundFormat(24000, 2);
        c.spoil(f);
        EXPECT_EQ(CheckWaveFormat(f), WaveBadFormat) << c.name;
    }
    TWaveFormat shortExtra = MakeSoundFormat(24000, 2);
    shortExtra.ExtraSize = 22;  // what the structure strictly needs is also taken
    EXPECT_EQ(CheckWaveFormat(shortExtra), WaveOk);
}

TEST(FindSoundDevices, FindsTheDongleAndTheConfiguredCard) {
    struct Case {
        const char* name;
        std::vector<std::string> inputs, outputs;
        std::string outCardName;
        bool playbackOnly;
        bool result;
        int inDevice;  // -2: left as it was
        // Compared only when the search succeeds; in the rows that fail, the -1 is not checked.
        int outDevice;
        bool cardWindow;
        bool fatal;
    };
    const std::string dongle = DongleName;
    // The rows separate three outcomes. An empty list that the search needs makes it fail without
    // a message, inputs without the dongle make it fail with a fatal one, and a missing output
    // card is no failure: the result is true, OutDevice becomes -1 and the card window is asked
    // for.
    const Case cases[] = {
        {"dongle second, card by name",
         {"Webcam mic", dongle},
         {"HDMI", "Speakers"},
         "Speak",
         false,
         true,
         1,
         1,
         false,
         false},
        {"two cards match: the higher number",
         {dongle},
         {"USB Audio A", "HDMI", "USB Audio B"},
         "USB Audio",
         false,
         true,
         0,
         2,
         false,
         false},
        {"no card configured", {dongle}, {"HDMI", "Speakers"}, "", false, true, 0, -1, true, false},
        {"configured card absent", {dongle}, {"HDMI"}, "Speakers", false, true, 0, -1, true, false},
        {"no dongle", {"Webcam mic"}, {"Speakers"}, "Speakers", false, false, -2, -1, false, true},
        {"no dongle, playback only",
         {"Webcam mic"},
         {"Speakers"},
         "Speakers",
         true,
         true,
         -2,
         0,
         false,
         false},
        {"no input at all", {}, {"Speakers"}, "Speakers", false, false, -2, -1, false, false},
        {"no output at all", {dongle}, {}, "Speakers", false, false, -2, -1, false, false},
        {"playback only, no output", {}, {}, "Speakers", true, false, -2, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundRig rig;
        // Devices are numbered from 0 in the order they are added, so a name's place in the case's
        // list is the device number expected for it.
        for (const auto& n : c.inputs) rig.wave.AddInputDevice({n, nullptr, 0.0});
        for (const auto& n : c.outputs) rig.wave.AddOutputDevice({n, 0.0, 0});
        // No case has eight devices, so a 7 found afterwards means that the search did not write
        // the field.
        rig.sdr.InDevice = 7;
        rig.sdr.OutDevice = 7;
        rig.sdr.OutCardName = c.outCardName;
        bool windowShown = false;
        EXPECT_EQ(rig.sound.FindSoundDevices(c.playbackOnly, [&] { windowShown = true; }),
                  c.result);
        EXPECT_EQ(rig.sdr.InDevice, c.inDevice == -2 ? 7 : c.inDevice);
        // The configured output name may be just a part of the card's name, but InCardName must
        // hold the dongle's full name as the device reports it.
        if (c.inDevice >= 0) {
            EXPECT_EQ(rig.sdr.InCardName, dongle);
        }
        if (c.result) {
            EXPECT_EQ(rig.sdr.OutDevice, c.outDevice);
        }
        // Checked in every case, so a callback that comes when a card was found, or when the
        // search failed, is caught as well.
        EXPECT_EQ(windowShown, c.cardWindow);
        if (c.fatal) {
            EXPECT_EQ(rig.sink.Fatals(),
                      std::vector<std::string>{
                          "Funcube Dongle Pro Plus not found as waveIn device. Now quitting"});
        } else {
            EXPECT_TRUE(rig.sink.Fatals().empty());
        }
    }
}

// A name that cannot be read ends the search with false and no fatal message, in either direction,
// although a matching dongle and card are both present.
TEST(FindSoundDevices, AFailingNameQueryFails) {
    for (const bool input : {true, false}) {
        SoundRig rig;
        const int in = rig.wave.AddInputDevice({DongleName, nullptr, 0.0});
        const int out = rig.wave.AddOutputDevice({"Speakers", 0.0, 0});
        if (input) {
            // Only the name query is given a fault; the other members of TSimFaults keep their
            // defaults.
            rig.wave.SetInputFaults(in, TSimFaults{.Name = WaveError});
        } else {
            rig.wave.SetOutputFaults(out, TSimFaults{.Name = WaveError});
        }
        rig.sdr.OutCardName = "Speakers";
        EXPECT_FALSE(rig.sound.FindSoundDevices(false, {})) << input;
        EXPECT_TRUE(rig.sink.Fatals().empty());
    }
}

// Every open error: the fatal message of its code (or the unspecified one with the number), then,
// unless the code had a message of its own, the system's text under the direction's caption.
TEST(SoundOpen, EveryErrorHasItsMessageAndResult) {
    struct Case {
        int32_t code;
        const char* input;
        const char* output;
        bool box;  // the system's text is shown as well
    };
    // The texts of the two directions are not the same: input has "Not Enough Memory", output "Not
    // enough memory", and "support" changes its capital too. They are compared exactly, so one
    // shared text for both directions would fail here.
    const Case cases[] = {
        {WaveAllocated, "Windows reports that your SoundCard is already in use by another program",
         "Windows reports that your SoundCard is already in use by another program", false},
        {WaveBadDeviceId, "Bad SoundCard Device", "Bad SoundCard Device", false},
        {WaveNoDriver, "No SoundCard driver!", "No SoundCard driver!", false},
        {WaveNoMemory, "Not Enough Memory for SoundCard", "Not enough memory for SoundCard", false},
        {WaveBadFormat, "Your SoundCard does not support this Wave Format",
         "Your SoundCard does not Support this Wave Format", false},
        {WaveError, "Unspecified error in SoundStartIn, error code 1",
         "Unspecified error in SoundStartOut, error code 1", true},
        {WaveInvalidParam, "Unspecified error in SoundStartIn, error code 11",
         "Unspecified error in SoundStartOut, error code 11", true},
    };
    for (const Case& c : cases) {
        for (const bool input : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.code << (input ? " input" : " output"));
            // A new rig for each code and direction, so the recorder holds the messages of a
            // single open and the lists below can be compared whole.
            SoundRig rig;
            const int in = rig.wave.AddInputDevice({DongleName, nullptr, 0.0});
            const int out = rig.wave.AddOutputDevice({"Speakers", 0.0, 0});
            // The numbers are set by hand because no device search runs in this test.
            rig.sdr.InDevice = in;
            rig.sdr.OutDevice = out;
            if (input) {
                rig.wave.SetInputFaults(in, TSimFaults{.Open = c.code});
                EXPECT_FALSE(rig.sound.OpenInput());
                EXPECT_FALSE(rig.sound.InputOpen);
            } else {
                rig.wave.SetOutputFaults(out, TSimFaults{.Open = c.code});
                EXPECT_FALSE(rig.sound.OpenOutput());
                EXPECT_FALSE(rig.sound.OutputOpen);
            }
            EXPECT_EQ(rig.sink.Fatals(), std::vector<std::string>{input ? c.input : c.output});
            std::vector<std::string> boxes;
            // The recorder joins caption and text with a bar. For WaveError on the input the one
            // entry is "Audio input error|" followed by the system's text for code 1; for a code
            // with its own message the list must stay empty.
            if (c.box) {
                boxes.push_back(std::string(input ? "Audio input error|" : "Audio output error|") +
                                WaveErrorText(c.code));
            }
            EXPECT_EQ(rig.sink.DeviceErrors(), boxes);
        }
    }
}

// With no device registered, both directions show the system's text for code 1 and nothing fatal.
// This differs from a registered device whose open returns WaveError, which brings a fatal message
// as well.
TEST(SoundOpen, WithoutAnyDeviceOnlyTheSystemTextIsShown) {
    SoundRig rig;
    EXPECT_FALSE(rig.sound.OpenInput());
    EXPECT_FALSE(rig.sound.OpenOutput());
    EXPECT_TRUE(rig.sink.Fatals().empty());
    EXPECT_EQ(rig.sink.DeviceErrors(),
              (std::vector<std::string>{"Audio input error|" + WaveErrorText(1),
                                        "Audio output error|" + WaveErrorText(1)}));
}

TEST(SoundOpen, APrepareFailureIsFatalAndLeavesTheDeviceClosed) {
    for (const bool input : {true, false}) {
        SCOPED_TRACE(input ? "input" : "output");
        SoundRig rig;
        const int in = rig.wave.AddInputDevice({DongleName, nullptr, 0.0});
        const int out = rig.wave.AddOutputDevice({"Speakers", 0.0, 0});
        rig.sdr.InDevice = in;
        rig.sdr.OutDevice = out;
        if (input) {
            rig.wave.SetInputFaults(in, TSimFaults{.Prepare = WaveNoMemory});
            EXPECT_FALSE(rig.sound.OpenInput());
            // A failed prepare comes after the device was opened, so the failure path has to close
            // it again; otherwise the card would stay occupied.
            EXPECT_FALSE(rig.wave.InputStats(in).IsOpen);
            EXPECT_EQ(rig.sink.Fatals(),
                      std::vector<std::string>{"Errors during In_Buffers prepare"});
            // The result is the sum of the codes: the first header's 7.
            EXPECT_EQ(rig.sink.DeviceErrors(),
                      std::vector<std::string>{"Audio input error|" + WaveErrorText(7)});
        } else {
            rig.wave.SetOutputFaults(out, TSimFaults{.Prepare = WaveNoMemory});
            EXPECT_FALSE(rig.sound.OpenOutput());
            EXPECT_FALSE(rig.wave.OutputStats(out).IsOpen);
            EXPECT_EQ(rig.sink.Fatals(),
                      std::vector<std::string>{"Errors during Out_Buffers prepare"});
            // The output side shows the text of code 1 although the header failed with
            // WaveNoMemory, so the two directions need different expectations.
            EXPECT_EQ(rig.sink.DeviceErrors(),
                      std::vector<std::string>{"Audio output error|" + WaveErrorText(1)});
        }
    }
}

// OpenOutput cleans up for both directions: when it fails it also closes an input that is already
// open. A caller that opens the input first therefore finds both closed after the failure.
TEST(SoundOpen, AFailedOutputClosesTheInput) {
    SoundRig rig;
    const int in = rig.wave.AddInputDevice({DongleName, nullptr, 0.0});
    const int out = rig.wave.AddOutputDevice({"Speakers", 0.0, 0});
    rig.sdr.InDevice = in;
    rig.sdr.OutDevice = out;
    ASSERT_TRUE(rig.sound.OpenInput());
    EXPECT_TRUE(rig.sound.InputOpen);
    rig.wave.SetOutputFaults(out, TSimFaults{.Open = WaveAllocated});
    EXPECT_FALSE(rig.sound.OpenOutput());
    EXPECT_FALSE(rig.sound.InputOpen);
    // Exactly one close: the input is neither left open nor closed twice.
    EXPECT_EQ(rig.wave.InputStats(in).Closes, 1);
}

TEST(SoundBuffers, TwoZeroedRegionsAllocatedOnce) {
    SoundRig rig;
    const int in = rig.wave.AddInputDevice({DongleName, nullptr, 0.0});
    const int out = rig.wave.AddOutputDevice({"Speakers", 0.0, 0});
    rig.sdr.InDevice = in;
    rig.sdr.OutDevice = out;
    // Set to another value first, so that the 16 found after OpenInput shows that opening the
    // input writes the field.
    rig.sw.RecordBits = 24;
    EXPECT_FALSE(rig.sound.BuffersAllocated);
    ASSERT_TRUE(rig.sound.OpenInput());
    EXPECT_TRUE(rig.sound.BuffersAllocated);
    EXPECT_EQ(rig.sw.RecordBits, 16);
    // 133120 bytes are 65 buffers of 2048, one more than the 64 that have headers.
    EXPECT_EQ(TSoundBuffers::RegionBytes, 133120u);
    const TSoundBuffers& buffers = rig.sound.Buffers();
    // Remembered so that the address can be compared after the close and the second open below.
    const uint8_t* first = buffers.Input(0);
    for (int b = 0; b < TSoundBuffers::RegionBuffers; ++b) {
        for (int k = 0; k < TSoundBuffers::BufferBytes; ++k) {
            // ASSERT instead of EXPECT: a region that is not zeroed stops the test at the first
            // byte instead of reporting thousands.
            ASSERT_EQ(buffers.Input(b)[k], 0);
            ASSERT_EQ(buffers.Output(b)[k], 0);
        }
    }
    // Header i must point at buffer i, because the same index is used to take a buffer and to give
    // it back.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(rig.sound.InputHeader(i).Data, buffers.Input(i));
        EXPECT_EQ(rig.sound.InputHeader(i).BufferLength, 2048u);
    }
    rig.sound.CloseInput();
    ASSERT_TRUE(rig.sound.OpenInput());
    ASSERT_TRUE(rig.sound.OpenOutput());
    EXPECT_EQ(buffers.Input(0), first);  // kept, not allocated again
    EXPECT_EQ(rig.sound.OutputHeader(63).Data, buffers.Output(63));
}

// The dongle's frames arrive bit-exact, in order, at 24-bit scale; the buffers come in turn, and
// a search with none filled looks at all 64 once.
TEST(SoundInput, BuffersArriveInOrderAndBitExact) {
    SoundRig rig;
    const int in =
        rig.wave.AddInputDevice({DongleName, std::make_shared<TSimCounterSignal>(), 0.0});
    rig.sdr.InDevice = in;
    ASSERT_TRUE(rig.sound.OpenInput());
    EXPECT_EQ(rig.sdr.InPending, 0);
    ASSERT_TRUE(rig.sound.StartInput());
    rig.wave.Advance(100);  // 19200 frames: 37 whole buffers
    EXPECT_EQ(rig.sdr.InPending, 37);
    std::vector<int32_t> i(512), q(512);
    // -1 means that no frame has been seen yet: the first frame's number is taken as it comes, and
    // each later one must be one higher, across buffer borders too.
    int64_t expected = -1;
    for (int b = 0; b < 37; ++b) {
        int index = -1;
        ASSERT_TRUE(rig.sound.TakeInputBuffer(index, i.data(), q.data())) << b;
        EXPECT_EQ(index, b);
        for (int n = 0; n < 512; ++n) {
            // Samples are the card's 16-bit values times 256, so the low 8 bits must be zero; a 3
            // from the card arrives as 768. Dividing by 256 then gives the exact card value back
            // for FrameIndex.
            ASSERT_EQ(i[n] % 256, 0);
            const int64_t frame = TSimCounterSignal::FrameIndex(static_cast<int16_t>(i[n] / 256),
                                                                static_cast<int16_t>(q[n] / 256));
            if (expected >= 0) {
                ASSERT_EQ(frame, expected) << b << " " << n;
            }
            expected = frame + 1;
        }
        // Given back at once, so the device can fill this buffer again after the ones still
        // waiting.
        ASSERT_TRUE(rig.sound.RequeueInput(index));
        rig.sdr.InPending -= 1;
    }
    int index = -1;
    EXPECT_FALSE(rig.sound.TakeInputBuffer(index, i.data(), q.data()));
    // The failed search has gone once round the headers and ended where it began, at 37. The next
    // buffer to be filled is thus still the first one looked at.
    EXPECT_EQ(rig.sound.NextInputIndex, rig.sound.SearchStart);
    EXPECT_EQ(rig.sound.NextInputIndex, 37);
    // The requeued buffers are filled again after the others: the 65th buffer is header 0.
    rig.wave.Advance(150);
    // 250 ms in all are 48000 frames, or 93 whole buffers, so the 29 taken here are ready. Buffers
    // 64 and 65 come from headers 0 and 1, which only works because these were requeued above.
    for (int b = 37; b < 66; ++b) {
        ASSERT_TRUE(rig.sound.TakeInputBuffer(index, i.data(), q.data()));
        EXPECT_EQ(index, b % 64);
        ASSERT_TRUE(rig.sound.RequeueInput(index));
    }
    // The second advance fills 56 buffers while all 64 are queued, so the device does not run out
    // of them.
    EXPECT_EQ(rig.wave.InputStats(in).FramesLost, 0);
}

// The notices of the buffers that closing returns are not counted.
TEST(SoundInput, ClosingIgnoresTheReturnedBuffers) {
    SoundRig rig;
    const int in = rig.wave.AddInputDevice({DongleName, nullptr, 0.0});
    rig.sdr.InDevice = in;
    ASSERT_TRUE(rig.sound.OpenInput());
    ASSERT_TRUE(rig.sound.StartInput());
    rig.wave.Advance(10);
    // 10 ms are 1920 frames: three whole buffers of 512 and a part of a fourth.
    EXPECT_EQ(rig.sdr.InPending, 3);
    rig.sound.CloseInput();
    // Closing hands back the buffers still queued. If their notices were counted, InPending would
    // rise above 3 for buffers that hold no new samples.
    EXPECT_EQ(rig.sdr.InPending, 3);
    EXPECT_FALSE(rig.sound.InputOpen);
    EXPECT_TRUE(rig.sink.Fatals().empty());
    ASSERT_TRUE(rig.sound.OpenInput());
    // Opening starts the count from zero, so the 3 left over from the earlier run do not pass for
    // waiting input.
    EXPECT_EQ(rig.sdr.InPending, 0);
}

// Silent until six buffers are queued, then playing continuously; after DrainOutput the next six
// start it again.
TEST(SoundOutput, StartsWithSixQueuedAndAgainAfterADrain) {
    SoundRig rig;
    const int out = rig.wave.AddOutputDevice({"Speakers", 0.0, 0});
    rig.sdr.OutDevice = out;
    ASSERT_TRUE(rig.sound.OpenOutput());
    rig.QueueOutput(5);
    // Long enough to play 23 buffers, so that none is played shows a paused card and not a slow
    // one.
    rig.wave.Advance(500);
    EXPECT_EQ(rig.wave.OutputStats(out).BuffersPlayed, 0);
    EXPECT_TRUE(rig.wave.OutputStats(out).Paused);
    EXPECT_FALSE(rig.sound.OutputStarted);
    EXPECT_EQ(rig.sdr.OutQueued, 5);
    rig.QueueOutput(1);
    EXPECT_TRUE(rig.sound.OutputStarted);
    rig.wave.Advance(64);  // three buffers of 21.3 ms
    EXPECT_EQ(rig.wave.OutputStats(out).BuffersPlayed, 3);
    EXPECT_EQ(rig.sdr.OutQueued, 3);
    rig.QueueOutput(10);
    rig.wave.Advance(200);
    // 264 ms since the start cover 12 whole buffers of 21.3 ms. With 16 queued by then, four are
    // left for the drain.
    EXPECT_EQ(rig.wave.OutputStats(out).BuffersPlayed, 12);
    EXPECT_TRUE(rig.wave.Gaps(out).empty());

    // DrainOutput waits through the layer's clock, so drive the clock beside it.
    rig.sw.RestartChain = false;
    // Written by the draining thread and read by this one, hence atomic.
    std::atomic<bool> drained{false};
    std::thread drain([&] {
        rig.sound.DrainOutput();
        drained = true;
    });
    while (!drained) rig.wave.Advance(16);
    // Joined before the counters are read, so DrainOutput has returned and no longer changes them.
    drain.join();
    EXPECT_EQ(rig.wave.OutputStats(out).BuffersPlayed, 16);
    EXPECT_EQ(rig.sdr.OutQueued, 0);
    EXPECT_FALSE(rig.sound.OutputStarted);
    EXPECT_TRUE(rig.wave.OutputStats(out).Paused);
    // It was set to false before the drain, so a true here was written by DrainOutput.
    EXPECT_TRUE(rig.sw.RestartChain);
    rig.QueueOutput(5);
    rig.wave.Advance(100);
    // Five are not enough after a drain either: the count of six starts afresh.
    EXPECT_EQ(rig.wave.OutputStats(out).BuffersPlayed, 16);
    rig.QueueOutput(1);
    rig.wave.Advance(22);
    EXPECT_EQ(rig.wave.OutputStats(out).BuffersPlayed, 17);
    // One start at the first six buffers and one at the six after the drain.
    EXPECT_EQ(rig.wave.OutputStats(out).Restarts, 2);
    // Every buffer played whole, in the order queued.
    const auto played = rig.wave.Played(out);
    ASSERT_EQ(played.size(), 17u * 1024u);
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](int16_t v) { return v == 100; }));
}

// Fewer than six ever queued (the end of a short file): DrainOutput starts the card so the queue
// plays out. On a card that plays nothing it gives up after a second without progress. (The
// clock moves while DrainOutput naps, so its naps are what the virtual time measures.)
TEST(SoundOutput, DrainOutputStartsAShortQueueAndGivesUpOnAStalledCard) {
    for (const bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "stalled" : "playing");
        // The default options in place of the manual clock: here DrainOutput can be called on the
        // test's own thread, since its naps move the time on.
        SoundRig rig(TSimWaveAudio::TOptions{});
        const int out = rig.wave.AddOutputDevice({"Speakers", 0.0, 0});
        rig.sdr.OutDevice = out;
        ASSERT_TRUE(rig.sound.OpenOutput());
        rig.wave.SetOutputStalled(out, stalled);
        rig.QueueOutput(3);
        EXPECT_FALSE(rig.sound.OutputStarted);
        const double start = rig.wave.Now();
        rig.sound.DrainOutput();
        // Three buffers never reach the six that start the card, so this one start comes from
        // DrainOutput itself.
        EXPECT_EQ(rig.wave.OutputStats(out).Restarts, 1);
        EXPECT_TRUE(rig.wave.OutputStats(out).Paused);
        EXPECT_TRUE(rig.sw.RestartChain);
        if (stalled) {
            // Giving up does not empty the queue: the three unplayed buffers are still counted.
            EXPECT_EQ(rig.sdr.OutQueued, 3);
            // 15 naps of 64 ms make 960 ms, still short of the second; the 16th ends at 1024 ms.
            EXPECT_NEAR(rig.wave.Now() - start, 16 * 0.064, 1e-6);  // 1000 ms in whole naps
        } else {
            EXPECT_EQ(rig.wave.OutputStats(out).BuffersPlayed, 3);
            EXPECT_EQ(rig.sdr.OutQueued, 0);
            EXPECT_NEAR(rig.wave.Now() - start, 0.064, 1e-6);  // one nap: 3 x 21.3 ms
        }
    }
}

TEST(SoundOutput, AllClaimedMeansNoneFree) {
    SoundRig rig;
    const int out = rig.wave.AddOutputDevice({"Speakers", 0.0, 0});
    rig.sdr.OutDevice = out;
    int index = -1;
    EXPECT_EQ(rig.sound.TakeOutputBuffer(index), nullptr);  // not open
    ASSERT_TRUE(rig.sound.OpenOutput());
    // The buffers are claimed and not queued, and a claimed one must not be handed out again, so
    // each call gets the next index until none of the 64 is left.
    for (int k = 0; k < 64; ++k) {
        ASSERT_NE(rig.sound.TakeOutputBuffer(index), nullptr);
        EXPECT_EQ(index, k);  // the first free one, from 0 up
    }
    EXPECT_EQ(rig.sound.TakeOutputBuffer(index), nullptr);
    rig.sound.CloseOutput();
    EXPECT_TRUE(rig.sink.Fatals().empty());
}

// A card that takes only 48000 frames per second: the layer doubles the rate. A 1 kHz tone comes
// out at 1 kHz, its level kept, and the image at 23 kHz more than 60 dB down.
TEST(SoundOutput, ACardThatRefuses24000PlaysUpsampled) {
    SoundRig rig;
    // The last value is the only rate this card takes; the other tests pass 0 and have no such
    // limit.
    const int out = rig.wave.AddOutputDevice({"HDMI", 0.0, 48000});
    rig.sdr.OutDevice = out;
    ASSERT_TRUE(rig.sound.OpenOutput());
    EXPECT_TRUE(rig.wave.OutputStats(out).Upsampling);
    EXPECT_EQ(rig.wave.OutputStats(out).PlayRate, 48000u);
    int64_t n = 0;
    for (int k = 0; k < 40; ++k) {
        int index = -1;
        int16_t* buffer = rig.sound.TakeOutputBuffer(index);
        ASSERT_NE(buffer, nullptr);
        // n runs on from buffer to buffer, so the sine has no jump at the borders; a jump would
        // spread energy over the spectrum and spoil the level measured at 23 kHz.
        for (int f = 0; f < 512; ++f, ++n) {
            const auto v = static_cast<int16_t>(
                std::lround(10000.0 * std::sin(2 * std::numbers::pi * 1000.0 * n / 24000.0)));
            buffer[2 * f] = buffer[2 * f + 1] = v;
        }
        ASSERT_TRUE(rig.sound.QueueOutput(index));
        // The card starts with the sixth buffer (k = 5). From there 21 ms pass for each 21.3 ms
        // queued, so the queue grows slightly and cannot run dry, which would put a gap into the
        // tone.
        if (k >= 5) rig.wave.Advance(21);
    }
    rig.wave.Advance(200);
    const auto played = rig.wave.Played(out);
    // 40 buffers of 512 frames become 40960 at the doubled rate, and the DFT below reads up to
    // frame 25000.
    ASSERT_GE(played.size(), 2u * 30000u);
    // A DFT over 24000 frames (half a second) past the filter's start.
    auto level = [&](double hz) {
        std::complex<double> sum = 0.0;
        // Half a second holds whole periods of both tones (500 at 1 kHz, 11500 at 23 kHz), so the
        // strong tone does not leak into the measurement of the image.
        for (int f = 1000; f < 25000; ++f) {
            sum += static_cast<double>(played[2 * f]) *
                   std::polar(1.0, -2 * std::numbers::pi * hz * f / 48000.0);
        }
        // A sine of amplitude A sums to A x 24000 / 2, so dividing by 12000 gives A.
        return std::abs(sum) / 12000.0;  // amplitude
    };
    // Doubling the rate mirrors the tone about 12 kHz: 24000 - 1000 = 23000 Hz.
    const double tone = level(1000.0), image = level(23000.0);
    EXPECT_NEAR(tone, 10000.0, 30.0);
    // -60 dB is a thousandth, so beside a tone of 10000 the image must stay below about 10.
    EXPECT_LT(20 * std::log10(image / tone), -60.0);
}

}  // namespace
