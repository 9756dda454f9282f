// The demodulators' per-bin and per-sample kernels: sideband selection by conjugate mirroring
// with the filter product, the bins backwards, and the samples and magnitudes ahead of the AGC.
// Each is built for the baseline and for AVX2 (TVIPP_KERNEL); the per-bin loops over
// interleaved (re, im) pairs are written in GCC's vector types where the vectoriser's own form
// split and re-interleaved every operand.
#include <cmath>
#include <cstring>

#include "Kernels.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

TVIPP_KERNEL void MirroredHalfKernel(const float* __restrict hf, const float* __restrict x, int n,
                                     bool lower, float* __restrict out) {
    const auto product = [&](int k, float re, float im) {
        const float a = hf[2 * k], b = hf[2 * k + 1];
        out[2 * k] = a * re - b * im;
        out[2 * k + 1] = a * im + b * re;
    };
    product(0, x[0], x[1]);
    product(n / 2, x[n], x[n + 1]);
    if (lower) {
        for (int k = 1; k < n / 2; ++k) product(k, x[2 * (n - k)], -x[2 * (n - k) + 1]);
    } else {
        for (int k = 1; k < n / 2; ++k) product(k, x[2 * k], x[2 * k + 1]);
    }
}

TVIPP_KERNEL void ReverseKernel(const Cf32* __restrict bins, Cf32* __restrict reversed, int n) {
    reversed[0] = bins[0];
    int k = 1;
#if defined(__GNUC__) && !defined(__clang__)
    // Four bins at a time, their order turned by one shuffle: the vectoriser leaves a
    // backwards loop over (re, im) pairs scalar.
    using Floats8 = float __attribute__((vector_size(32)));
    using Indices8 = int __attribute__((vector_size(32)));
    const float* x = reinterpret_cast<const float*>(bins);
    float* out = reinterpret_cast<float*>(reversed);
    for (; k + 4 <= n; k += 4) {
        Floats8 v;
        std::memcpy(&v, x + 2 * (n - k - 3), sizeof(v));  // bins n - k - 3 .. n - k
        v = __builtin_shuffle(v, Indices8{6, 7, 4, 5, 2, 3, 0, 1});
        std::memcpy(out + 2 * k, &v, sizeof(v));
    }
#endif
    for (; k < n; ++k) reversed[k] = bins[n - k];
}

TVIPP_KERNEL void MirroredWeightedKernel(const float* __restrict filter, const float* __restrict x,
                                         const float* __restrict reversed,
                                         const float* __restrict gains, int n, bool lower,
                                         float* __restrict p) {
    const auto run = [&](int begin, int end, const float* __restrict from, float sign) {
        int k = begin;
#if defined(__GNUC__) && !defined(__clang__)
        // Four bins at a time on the interleaved (re, im) pairs, the same products per bin as
        // the loop below.
        using Floats4 = float __attribute__((vector_size(16)));
        using Floats8 = float __attribute__((vector_size(32)));
        using Indices8 = int __attribute__((vector_size(32)));
        const Floats8 signs = {1.0f, sign, 1.0f, sign, 1.0f, sign, 1.0f, sign};
        const Floats8 minusRe = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
        for (; k + 4 <= end; k += 4) {
            Floats8 v, f;
            Floats4 g4;
            std::memcpy(&v, from + 2 * k, sizeof(v));
            std::memcpy(&f, filter + 2 * k, sizeof(f));
            std::memcpy(&g4, gains + k, sizeof(g4));
            const Floats8 g = __builtin_shufflevector(g4, g4, 0, 0, 1, 1, 2, 2, 3, 3);
            const Floats8 a = (v * signs) * g;  // (re, im) = (x re g, (sign x im) g)
            const Floats8 re = __builtin_shuffle(a, Indices8{0, 0, 2, 2, 4, 4, 6, 6});
            const Floats8 im = __builtin_shuffle(a, Indices8{1, 1, 3, 3, 5, 5, 7, 7});
            const Floats8 fSwapped = __builtin_shuffle(f, Indices8{1, 0, 3, 2, 5, 4, 7, 6});
            const Floats8 out = re * f + (im * fSwapped) * minusRe;  // (re c - im s, re s + im c)
            std::memcpy(p + 2 * k, &out, sizeof(out));
        }
#endif
        for (; k < end; ++k) {
            const float re = from[2 * k] * gains[k], im = (sign * from[2 * k + 1]) * gains[k];
            const float c = filter[2 * k], s = filter[2 * k + 1];
            p[2 * k] = re * c - im * s;
            p[2 * k + 1] = re * s + im * c;
        }
    };
    run(0, 1, x, 1.0f);
    run(n / 2, n / 2 + 1, x, 1.0f);
    if (lower) {
        run(1, n / 2, reversed, -1.0f);
        run(n / 2 + 1, n, x, 1.0f);
    } else {
        run(1, n / 2, x, 1.0f);
        run(n / 2 + 1, n, reversed, -1.0f);
    }
}

TVIPP_KERNEL void RotatedRealKernel(const float* __restrict r, float b0, float b1,
                                    float* __restrict d, float* __restrict m, int count) {
    for (int n = 0; n < count; n += 2) {
        for (int odd = 0; odd < 2; ++odd) {
            const float b = odd != 0 ? b0 - b1 : b0 + b1;
            const float re = r[n + odd] + b, im = b - r[n + odd];
            d[n + odd] = re;
            m[n + odd] = std::sqrt(re * re + im * im);
        }
    }
}

TVIPP_KERNEL void RealAndMagnitudeKernel(const float* __restrict y, float* __restrict d,
                                         float* __restrict m, int count) {
    for (int n = 0; n < count; ++n) {
        const float re = y[2 * n], im = y[2 * n + 1];
        d[n] = re;
        m[n] = std::sqrt(re * re + im * im);
    }
}

}  // namespace

void MulMirroredHalf(const Cf32* h, const Cf32* x, int n, bool lower, Cf32* out) {
    if (n < 2 || n % 2 != 0) return;
    MirroredHalfKernel(reinterpret_cast<const float*>(h), reinterpret_cast<const float*>(x), n,
                       lower, reinterpret_cast<float*>(out));
}

void ReverseBins(const Cf32* x, Cf32* out, int n) {
    if (n < 1) return;
    ReverseKernel(x, out, n);
}

void MulMirroredWeighted(const Cf32* h, const Cf32* x, const Cf32* reversed, const float* gains,
                         int n, bool lower, Cf32* out) {
    if (n < 2 || n % 2 != 0) return;
    MirroredWeightedKernel(reinterpret_cast<const float*>(h), reinterpret_cast<const float*>(x),
                           reinterpret_cast<const float*>(reversed), gains, n, lower,
                           reinterpret_cast<float*>(out));
}

void RotatedRealAndMagnitude(const float* r, float b0, float b1, float* re, float* magnitude,
                             int n) {
    if (n < 2 || n % 2 != 0) return;
    RotatedRealKernel(r, b0, b1, re, magnitude, n);
}

void RealAndMagnitude(const Cf32* y, float* re, float* magnitude, int n) {
    if (n < 1) return;
    RealAndMagnitudeKernel(reinterpret_cast<const float*>(y), re, magnitude, n);
}

}  // namespace tvipp
