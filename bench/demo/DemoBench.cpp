// The demo band's live path: one 512-frame buffer of the simulated dongle card (TDemoBand::Fill),
// with the dongle where the demo starts (145.8 MHz: seven stations in the band, noise and the DC
// spur), on 40 m (three stations) and where no station is (noise alone). Each reports the
// multiple of real time ("x_real_time": seconds of band made per second of one core); the
// share of one core the live band takes is its inverse.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "demo/DemoBand.h"
#include "demo/DemoWaveAudio.h"

namespace {

void Tune(HidEmulator& hid, uint32_t hz) {
    auto writer = hid.openPath(hid.path(), HidAccess::Write);
    auto reader = hid.openPath(hid.path(), HidAccess::Read);
    HidReport set{};
    set[1] = 101;
    for (int k = 0; k < 4; ++k) set[2 + k] = uint8_t(hz >> (8 * k));
    writer->writeReport(set);
    HidReport reply{};
    reader->readReport(reply, 0);
}

void BandFill(benchmark::State& state, uint32_t dongleHz) {
    HidEmulator hid;
    Tune(hid, dongleHz);
    TDemoBandOptions o;
    o.SyntheticSpeech = true;  // the same live cost as spoken phrases
    TDemoBand band(hid, o);
    std::vector<int16_t> stereo(2 * 512);
    int64_t first = 0;
    for (auto _ : state) {
        band.Fill(first, stereo.data(), 512);
        first += 512;
        benchmark::DoNotOptimize(stereo.data());
    }
    const double bufferSeconds = 512.0 / 192000.0;
    state.counters["x_real_time"] =
        benchmark::Counter(double(state.iterations()) * bufferSeconds, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BandFill, two_metres_145_8MHz, 145800000u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BandFill, forty_metres_7_06MHz, 7060000u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BandFill, noise_only_50MHz, 50000000u)->Unit(benchmark::kMicrosecond);

// Making the band (what --demo adds to the program's start-up): the phrases read and filtered,
// every station's loop made. The phrase files when the build made them, else the synthetic
// voice.
void BandBuild(benchmark::State& state, bool synthetic) {
    HidEmulator hid;
    TDemoBandOptions o;
    o.SyntheticSpeech = synthetic;
    o.SpeechFolder = TREVIX_DEMO_SPEECH_DIR;
    bool files = false;
    for (auto _ : state) {
        TDemoBand band(hid, o);
        files = band.SpeechFromFiles();
        benchmark::DoNotOptimize(&band);
    }
    state.SetLabel(files ? "phrase files" : "synthetic voice");
}
BENCHMARK_CAPTURE(BandBuild, phrase_files, false)->Unit(benchmark::kMillisecond);

// The whole layer live: the dongle card open and running in real time with the default band at
// 145.8 MHz, its buffers served as the input thread serves them (woken by each Data notice,
// every filled buffer queued again at once). One iteration is one second of wall time; the CPU
// column is the whole process's (the cards' thread and this one), so CPU / Time is the share
// of a core that --demo's input costs.
void LayerLive(benchmark::State& state) {
    HidEmulator hid;
    PrepareDemoDongle(hid);
    TDemoOptions o;
    o.Outputs = TDemoOptions::TOutputs::Simulated;
    o.Band.SpeechFolder = TREVIX_DEMO_SPEECH_DIR;
    auto wave = MakeDemoWaveAudio(hid, o);
    TEvent ready;
    auto callback = [](void* instance, TWaveNotice notice, TWaveHeader*, int32_t) {
        if (notice == TWaveNotice::Data) static_cast<TEvent*>(instance)->Set();
    };
    TWaveFormat f;
    f.Channels = 2;
    f.SamplesPerSec = 192000;
    f.AvgBytesPerSec = 4 * 192000;
    f.BlockAlign = 4;
    f.BitsPerSample = 16;
    f.ExtraSize = 22;
    f.ValidBitsPerSample = 16;
    f.ChannelMask = 3;
    f.SubFormat = WavePcmSubFormat;
    std::unique_ptr<TWaveIn> input;
    if (wave->OpenInput(input, 0, f, callback, &ready) != WaveOk) {
        state.SkipWithError("the dongle card did not open");
        return;
    }
    std::vector<std::vector<uint8_t>> data(64, std::vector<uint8_t>(2048));
    std::vector<TWaveHeader> headers(64);
    for (int k = 0; k < 64; ++k) {
        headers[k].Reset(data[k].data(), 2048);
        input->Prepare(headers[k]);
        input->AddBuffer(headers[k]);
    }
    input->Start();
    int64_t buffers = 0;
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            wave->WaitForAny({&ready}, 100);
            for (TWaveHeader& h : headers) {
                if (h.IsDone()) {
                    input->AddBuffer(h);
                    ++buffers;
                }
            }
        }
    }
    input->Reset();
    for (TWaveHeader& h : headers) input->Unprepare(h);
    input->Close();
    state.counters["buffers_per_s"] =
        benchmark::Counter(static_cast<double>(buffers), benchmark::Counter::kIsRate);
}
BENCHMARK(LayerLive)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BandBuild, synthetic_voice, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
