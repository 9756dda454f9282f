// The wave-audio layer of --demo: the simulated dongle card and the real outputs (here a
// simulated layer stands for them), the silent card where there are none, real-time playing,
// and the dongle pulled out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "demo/DemoWaveAudio.h"
#include "engine/SoundIO.h"
#include "tests/demo/DemoTestSupport.h"

namespace {

// Stereo 16-bit PCM in the extensible layout. A frame is 2 channels x 2 bytes = 4 bytes, which
// gives both BlockAlign and the byte rate: 768000 bytes/s at 192000. ExtraSize is the 22 bytes the
// extensible form adds, and mask 3 is front left plus front right.
TWaveFormat Format(uint32_t rate) {
    TWaveFormat f;
    f.Channels = 2;
    f.SamplesPerSec = rate;
    f.AvgBytesPerSec = 4 * rate;
    f.BlockAlign = 4;
    f.BitsPerSample = 16;
    f.ExtraSize = 22;
    f.ValidBitsPerSample = 16;
    f.ChannelMask = 3;
    f.SubFormat = WavePcmSubFormat;
    return f;
}

// Tallies of the notices from one stream. They are atomic because the tests poll them between
// sleeps while the layer raises them. The stream keeps a plain pointer to the struct, so a test
// declares it before the stream and it outlives it.
struct Counts {
    std::atomic<int> opens{0}, data{0}, done{0}, failed{0}, closes{0};
};
// The callback handed to OpenInput and OpenOutput; instance is the Counts passed beside it. The
// header is ignored, so the tests learn how many buffers came back, not which.
void Count(void* instance, TWaveNotice notice, TWaveHeader*, int32_t) {
    auto* c = static_cast<Counts*>(instance);
    switch (notice) {
        case TWaveNotice::Open:
            ++c->opens;
            break;
        case TWaveNotice::Data:
            ++c->data;
            break;
        case TWaveNotice::Done:
            ++c->done;
            break;
        case TWaveNotice::Failed:
            ++c->failed;
            break;
        case TWaveNotice::Close:
            ++c->closes;
            break;
    }
}

// A band quick to make (the layer's tests need no speech): a carrier 20 kHz above 145.8 MHz.
TDemoBandOptions QuickBand() {
    TDemoBandOptions o;
    TDemoStation carrier;
    carrier.FrequencyHz = 145820000.0;
    carrier.LevelDbfs = -40.0;
    o.Stations = {carrier};
    return o;
}

// The output names in device order. It uses EXPECT because gtest's ASSERT macros need a function
// returning void; a name that fails is still pushed, so the list keeps the device count's length.
std::vector<std::string> Outputs(TWaveAudio& wave) {
    std::vector<std::string> names;
    for (int d = 0; d < wave.OutputDeviceCount(); ++d) {
        std::string name;
        EXPECT_EQ(wave.OutputDeviceName(d, name), WaveOk);
        names.push_back(name);
    }
    return names;
}

TEST(DemoWaveAudio, ListsTheDongleCardAndTheRealOutputsOrTheSilentCard) {
    HidEmulator hid;
    auto band = std::make_shared<TDemoBand>(hid, QuickBand());
    struct Case {
        const char* what;
        std::vector<std::string> realOutputs;  // none with null: no real layer at all
        bool realLayer;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"two real cards", {"Card A", "Card B"}, true, {"Card A", "Card B"}},
        {"a real layer without outputs", {}, true, {DemoSpeakersName}},
        {"no real layer", {}, false, {DemoSpeakersName}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays null in the last case, which is how the layer is told that there is no real one.
        std::unique_ptr<TWaveAudio> real;
        if (c.realLayer) {
            auto sim = std::make_unique<TSimWaveAudio>();
            // An input the demo layer has to hide: the count of 1 below would be 2 if real inputs
            // were passed on.
            sim->AddInputDevice({"Webcam", nullptr, 0.0});
            for (const auto& n : c.realOutputs) sim->AddOutputDevice({n, 0.0, 0});
            real = std::move(sim);
        }
        TDemoWaveAudio wave(band, std::move(real), {});
        EXPECT_EQ(wave.SimulatedOutputs(), c.expected[0] == DemoSpeakersName);
        ASSERT_EQ(wave.InputDeviceCount(), 1);  // the real inputs are not the demo's
        std::string name;
        ASSERT_EQ(wave.InputDeviceName(0, name), WaveOk);
        EXPECT_EQ(name, DemoDongleCardName);
        // Ties the card's name to the text the engine holds for the dongle, so that changing one
        // constant without the other shows here.
        EXPECT_NE(name.find(TSoundIO::DongleDeviceName), std::string::npos);
        EXPECT_EQ(Outputs(wave), c.expected);
        EXPECT_NE(wave.InputDeviceName(1, name), WaveOk);
    }
}

TEST(DemoWaveAudio, FactoryWithSimulatedOutputsAndTheDemoDongle) {
    HidEmulator hid;
    PrepareDemoDongle(hid);
    EXPECT_EQ(hid.live().frequencyHz, 145800000u);
    EXPECT_EQ(hid.live().ifGain, 15);
    TDemoOptions o;
    o.Outputs = TDemoOptions::TOutputs::Simulated;
    o.Band = QuickBand();
    auto wave = MakeDemoWaveAudio(hid, o);
    ASSERT_NE(wave->Band(), nullptr);
    EXPECT_TRUE(wave->SimulatedOutputs());
    EXPECT_EQ(Outputs(*wave), std::vector<std::string>{DemoSpeakersName});
    EXPECT_TRUE(wave->RefreshDevices());
}

// Input and output open, run on a clock that goes with wall time, and the band's carrier is in
// what the input delivers.
TEST(DemoWaveAudio, OpensAndPlaysInRealTime) {
    HidEmulator hid;
    PrepareDemoDongle(hid);
    TDemoOptions o;
    o.Outputs = TDemoOptions::TOutputs::Simulated;
    o.Band = QuickBand();
    auto wave = MakeDemoWaveAudio(hid, o);

    Counts in, out;
    std::unique_ptr<TWaveIn> input;
    ASSERT_EQ(wave->OpenInput(input, 0, Format(192000), Count, &in), WaveOk);
    std::unique_ptr<TWaveOut> output;
    ASSERT_EQ(wave->OpenOutput(output, 0, Format(24000), Count, &out), WaveOk);
    // Checked without waiting: the Open notice has to be in by the time the open call returns.
    EXPECT_EQ(in.opens, 1);
    EXPECT_EQ(out.opens, 1);
    EXPECT_FALSE(wave->RefreshDevices());  // not while open

    // A 2048-byte buffer holds 512 frames: 2.67 ms at 192000/s, 21.3 ms at 24000/s. The headers
    // point into these vectors, which must not be resized while the streams use them.
    std::vector<std::vector<uint8_t>> inData(64, std::vector<uint8_t>(2048));
    std::vector<TWaveHeader> inHeaders(64);
    for (int k = 0; k < 64; ++k) {
        inHeaders[k].Reset(inData[k].data(), 2048);
        ASSERT_EQ(input->Prepare(inHeaders[k]), WaveOk);
        ASSERT_EQ(input->AddBuffer(inHeaders[k]), WaveOk);
    }
    std::vector<std::vector<uint8_t>> outData(6, std::vector<uint8_t>(2048, 0));
    std::vector<TWaveHeader> outHeaders(6);
    for (int k = 0; k < 6; ++k) {
        outHeaders[k].Reset(outData[k].data(), 2048);
        ASSERT_EQ(output->Prepare(outHeaders[k]), WaveOk);
    }
    // Taken before either stream runs, so the measured times can only come out too long and the
    // lower bounds below hold on a slow machine.
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    ASSERT_EQ(input->Start(), WaveOk);
    for (auto& h : outHeaders) ASSERT_EQ(output->Write(h), WaveOk);
    // 6 output buffers play 128 ms; 64 input buffers fill in 171 ms: never sooner (the clock
    // runs with wall time), and well within seconds however busy the machine.
    double inputFull = 0.0, outputPlayed = 0.0;
    // Each time is noted once, when its count is first seen complete. If the 10 s run out, it
    // stays 0 and the lower bound below fails.
    while ((inputFull == 0.0 || outputPlayed == 0.0) && elapsed() < 10.0) {
        if (inputFull == 0.0 && in.data == 64) inputFull = elapsed();
        if (outputPlayed == 0.0 && out.done == 6) outputPlayed = elapsed();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(inputFull, 0.165);
    EXPECT_GT(outputPlayed, 0.120);
    // No buffer is queued a second time, so each count stops at the number handed in.
    EXPECT_EQ(in.data, 64);
    EXPECT_EQ(out.done, 6);
    // The band's carrier in the first buffer: not silence, not full scale.
    const auto* s = reinterpret_cast<const int16_t*>(inData[0].data());
    int peak = 0;
    for (int n = 0; n < 1024; ++n) peak = std::max(peak, std::abs(int(s[n])));
    EXPECT_GT(peak, 50);
    EXPECT_LT(peak, 8000);

    // Winding down goes in order: Reset, Unprepare for each header, Close, then the stream object.
    // The output needs no Reset here, as its six buffers have already come back.
    ASSERT_EQ(input->Reset(), WaveOk);
    for (auto& h : inHeaders) EXPECT_EQ(input->Unprepare(h), WaveOk);
    EXPECT_EQ(input->Close(), WaveOk);
    for (auto& h : outHeaders) EXPECT_EQ(output->Unprepare(h), WaveOk);
    EXPECT_EQ(output->Close(), WaveOk);
    input.reset();
    output.reset();
    // Read after the stream is gone: the counts belong to the simulated device. With both streams
    // released, the refresh refused earlier is accepted again.
    EXPECT_EQ(wave->Simulated().OutputStats(0).BuffersPlayed, 6);
    EXPECT_TRUE(wave->RefreshDevices());
}

TEST(DemoWaveAudio, UnpluggedDongleFailsTheCardAndTheHidInterface) {
    HidEmulator hid;
    PrepareDemoDongle(hid);
    TDemoOptions o;
    o.Outputs = TDemoOptions::TOutputs::Simulated;
    o.Band = QuickBand();
    auto wave = MakeDemoWaveAudio(hid, o);
    Counts in;
    std::unique_ptr<TWaveIn> input;
    ASSERT_EQ(wave->OpenInput(input, 0, Format(192000), Count, &in), WaveOk);
    // Opened before the unplugging, to show that a handle already held goes dead too, not just new
    // ones.
    auto writer = hid.openPath(hid.path(), HidAccess::Write);
    ASSERT_NE(writer, nullptr);
    UnplugDemoDongle(hid, *wave);
    // Waits up to 100 x 10 ms = 1 s for the notice. The input was never started and has no
    // buffers, so the failure has to arrive on a stream that is merely open.
    for (int k = 0; k < 100 && in.failed == 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(in.failed, 1);
    EXPECT_FALSE(writer->writeReport(HidReport{}));
    EXPECT_FALSE(hid.present());
    input.reset();
}

}  // namespace
