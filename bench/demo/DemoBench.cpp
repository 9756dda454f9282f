// The demo band's live path: one 512-frame buffer of the simulated dongle card (TDemoBand::Fill),
// with the dongle where the demo starts (145.8 MHz: seven stations in the band, noise and the DC
// spur), on 40 m (three stations) and where no station is (noise alone). Each reports the
// multiple of real time ("x_real_time": seconds of band made per second of one core); the
// share of one core the live band takes is its inverse.
#include <benchmark/benchmark.h>

#include <vector>

#include "demo/DemoBand.h"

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
BENCHMARK_CAPTURE(BandBuild, synthetic_voice, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
