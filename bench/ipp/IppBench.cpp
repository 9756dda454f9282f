// trevix_ipp primitives against the obvious alternatives, on the receiver's block sizes:
// items are samples (filter outputs, tone samples, FFT points) per second. What matters is the
// ratio of each pair, and the filters' margin over real time (192000 input samples/s).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <complex>
#include <random>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace {

using tvipp::Cf32;

std::vector<float> Taps(int n) {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-0.05f, 0.05f);
    std::vector<float> taps(n);
    for (float& t : taps) t = value(random);
    return taps;
}

// Seeded separately from the taps. The braces fix the order of the two draws, real part before
// imaginary, so the sequence is the same from run to run.
std::vector<Cf32> Signal(int n) {
    std::mt19937 random(2);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<Cf32> x(n);
    for (Cf32& v : x) v = {value(random), value(random)};
    return x;
}

// Samples produced per call. The decimators read Block * 6 = 3072 inputs for that.
constexpr int Block = 512;

// ÷6 prescaler stage: 378 taps, 3072 inputs -> 512 outputs per call.
void BM_FirDecimC32_378_Down6(benchmark::State& state) {
    const std::vector<float> taps = Taps(378);
    const std::vector<Cf32> in = Signal(Block * 6);
    std::vector<Cf32> out(Block);
    tvipp::FirDecimC32 filter;
    // Init stays outside the timed loop, so only Process is measured. The block length given here
    // is the count each Process call gets.
    filter.Init(taps.data(), 378, 6, tvipp::TapForm::OnePlusJ, Block);
    for (auto _ : state) {
        filter.Process(in.data(), out.data(), Block);
        // These two calls make the output count as used. Without them the compiler could drop
        // stores that nothing reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Items are outputs, not inputs: 192000 input samples/s is 32000 items/s here, the figure to
    // hold the margin against.
    state.SetItemsProcessed(state.iterations() * Block);
}
BENCHMARK(BM_FirDecimC32_378_Down6);

// The same filter written the obvious way: complex taps c(1 + j), a complex multiply-add per tap
// over a history buffer, only every sixth output computed.
void BM_NaiveComplexTapDecim_378_Down6(benchmark::State& state) {
    const std::vector<float> real = Taps(378);
    std::vector<Cf32> taps(378);
    // The same coefficient in both parts gives c + jc, the taps that OnePlusJ stands for above.
    for (int k = 0; k < 378; ++k) taps[k] = {real[k], real[k]};
    const std::vector<Cf32> in = Signal(Block * 6);
    std::vector<Cf32> out(Block);
    // The 377 samples (taps - 1) kept from the previous call, then the 3072 new ones. It starts at
    // zero, so the first outputs see silence before the signal.
    std::vector<Cf32> history(377 + Block * 6);
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), history.begin() + 377);
        for (int m = 0; m < Block; ++m) {
            // Output m ends at index 377 + 6m and reaches back 377 samples. m = 0 reads 377 down
            // to 0; m = 511 starts at 3443, so the last five inputs are first used by the next
            // call, as history.
            const Cf32* newest = history.data() + 377 + m * 6;
            Cf32 sum = 0;
            for (int k = 0; k < 378; ++k) sum += taps[k] * newest[-k];
            out[m] = sum;
        }
        // Carries the newest 377 samples to the front for the next call; without it each block
        // would be filtered against stale history.
        std::copy(history.end() - 377, history.end(), history.begin());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
}
BENCHMARK(BM_NaiveComplexTapDecim_378_Down6);

