// The display thread's per-bin and per-pixel kernels: the analysis window and its fold, the
// levels in dB, the waterfall's palette indices, the averages, the plot columns and the trace
// points. Built for the baseline and for AVX2 (TVIPP_KERNEL); this file is compiled without
// errno from the math functions and without floating-point traps (nothing here reads either),
// so that its square roots and float selects vectorise.
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "Kernels.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

TVIPP_KERNEL void FoldTwoKernel(const float* x0, const float* w0, const float* x1, const float* w1,
                                float* out, int n) {
    for (int i = 0; i < n; ++i) {
        out[2 * i] = x0[2 * i] * w0[i] + x1[2 * i] * w1[-i];
        out[2 * i + 1] = x0[2 * i + 1] * w0[i] + x1[2 * i + 1] * w1[-i];
    }
}

TVIPP_KERNEL void ScaleIntoKernel(const float* x, const float* w, int step, float* out, int n,
                                  bool accumulate) {
    if (accumulate) {
        for (int i = 0; i < n; ++i) {
            out[2 * i] += x[2 * i] * w[i * step];
            out[2 * i + 1] += x[2 * i + 1] * w[i * step];
        }
    } else {
        for (int i = 0; i < n; ++i) {
            out[2 * i] = x[2 * i] * w[i * step];
            out[2 * i + 1] = x[2 * i + 1] * w[i * step];
        }
    }
}

// log2 of a positive float, branch-free so that the loops calling it vectorise: exponent plus
// the natural log of the mantissa (taken in [sqrt(1/2), sqrt(2))) from the atanh series to s^9,
// whose first omitted term is below 4e-10. Scaled to dB it stays within 3e-5 dB of
// 20 log10 over the whole float range. +inf gives 128; zero, negatives and NaN give meaningless
// values, which the callers exclude first.
TVIPP_INLINE float FastLog2(float x) {
    // The mantissa as 1 <= m < 2, halved above sqrt(2) (0x3FB504F3, sqrt(2) as a float) with
    // the exponent raised by one. Chosen in the integer bits, so that the vectorised loops
    // divide once: a float select let GCC compute the series for both m and m / 2.
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t mantissa = bits & 0x007FFFFFu;
    const uint32_t high = mantissa > 0x003504F3u ? 1u : 0u;
    const float exponent = static_cast<float>(static_cast<int32_t>((bits >> 23) + high) - 127);
    const float m = std::bit_cast<float>(mantissa | (0x3F800000u - (high << 23)));
    const float s = (m - 1.0f) / (m + 1.0f), s2 = s * s;
    const float ln =
        2.0f * s *
        (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    return exponent + ln * static_cast<float>(std::numbers::log2e);
}

// 2^y for -126 < y < 127, branch-free: 2^integer part from the exponent bits times 2^fraction
// from its Taylor series to the 7th power; within 1.5e-6 of exp2 (float rounding), which moves
// a waterfall index only where 255 t + 0.5 lies that close to a whole number.
TVIPP_INLINE float FastExp2(float y) {
    // floor(y) without a call, in integers: a float select here, after the callers' limits on
    // y, kept GCC from vectorising the AVX2 build of the waterfall loop.
    const int32_t truncated = static_cast<int32_t>(y);
    const int32_t whole = truncated - (static_cast<float>(truncated) > y ? 1 : 0);
    const float f = (y - static_cast<float>(whole)) * static_cast<float>(std::numbers::ln2);
    const float p =
        1.0f +
        f * (1.0f +
             f * (0.5f +
                  f * (1.0f / 6 +
                       f * (1.0f / 24 + f * (1.0f / 120 + f * (1.0f / 720 + f * (1.0f / 5040)))))));
    const uint32_t scale = static_cast<uint32_t>(whole + 127) << 23;
    return p * std::bit_cast<float>(scale);
}

constexpr float DbPerOctave = 6.0205999f;  // 20 log10(2)

TVIPP_KERNEL void LevelsKernel(float* v, int n, float referenceDb, float floorMagnitude,
                               float floorDb) {
    for (int i = 0; i < n; ++i) {
        const float x = v[i] > floorMagnitude ? v[i] : floorMagnitude;
        const float level = DbPerOctave * FastLog2(x) - referenceDb;
        v[i] = level > floorDb ? (level < 0.0f ? level : 0.0f) : floorDb;
    }
}

TVIPP_KERNEL void WaterfallKernel(const float* level, float* scratch, uint8_t* line, int n,
                                  float floorLevel, float range, float brightness, float contrast) {
    const float invRange = range > 0.0f ? 1.0f / range : 0.0f;
    for (int x = 0; x < n; ++x) {
        const float v = (level[x] - floorLevel) * brightness * invRange;
        const bool above = v > 0.0f;
        // Outside -20 ... 20 octaves the index is 1 or 255 anyway; the limit keeps 2^y finite
        // (and turns a NaN exponent into -20). At or below the floor y = -20 gives index 1
        // (255 x 2^-20 + 0.5 < 1): one select on v, as a second one made GCC duplicate the
        // loop body per case and leave the AVX2 build unvectorised.
        const float octaves = contrast * FastLog2(above ? v : 1.0f);
        const float held = octaves > -20.0f ? (octaves < 20.0f ? octaves : 20.0f) : -20.0f;
        const float y = above ? held : -20.0f;
        const float q = 255.0f * FastExp2(y) + 0.5f;
        scratch[x] = q < 255.0f ? (q >= 1.0f ? q : 1.0f) : 255.0f;
    }
    for (int x = 0; x < n; ++x) line[x] = static_cast<uint8_t>(static_cast<int>(scratch[x]));
}

// A bin's magnitude times scale, from its real and imaginary part.
TVIPP_INLINE float ScaledMagnitude(const float* bin, float scale) {
    return std::sqrt(bin[0] * bin[0] + bin[1] * bin[1]) * scale;
}

TVIPP_KERNEL void AverageKernel(const float* spectrum, float scale, float* avg, float* longAvg,
                                int n, float keep, float share, float longKeep, float longShare) {
    for (int k = 0; k < n; ++k) {
        const float m = ScaledMagnitude(spectrum + 2 * k, scale);
        avg[k] = (keep * avg[k] + m) * share;
        longAvg[k] = (longKeep * longAvg[k] + m) * longShare;
    }
}

TVIPP_KERNEL void GatherKernel(const int32_t* pixelBin, int first, int binCount,
                               const float* spectrum, float scale, const float* avg,
                               const float* longAvg, float* a, float* f, float* g, int n) {
    for (int x = 0; x < n; ++x) {
        int b = pixelBin[x] + first;
        if (b >= binCount) b -= binCount;
        a[x] = avg[b];
        f[x] = ScaledMagnitude(spectrum + 2 * b, scale);
        g[x] = longAvg[b];
    }
}

TVIPP_KERNEL void TraceKernel(const float* level, double offset, double top, double height,
                              double span, int32_t* xy, int n) {
    for (int x = 0; x < n; ++x) {
        const double y = (level[x] + offset - top) * height / span + 0.5;
        const double held =
            y > -2147483648.0 ? (y < 2147483647.0 ? y : 2147483647.0) : -2147483648.0;
        xy[2 * x] = x;
        xy[2 * x + 1] = static_cast<int32_t>(held);
    }
}

}  // namespace

