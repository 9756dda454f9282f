// trevix_ipp's plain vector primitives against VOLK's kernels for the same operation (Debian's
// libvolk2, as GNU Radio runs them; each VOLK call dispatches to the best kernel its own
// ranking picks for this CPU, or the one ~/.volk/volk_config names), on the block sizes the
// chain uses them at: the 2048 bins of a demodulator's filter product, the 512 samples of a
// block. Items are elements per second; what counts is the ratio of each pair. Each pair's
// largest difference from trevix_ipp's result (max_diff, relative to the largest value) says
// whether VOLK's kernel would change the chain's output.
#include <benchmark/benchmark.h>
#include <volk/volk.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace {

using tvipp::Cf32;

void FillComplex(tvipp::AlignedArray<Cf32>& a, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = {value(random), value(random)};
}

void FillReal(tvipp::AlignedArray<float>& a, unsigned seed, float scale = 1.0f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = value(random);
}

void FillInt(tvipp::AlignedArray<int32_t>& a, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> value(-(1 << 23), (1 << 23) - 1);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = value(random);
}

template <class T>
double MaxDiff(const T* a, const T* b, std::size_t n) {
    double diff = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        diff = std::max(diff, static_cast<double>(std::abs(a[i] - b[i])));
        peak = std::max(peak, static_cast<double>(std::abs(a[i])));
    }
    return peak > 0.0 ? diff / peak : diff;
}