// Final anti-alias filter: 252 taps, 512 samples.
void BM_FirC32_252(benchmark::State& state) {
    const std::vector<float> taps = Taps(252);
    const std::vector<Cf32> in = Signal(Block);
    std::vector<Cf32> out(Block);
    tvipp::FirC32 filter;
    filter.Init(taps.data(), 252, tvipp::TapForm::OnePlusJ, Block);
    for (auto _ : state) {
        filter.Process(in.data(), out.data(), Block);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
}
BENCHMARK(BM_FirC32_252);

// The plain counterpart of BM_FirC32_252: one output per input, so 252 x 512 = 129024 complex
// multiply-adds per call.
void BM_NaiveComplexTapFir_252(benchmark::State& state) {
    const std::vector<float> real = Taps(252);
    std::vector<Cf32> taps(252);
    for (int k = 0; k < 252; ++k) taps[k] = {real[k], real[k]};
    const std::vector<Cf32> in = Signal(Block);
    std::vector<Cf32> out(Block);
    std::vector<Cf32> history(251 + Block);
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), history.begin() + 251);
        for (int n = 0; n < Block; ++n) {
            // Every input is the newest sample once: n = 0 reads indices 251 down to 0, n = 511
            // reads 762 down to 511.
            const Cf32* newest = history.data() + 251 + n;
            Cf32 sum = 0;
            for (int k = 0; k < 252; ++k) sum += taps[k] * newest[-k];
            out[n] = sum;
        }
        std::copy(history.end() - 251, history.end(), history.begin());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
}
BENCHMARK(BM_NaiveComplexTapFir_252);

// The baseband shift's tone: 512 samples per block, the frequency steady.
void BM_ToneGenerator_512(benchmark::State& state) {
    tvipp::ToneGenerator tone;
    std::vector<Cf32> out(Block);
    double phase = 0.0;
    for (auto _ : state) {
        tone.Generate(out.data(), Block, 1.0, 1 - 12345.0 / 192000, phase);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
}
BENCHMARK(BM_ToneGenerator_512);

// The direct alternative: one sin/cos pair per sample in double.
void BM_PolarPerSample_512(benchmark::State& state) {
    std::vector<Cf32> out(Block);
    double phase = 0.0;
    // Radians per sample. 1 - 12345/192000 is about 0.9357 turn, which on sampled points equals
    // -0.0643 turn, a tone at -12345 Hz.
    const double step = 2 * 3.14159265358979323846 * (1 - 12345.0 / 192000);
    for (auto _ : state) {
        for (int n = 0; n < Block; ++n) out[n] = Cf32(std::polar(1.0, phase + step * n));
        // One block advances 479.08 turns; fmod keeps the 0.08 turn, about 0.503 rad. Without it
        // the phase would grow by some 3010 rad per block and lose precision.
        phase = std::fmod(phase + step * Block, 2 * 3.14159265358979323846);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
}
BENCHMARK(BM_PolarPerSample_512);

// Forward FFT, out of place on aligned arrays; argument: order.
void BM_FftPlanForward(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    tvipp::FftPlan plan;
    if (!plan.Create(order, tvipp::FftPlan::Hint::Accurate)) {
        state.SkipWithError("Create failed");
        // SkipWithError does not leave the function, so the return keeps the code below from using
        // a plan that was not created.
        return;
    }
    const int n = plan.Size();
    tvipp::AlignedArray<Cf32> in(n), out(n);
    const std::vector<Cf32> x = Signal(n);
    std::copy(x.begin(), x.end(), in.data());
    for (auto _ : state) {
        plan.Forward(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FftPlanForward)->Arg(11)->Arg(15);

// Plain FFTW on the same size and flags: fftwf_execute of a measured plan on its own arrays.
void BM_FftwExecute(benchmark::State& state) {
    // The argument is the order, as for BM_FftPlanForward: 11 gives 2048 points, 15 gives 32768.
    const int n = 1 << state.range(0);
    auto* in = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
    auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
    const std::vector<Cf32> x = Signal(n);
    // Must follow the planning: FFTW_MEASURE runs trial transforms in these arrays and overwrites
    // what they hold.
    std::copy(x.begin(), x.end(), reinterpret_cast<Cf32*>(in));
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    // Memory from fftwf_malloc has to go back through fftwf_free, not free or delete.
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwExecute)->Arg(11)->Arg(15);

// The inverse adds the 1/N scaling pass over the output.
void BM_FftPlanInverseInPlace(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    tvipp::FftPlan plan;
    if (!plan.Create(order, tvipp::FftPlan::Hint::Accurate)) {
        state.SkipWithError("Create failed");
        return;
    }
    const int n = plan.Size();
    tvipp::AlignedArray<Cf32> data(n);
    const std::vector<Cf32> x = Signal(n);
    std::copy(x.begin(), x.end(), data.data());
    for (auto _ : state) {
        plan.Inverse(data.data(), data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    // Counted in points like the forward benchmark, so the two rates at order 11 compare directly.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FftPlanInverseInPlace)->Arg(11);

}  // namespace
