// Interpolation by a tabulated kernel of 24 taps: the rows of the kernel by phase and the
// resampling loop over them, built for 128-bit vectors and, picked at run time where the CPU has
// AVX2 and FMA, for 256-bit ones (TVIPP_AVX2).
#include <bit>
#include <cstdint>
#include <cstring>

#include "Kernels.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {
using Floats4 = float __attribute__((vector_size(16)));
using Floats8 = float __attribute__((vector_size(32)));
// The helpers passing 8-float vectors are always inlined, so no call ever passes one: GCC's
// note that the baseline build would pass them differently from an AVX one does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

constexpr int Taps = Interpolator24::Taps;
constexpr int Phases = Interpolator24::Phases;
constexpr int Groups = Taps / 8;  // 8-tap groups per output
constexpr int RowFloats = 2 * Taps;

// The rows: the kernel laid out by phase, in float. Row p (0 .. 255) serves the fractions
// p / 256 .. (p + 1) / 256: tap j (0 .. 23, sample whole - 11 + j) is a + mu b with a the kernel
// at offset j - 11 - p / 256, a + b the same at the next phase and mu the fraction's remainder
// (0 .. 1) in phase steps. A row holds, per group of 8 taps, the eight a and then the eight b,
// each eight in the order 0 1 4 5 2 3 6 7: spread in place (within 128-bit halves) to 0 0 1 1
// 2 2 3 3 and 4 4 5 5 6 6 7 7 they meet the interleaved (re, im) samples. 192 bytes, three cache
// lines per output. Float taps and sums keep the output within a few float roundings of the
// double-precision sum (a few parts in 1e7 of the signal), which is the precision the float
// output holds anyway. Row 0 is exactly the unit impulse at j = 11: whole positions stay exact.
// The output loop over the history, for 128-bit vectors (Wide false) or 256-bit ones. Outputs
// while the whole position is below end; position, whole and phase as the loop leaves them.
// Inlined into each of the two builds below.
template <bool Wide>
__attribute__((always_inline)) inline int ResampleLoop(const Cf32* history, const float* rows,
                                                       double& position, double step, int32_t end,
                                                       int32_t& whole, int32_t& phase, Cf32* out) {
    constexpr int Half = Taps / 2 - 1;  // taps before the position's sample
    // One output: the taps of its fraction from its row's two parts, spread against the
    // interleaved samples, the products summed as a tree into (re, im, re, im). Vectors pass
    // by reference: these helpers are inlined, and 256-bit values by value would change the ABI
    // of the baseline build.
    const auto partial = [ history, rows ](int32_t w, int32_t p, float mu, Floats4& sum)
        __attribute__((always_inline)) {
        const float* x = reinterpret_cast<const float*>(history + w - Half);
        const float* k = rows + p * RowFloats;
        // One vector variable per load: arrays filled by one copy end up on the stack.
        if constexpr (Wide) {
            // Per group, the taps 0 1 4 5 | 2 3 6 7 spread in place to 0 0 1 1 | 2 2 3 3 and
            // 4 4 5 5 | 6 6 7 7, against the samples 0 .. 3 and 4 .. 7.
            const auto group = [ x, k, mu ](int g, Floats8& s) __attribute__((always_inline)) {
                Floats8 a, b, x0, x1;
                std::memcpy(&a, k + 16 * g, sizeof a);
                std::memcpy(&b, k + 16 * g + 8, sizeof b);
                std::memcpy(&x0, x + 16 * g, sizeof x0);
                std::memcpy(&x1, x + 16 * g + 8, sizeof x1);
                const Floats8 c = a + mu * b;
                s = x0 * __builtin_shufflevector(c, c, 0, 0, 1, 1, 4, 4, 5, 5) +
                    x1 * __builtin_shufflevector(c, c, 2, 2, 3, 3, 6, 6, 7, 7);
            };
            Floats8 s0, s1, s2;
            group(0, s0);
            group(1, s1);
            group(2, s2);
            const Floats8 t = (s0 + s1) + s2;
            sum = __builtin_shufflevector(t, t, 0, 1, 2, 3) +
                  __builtin_shufflevector(t, t, 4, 5, 6, 7);
        } else {
            // Per group, the halves 0 1 4 5 and 2 3 6 7, each spread to two pairs of taps.
            const auto group = [ x, k, mu ](int g, Floats4& s) __attribute__((always_inline)) {
                Floats4 a0, a1, b0, b1, x0, x1, x2, x3;
                std::memcpy(&a0, k + 16 * g, sizeof a0);
                std::memcpy(&a1, k + 16 * g + 4, sizeof a1);
                std::memcpy(&b0, k + 16 * g + 8, sizeof b0);
                std::memcpy(&b1, k + 16 * g + 12, sizeof b1);
                std::memcpy(&x0, x + 16 * g, sizeof x0);
                std::memcpy(&x1, x + 16 * g + 4, sizeof x1);
                std::memcpy(&x2, x + 16 * g + 8, sizeof x2);
                std::memcpy(&x3, x + 16 * g + 12, sizeof x3);
                const Floats4 c0 = a0 + mu * b0, c1 = a1 + mu * b1;
                s = (x0 * __builtin_shufflevector(c0, c0, 0, 0, 1, 1) +
                     x2 * __builtin_shufflevector(c0, c0, 2, 2, 3, 3)) +
                    (x1 * __builtin_shufflevector(c1, c1, 0, 0, 1, 1) +
                     x3 * __builtin_shufflevector(c1, c1, 2, 2, 3, 3));
            };
            Floats4 s0, s1, s2;
            group(0, s0);
            group(1, s1);
            group(2, s2);
            sum = (s0 + s1) + s2;
        }
    };
    static_assert(Groups == 3);
    // Whole position, phase row and remainder from the position in fixed point, 40 fraction
    // bits: exact (positions stay below 2^12), and integer shifts instead of conversions back
    // and forth.
    constexpr int FractionBits = 40, PhaseBits = std::countr_zero(unsigned{Phases});
    static_assert(1 << PhaseBits == Phases);
    const auto phaseOf = [](double pos, int32_t& w, float& mu) {
        const int64_t fixed = static_cast<int64_t>(pos * 0x1p40);
        constexpr int rest = FractionBits - PhaseBits;
        w = static_cast<int32_t>(fixed >> FractionBits);
        mu = static_cast<float>(fixed & ((int64_t{1} << rest) - 1)) *
             (1.0f / static_cast<float>(int64_t{1} << rest));
        return static_cast<int32_t>(fixed >> rest) & (Phases - 1);
    };
    int produced = 0;
    // Two outputs a step, their last additions in one vector.
    for (;;) {
        float mu0, mu1;
        int32_t nextWhole;
        const int32_t p0 = phaseOf(position, whole, mu0);
        const double next = position + step;
        const int32_t p1 = phaseOf(next, nextWhole, mu1);
        if (nextWhole >= end) break;
        Floats4 a, b;
        partial(whole, p0, mu0, a);
        partial(nextWhole, p1, mu1, b);
        const Floats4 pair =
            __builtin_shufflevector(a, b, 0, 1, 4, 5) + __builtin_shufflevector(a, b, 2, 3, 6, 7);
        std::memcpy(reinterpret_cast<float*>(out + produced), &pair, sizeof pair);
        produced += 2;
        phase = p1;
        position = next + step;
    }
    if (whole < end) {
        float mu;
        phase = phaseOf(position, whole, mu);
        Floats4 a;
        partial(whole, phase, mu, a);
        out[produced++] = Cf32(a[0] + a[2], a[1] + a[3]);
        position += step;
        whole = static_cast<int32_t>(position);
    }
    return produced;
}