template <class F>
void Run(benchmark::State& state, int n, F f) {
    for (auto _ : state) {
        f();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Complex product in place, as the demodulators multiply their bins by the filter (2048). The
// factors have unit magnitude, so that the repeated products stay in range.
void BM_MultiplyInPlace(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool volk = state.range(1) != 0;
    tvipp::AlignedArray<Cf32> a(n), b(n), check(n);
    FillComplex(a, 1);
    for (int i = 0; i < n; ++i) a[i] /= std::abs(a[i]);
    FillComplex(b, 2);
    tvipp::Copy(b.data(), check.data(), n);
    tvipp::MulI(a.data(), check.data(), n);
    tvipp::AlignedArray<Cf32> once(n);
    tvipp::Copy(b.data(), once.data(), n);
    if (volk) {
        volk_32fc_x2_multiply_32fc(once.data(), once.data(), a.data(), n);
        Run(state, n, [&] { volk_32fc_x2_multiply_32fc(b.data(), b.data(), a.data(), n); });
    } else {
        tvipp::MulI(a.data(), once.data(), n);
        Run(state, n, [&] { tvipp::MulI(a.data(), b.data(), n); });
    }
    state.counters["max_diff"] = MaxDiff(check.data(), once.data(), n);
}
BENCHMARK(BM_MultiplyInPlace)->ArgsProduct({{2048}, {0, 1}});

void BM_Magnitude(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool volk = state.range(1) != 0;
    tvipp::AlignedArray<Cf32> a(n);
    tvipp::AlignedArray<float> out(n), check(n);
    FillComplex(a, 3);
    tvipp::Magnitude(a.data(), check.data(), n);
    if (volk) {
        Run(state, n, [&] { volk_32fc_magnitude_32f(out.data(), a.data(), n); });
    } else {
        Run(state, n, [&] { tvipp::Magnitude(a.data(), out.data(), n); });
    }
    state.counters["max_diff"] = MaxDiff(check.data(), out.data(), n);
}
BENCHMARK(BM_Magnitude)->ArgsProduct({{512, 2048}, {0, 1}});

// The carrier tracker's phases (512). max_diff against atan2f, in radians / pi.
void BM_Phase(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool volk = state.range(1) != 0;
    tvipp::AlignedArray<Cf32> a(n);
    tvipp::AlignedArray<float> out(n), check(n);
    FillComplex(a, 4);
    for (int i = 0; i < n; ++i) check[i] = std::atan2(a[i].imag(), a[i].real());
    if (volk) {
        Run(state, n, [&] { volk_32fc_s32f_atan2_32f(out.data(), a.data(), 1.0f, n); });
    } else {
        Run(state, n, [&] { tvipp::Phase(a.data(), out.data(), n); });
    }
    state.counters["max_diff"] = MaxDiff(check.data(), out.data(), n);
}
BENCHMARK(BM_Phase)->ArgsProduct({{512}, {0, 1}});

// The ECSS sidebands' sum, in place (512).
void BM_AddInPlace(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool volk = state.range(1) != 0;
    tvipp::AlignedArray<float> a(n), b(n), once(n), check(n);
    FillReal(a, 5);
    FillReal(b, 6);
    tvipp::Copy(b.data(), check.data(), n);
    tvipp::AddI(a.data(), check.data(), n);
    tvipp::Copy(b.data(), once.data(), n);
    if (volk) {
        volk_32f_x2_add_32f(once.data(), once.data(), a.data(), n);
        Run(state, n, [&] { volk_32f_x2_add_32f(b.data(), b.data(), a.data(), n); });
    } else {
        tvipp::AddI(a.data(), once.data(), n);
        Run(state, n, [&] { tvipp::AddI(a.data(), b.data(), n); });
    }
    state.counters["max_diff"] = MaxDiff(check.data(), once.data(), n);
}
BENCHMARK(BM_AddInPlace)->ArgsProduct({{512}, {0, 1}});

// The output gain on a block, in place (512); -1, so that repeated products stay in range.
void BM_MultiplyConstantInPlace(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool volk = state.range(1) != 0;
    tvipp::AlignedArray<float> a(n), once(n), check(n);
    FillReal(a, 7);
    tvipp::Copy(a.data(), check.data(), n);
    tvipp::MulCI(0.37f, check.data(), n);
    tvipp::Copy(a.data(), once.data(), n);
    if (volk) {
        volk_32f_s32f_multiply_32f(once.data(), once.data(), 0.37f, n);
        Run(state, n, [&] { volk_32f_s32f_multiply_32f(a.data(), a.data(), -1.0f, n); });
    } else {
        tvipp::MulCI(0.37f, once.data(), n);
        Run(state, n, [&] { tvipp::MulCI(-1.0f, a.data(), n); });
    }
    state.counters["max_diff"] = MaxDiff(check.data(), once.data(), n);
}
BENCHMARK(BM_MultiplyConstantInPlace)->ArgsProduct({{512}, {0, 1}});

// 24-bit samples to float.
void BM_ConvertInt(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool volk = state.range(1) != 0;
    tvipp::AlignedArray<int32_t> a(n);
    tvipp::AlignedArray<float> out(n), check(n);
    FillInt(a, 8);
    tvipp::Convert(a.data(), check.data(), n);
    if (volk) {
        Run(state, n, [&] { volk_32i_s32f_convert_32f(out.data(), a.data(), 1.0f, n); });
    } else {
        Run(state, n, [&] { tvipp::Convert(a.data(), out.data(), n); });
    }
    state.counters["max_diff"] = MaxDiff(check.data(), out.data(), n);
}
BENCHMARK(BM_ConvertInt)->ArgsProduct({{512}, {0, 1}});

// The input block's two channels to complex samples at full scale 1.0: one pass in trevix_ipp;
// in VOLK a conversion per channel (by division by 2^23, which is exact) and an interleave.
void BM_ConvertToComplex(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool volk = state.range(1) != 0;
    tvipp::AlignedArray<int32_t> re(n), im(n);
    tvipp::AlignedArray<float> fr(n), fi(n);
    tvipp::AlignedArray<Cf32> out(n), check(n);
    FillInt(re, 9);
    FillInt(im, 10);
    const float scale = 1.0f / 8388608.0f;
    tvipp::ConvertToComplex(re.data(), im.data(), scale, check.data(), n);
    if (volk) {
        Run(state, n, [&] {
            volk_32i_s32f_convert_32f(fr.data(), re.data(), 8388608.0f, n);
            volk_32i_s32f_convert_32f(fi.data(), im.data(), 8388608.0f, n);
            volk_32f_x2_interleave_32fc(reinterpret_cast<lv_32fc_t*>(out.data()), fr.data(),
                                        fi.data(), n);
        });
    } else {
        Run(state, n, [&] { tvipp::ConvertToComplex(re.data(), im.data(), scale, out.data(), n); });
    }
    state.counters["max_diff"] = MaxDiff(check.data(), out.data(), n);
}
BENCHMARK(BM_ConvertToComplex)->ArgsProduct({{512}, {0, 1}});

// The output block to integers (rounded to nearest, saturated).
void BM_ConvertRound(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool volk = state.range(1) != 0;
    tvipp::AlignedArray<float> a(n);
    tvipp::AlignedArray<int32_t> out(n), check(n);
    FillReal(a, 11, 8388608.0f);
    tvipp::ConvertRoundNearest(a.data(), check.data(), n);
    if (volk) {
        Run(state, n, [&] { volk_32f_s32f_convert_32i(out.data(), a.data(), 1.0f, n); });
    } else {
        Run(state, n, [&] { tvipp::ConvertRoundNearest(a.data(), out.data(), n); });
    }
    int differing = 0;
    for (int i = 0; i < n; ++i) differing += out[i] != check[i];
    state.counters["differing"] = differing;
    // The edges of the contract: NaN to 0, saturation at the int32 range, halves to even.
    tvipp::AlignedArray<float> edges(8);
    const float values[8] = {std::nanf(""), 3e9f, -3e9f, 2.5f, -2.5f, 0.5f, 1.5f, -0.0f};
    std::copy(values, values + 8, edges.data());
    tvipp::AlignedArray<int32_t> mine(8), theirs(8);
    tvipp::ConvertRoundNearest(edges.data(), mine.data(), 8);
    volk_32f_s32f_convert_32i(theirs.data(), edges.data(), 1.0f, 8);
    int edgeDiffs = 0;
    for (int i = 0; i < 8; ++i) edgeDiffs += mine[i] != theirs[i];
    state.counters["edge_diffs"] = edgeDiffs;
}
BENCHMARK(BM_ConvertRound)->ArgsProduct({{512}, {0, 1}});

}  // namespace