void WindowFoldTwo(const Cf32* x0, const float* w0, const Cf32* x1, const float* w1, Cf32* out,
                   int n) {
    if (n <= 0) return;
    FoldTwoKernel(reinterpret_cast<const float*>(x0), w0, reinterpret_cast<const float*>(x1), w1,
                  reinterpret_cast<float*>(out), n);
}

void WindowScale(const Cf32* x, const float* w, int step, Cf32* out, int n, bool accumulate) {
    if (n <= 0) return;
    ScaleIntoKernel(reinterpret_cast<const float*>(x), w, step, reinterpret_cast<float*>(out), n,
                    accumulate);
}

void LevelsDb(float* v, int n, float referenceDb, float floorMagnitude, float floorDb) {
    if (n <= 0) return;
    LevelsKernel(v, n, referenceDb, floorMagnitude, floorDb);
}

void WaterfallIndices(const float* level, float* scratch, uint8_t* line, int n, float floorLevel,
                      float range, float brightness, float contrast) {
    if (n <= 0) return;
    WaterfallKernel(level, scratch, line, n, floorLevel, range, brightness, contrast);
}

void AverageMagnitudes(const Cf32* spectrum, float scale, float* avg, float* longAvg, int n,
                       float keep, float share, float longKeep, float longShare) {
    if (n <= 0) return;
    AverageKernel(reinterpret_cast<const float*>(spectrum), scale, avg, longAvg, n, keep, share,
                  longKeep, longShare);
}

void GatherColumns(const int32_t* pixelBin, int first, int binCount, const Cf32* spectrum,
                   float scale, const float* avg, const float* longAvg, float* a, float* f,
                   float* g, int n) {
    if (n <= 0) return;
    GatherKernel(pixelBin, first, binCount, reinterpret_cast<const float*>(spectrum), scale, avg,
                 longAvg, a, f, g, n);
}

void TracePoints(const float* level, double offset, double top, double height, double span,
                 int32_t* xy, int n) {
    if (n <= 0) return;
    TraceKernel(level, offset, top, height, span, xy, n);
}

}  // namespace tvipp
