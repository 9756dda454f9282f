// The demodulation stages alone, per audio block (512 samples at 24000/s, 21.3 ms of audio):
// what each demodulator costs after the chain's forward FFT, the carrier tracker, the phase
// primitive and the 2048-point transforms, with warm caches. Complements demod_bench (the whole
// chain): these figures say where the per-block time goes.
//
//   demod_stages_bench [--benchmark_repetitions=3 ...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/Agc.h"
#include "dsp/Blankers.h"
#include "dsp/Controls.h"
#include "dsp/Demod.h"

namespace {

using tvipp::Cf32;

// An AM carrier at 0 Hz with a 1 kHz tone, a weaker carrier at 3.3 kHz and noise: what the
// chain hands the demodulators in demod_bench.
std::vector<Cf32> Input(long block) {
    std::vector<Cf32> x(512);
    uint32_t state = 2654435761u * static_cast<uint32_t>(block + 1);
    const auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state) + 0.5) / 4294967296.0 - 0.5;
    };
    for (int n = 0; n < 512; ++n) {
        const double t = static_cast<double>(block * 512 + n) / 24000.0;
        const double am = 0.03 * (1.0 + 0.3 * std::cos(2 * M_PI * 1000.0 * t));
        const std::complex<double> v = am + 0.005 * std::polar(1.0, 2 * M_PI * 3300.0 * t) +
                                       std::complex<double>(0.002 * uniform(), 0.002 * uniform());
        x[n] = Cf32(static_cast<float>(v.real()), static_cast<float>(v.imag()));
    }
    return x;
}

struct Rig {
    TSDR sdr;
    TModeFlags flags;
    TDemodContext context{flags};
    tvipp::FftPlan fft;
    tvipp::AlignedArray<Cf32> history{2048}, bins{2048}, saved{2048};
    std::vector<float> audio = std::vector<float>(512);
    long index = 0;

    Rig(int32_t mode, bool denoiser, int32_t low, int32_t high) {
        sdr.Mode = mode;
        sdr.PassLow = low;
        sdr.PassHigh = high;
        for (auto& f : sdr.InitPending) f = true;
        for (auto& f : flags) f = true;
        ApplyAgcSpeed(sdr, 3);
        sdr.DenoiserOn = denoiser;
        sdr.DenoiserLevel = DenoiserLevelFromProgress(310);
        sdr.PeakRadius = PeakRadiusFromProgress(550);
        sdr.SquelchThr = SquelchThresholdFromProgress(300);
        context.Mode = mode;
        context.AgcThreshold = AgcThreshold(20.0);
        fft.Create(11, tvipp::FftPlan::Hint::Accurate);
        for (int b = 0; b < 200; ++b) Block(true);
    }

    // One block of input through the tracker and the forward FFT, into `saved`; with demodulate
    // also through the demodulator of the mode.
    bool Block(bool demodulate) {
        const std::vector<Cf32> x = Input(index++);
        const int32_t mode = sdr.Mode;
        if (mode == ModeAM || mode == ModeECSS) sdr.CarrierTracker.Process(mode, x.data());
        tvipp::Copy(history.data() + 512, history.data(), 1536);
        tvipp::Copy(x.data(), history.data() + 1536, 512);
        fft.Forward(history.data(), saved.data());
        return !demodulate || Demodulate();
    }

    bool Demodulate() {
        tvipp::Copy(saved.data(), bins.data(), 2048);
        return DemodulateBlock(sdr, context, sdr.Mode, bins.data(), audio.data());
    }
};

// The demodulator of the mode on one block's spectrum (the copy of the 2048 bins included).
void BM_Demod(benchmark::State& state, int32_t mode, bool denoiser, int32_t low, int32_t high) {
    Rig rig(mode, denoiser, low, high);
    if (mode == ModeECSS && !rig.sdr.CarrierLocked) state.SkipWithError("ECSS did not lock");
    for (auto _ : state) {
        if (!rig.Demodulate()) state.SkipWithError("demodulator failed");
        benchmark::DoNotOptimize(rig.audio.data());
    }
}
BENCHMARK_CAPTURE(BM_Demod, USB, ModeUSB, false, 220, 2800);
BENCHMARK_CAPTURE(BM_Demod, LSB, ModeLSB, false, 220, 2800);
BENCHMARK_CAPTURE(BM_Demod, CW, ModeCW, false, 130, 250);
BENCHMARK_CAPTURE(BM_Demod, AM, ModeAM, false, 130, 6000);
BENCHMARK_CAPTURE(BM_Demod, FM, ModeFM, false, 180, 6000);
BENCHMARK_CAPTURE(BM_Demod, USB_denoiser, ModeUSB, true, 220, 2800);
BENCHMARK_CAPTURE(BM_Demod, ECSS_both_denoiser, ModeECSS, true, 130, 6000);

// The carrier tracker on one decimated block, locked (narrow filter) as in ECSS.
void BM_TrackCarrier(benchmark::State& state) {
    Rig rig(ModeECSS, false, 130, 6000);
    const std::vector<Cf32> x = Input(7);
    for (auto _ : state) {
        rig.sdr.CarrierTracker.Process(ModeECSS, x.data());
        benchmark::DoNotOptimize(rig.sdr.CarrierError);
    }
}
BENCHMARK(BM_TrackCarrier);

void BM_Phase512(benchmark::State& state) {
    const std::vector<Cf32> x = Input(3);
    std::vector<float> phase(512);
    for (auto _ : state) {
        tvipp::Phase(x.data(), phase.data(), 512);
        benchmark::DoNotOptimize(phase.data());
    }
}
BENCHMARK(BM_Phase512);

// The denoiser on the 2048 bins of a full (FM) spectrum.
void BM_Denoise2048(benchmark::State& state) {
    Rig rig(ModeFM, true, 180, 6000);
    for (auto _ : state) {
        tvipp::Copy(rig.saved.data(), rig.bins.data(), 2048);
        rig.sdr.Denoiser.Process(rig.bins.data(), 2048, rig.sdr.DenoiserLevel);
        benchmark::DoNotOptimize(rig.bins.data());
    }
}
BENCHMARK(BM_Denoise2048);

// The chain's forward transform (the same plan kind), for scale.
void BM_Fft2048(benchmark::State& state) {
    Rig rig(ModeUSB, false, 220, 2800);
    for (auto _ : state) {
        rig.fft.Forward(rig.history.data(), rig.saved.data());
        benchmark::DoNotOptimize(rig.saved.data());
    }
}
BENCHMARK(BM_Fft2048);

}  // namespace

BENCHMARK_MAIN();