int ResampleBaseline(const Cf32* history, const float* rows, double& position, double step,
                     int32_t end, int32_t& whole, int32_t& phase, Cf32* out) {
    return ResampleLoop<false>(history, rows, position, step, end, whole, phase, out);
}

#if TVIPP_HAS_AVX2
TVIPP_AVX2 int ResampleAvx2(const Cf32* history, const float* rows, double& position, double step,
                            int32_t end, int32_t& whole, int32_t& phase, Cf32* out) {
    return ResampleLoop<true>(history, rows, position, step, end, whole, phase, out);
}
#endif
}  // namespace

bool Interpolator24::Build(const double* table) {
    if (table == nullptr || !rows_.Allocate(Phases * RowFloats)) return false;
    for (int p = 0; p < Phases; ++p) {
        for (int j = 0; j < Taps; ++j) {
            const int i = (j + 1) * Phases - p;
            const int q = j % 8, at = (q & 1) | (q & 4) >> 1 | (q & 2) << 1;
            float* group = &rows_[p * RowFloats + (j / 8) * 16 + at];
            group[0] = static_cast<float>(table[i]);
            group[8] = static_cast<float>(table[i - 1] - table[i]);
        }
    }
    return true;
}

int Interpolator24::Resample(const Cf32* history, double& position, double step, int32_t end,
                             int32_t& whole, int32_t& phase, Cf32* out) const {
    if (rows_.data() == nullptr) return 0;
#if TVIPP_HAS_AVX2
    if (CpuHasAvx2Fma())
        return ResampleAvx2(history, rows_.data(), position, step, end, whole, phase, out);
#endif
    return ResampleBaseline(history, rows_.data(), position, step, end, whole, phase, out);
}

}  // namespace tvipp
