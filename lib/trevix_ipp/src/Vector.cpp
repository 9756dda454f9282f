// Vector operations: plain loops the compiler vectorises, each built for baseline and AVX2.
// n <= 0 (or a null pointer) does nothing.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Kernels.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

template <class T>
void CopyItems(const T* src, T* dst, int n) {
    if (n <= 0 || src == nullptr || dst == nullptr) return;
    std::memmove(dst, src, sizeof(T) * static_cast<std::size_t>(n));
}

template <class T>
void ZeroItems(T* dst, int n) {
    if (n <= 0 || dst == nullptr) return;
    std::memset(static_cast<void*>(dst), 0, sizeof(T) * static_cast<std::size_t>(n));
}

float* Floats(Cf32* p) { return reinterpret_cast<float*>(p); }
const float* Floats(const Cf32* p) { return reinterpret_cast<const float*>(p); }

TVIPP_KERNEL void AddKernel(const float* a, const float* b, float* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = a[i] + b[i];
}

TVIPP_KERNEL void AddInPlaceKernel(const float* src, float* srcDst, int n) {
    for (int i = 0; i < n; ++i) srcDst[i] += src[i];
}

// (a + jb)(c + jd) = (ac - bd) + j(ad + bc), in plain arithmetic: std::complex's operator*
// adds a NaN/infinity recovery path that stops vectorisation.
TVIPP_KERNEL void MulComplexKernel(const float* src, float* srcDst, int n) {
    for (int i = 0; i < n; ++i) {
        const float a = srcDst[2 * i], b = srcDst[2 * i + 1];
        const float c = src[2 * i], d = src[2 * i + 1];
        srcDst[2 * i] = a * c - b * d;
        srcDst[2 * i + 1] = a * d + b * c;
    }
}

TVIPP_KERNEL void MulConstKernel(float value, float* srcDst, int n) {
    for (int i = 0; i < n; ++i) srcDst[i] *= value;
}

TVIPP_KERNEL void MagnitudeKernel(const float* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        const float re = src[2 * i], im = src[2 * i + 1];
        dst[i] = std::sqrt(re * re + im * im);
    }
}

// c ? a : b on the bit patterns: GCC turns a float ?: into control flow and, under the default
// trapping-math rules, then moves floating-point operations (the division) into its arms, which
// keeps the loop from vectorising; the masks leave it nothing to move.
inline float Select(bool c, float a, float b) {
    const uint32_t mask = 0u - static_cast<uint32_t>(c);
    uint32_t ua, ub;
    std::memcpy(&ua, &a, sizeof ua);
    std::memcpy(&ub, &b, sizeof ub);
    const uint32_t u = (ua & mask) | (ub & ~mask);
    float r;
    std::memcpy(&r, &u, sizeof r);
    return r;
}

// atan2(im, re) without a call per sample, branch-free so that it vectorises. The ratio of the
// smaller to the larger magnitude lies in [0, 1] (no squares: no overflow at any finite value);
// above tan(pi/8) it is moved to (t - 1)/(t + 1) around pi/4, and an odd polynomial of degree 9
// (relative error below 2e-7 on |t| <= tan(pi/8)) gives the arctangent there. The octant is
// then added to or subtracted from pi/2 or pi, each carried as a float plus its remainder. Result
// within a few ulp of atan2f over the whole plane; both zero gives 0 or pi and both infinite an
// odd multiple of pi/4, as atan2 does, and a NaN part gives NaN.
TVIPP_KERNEL void PhaseKernel(const float* __restrict src, float* __restrict dst, int n) {
    constexpr float PiHi = 3.14159274101257324f, PiLo = -8.74227765734758577e-8f;
    constexpr float HalfPiHi = 1.57079637050628662f, HalfPiLo = -4.37113882867379289e-8f;
    constexpr float QuarterPi = 0.785398163397448310f;
    constexpr float TanPiOver8 = 0.414213562373095049f;
    constexpr float Infinity = std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i) {
        const float x = src[2 * i];
        // Adding +0 turns an imaginary part of -0 into +0, so the negative real axis gives +pi
        // and the result stays in (-pi, pi].
        const float y = src[2 * i + 1] + 0.0f;
        const float ax = std::fabs(x), ay = std::fabs(y);
        const bool swap = ay > ax;
        const float small = Select(swap, ax, ay), large = Select(swap, ay, ax);
        // Every operation runs for every sample and selects pick the results.
        // Both zero: 0 / 1 instead of 0 / 0; both infinite: 1 / 1.
        const bool zeros = small == 0.0f, infinities = small == Infinity;
        const float numerator = Select(infinities, 1.0f, small);
        const float denominator = Select(infinities | zeros, 1.0f, large);
        const float a = numerator / denominator;
        const float moved = (a - 1.0f) / (a + 1.0f);
        const bool reduce = a > TanPiOver8;
        const float t = Select(reduce, moved, a);
        const float z = t * t;
        const float p = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z -
                         3.33329491539e-1f) *
                            z * t +
                        t;
        const float pPlusQuarter = QuarterPi + p;
        const float minusP = -p, minusPPlusQuarter = -pPlusQuarter;
        const float angle = Select(reduce, pPlusQuarter, p);  // atan(small / large)
        // By octant: angle, pi - angle, pi/2 - angle or pi/2 + angle (x < 0 includes -0).
        const bool negative = std::signbit(x);
        const float straightHi = Select(negative, PiHi, 0.0f);
        const float straightLo = Select(negative, PiLo, 0.0f);
        const float baseHi = Select(swap, HalfPiHi, straightHi);
        const float baseLo = Select(swap, HalfPiLo, straightLo);
        const float minusAngle = Select(reduce, minusPPlusQuarter, minusP);
        const float r =
            std::copysign((baseHi + Select(swap != negative, minusAngle, angle)) + baseLo, y);
        const bool nan = (x != x) | (y != y);
        const float sum = x + y;  // NaN when either is
        dst[i] = Select(nan, sum, r);
    }
}

TVIPP_KERNEL void ThresholdKernel(float* srcDst, int n, float level) {
    for (int i = 0; i < n; ++i) {
        const float v = srcDst[i];
        srcDst[i] = std::fabs(v) > level ? std::copysign(level, v) : v;
    }
}

TVIPP_KERNEL void ConvertKernel(const int32_t* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]);
}

TVIPP_KERNEL void RoundKernel(const float* src, int32_t* dst, int n) {
    // 2^31 is exact in float; every float below it converts without overflow.
    constexpr float Limit = 2147483648.0f;
    for (int i = 0; i < n; ++i) {
        const float r = std::nearbyint(src[i]);  // current rounding mode: nearest, halves to even
        int32_t v;
        if (r >= Limit)
            v = std::numeric_limits<int32_t>::max();
        else if (r < -Limit)
            v = std::numeric_limits<int32_t>::min();
        else if (r != r)
            v = 0;
        else
            v = static_cast<int32_t>(r);
        dst[i] = v;
    }
}

}  // namespace

void Copy(const float* src, float* dst, int n) { CopyItems(src, dst, n); }
void Copy(const Cf32* src, Cf32* dst, int n) { CopyItems(src, dst, n); }
void Copy(const int32_t* src, int32_t* dst, int n) { CopyItems(src, dst, n); }
void Zero(float* dst, int n) { ZeroItems(dst, n); }
void Zero(Cf32* dst, int n) { ZeroItems(dst, n); }

void Add(const float* a, const float* b, float* dst, int n) {
    if (n <= 0 || a == nullptr || b == nullptr || dst == nullptr) return;
    AddKernel(a, b, dst, n);
}

void AddI(const float* src, float* srcDst, int n) {
    if (n <= 0 || src == nullptr || srcDst == nullptr) return;
    AddInPlaceKernel(src, srcDst, n);
}

void AddI(const Cf32* src, Cf32* srcDst, int n) {
    if (n <= 0 || src == nullptr || srcDst == nullptr) return;
    AddInPlaceKernel(Floats(src), Floats(srcDst), 2 * n);
}

void MulI(const Cf32* src, Cf32* srcDst, int n) {
    if (n <= 0 || src == nullptr || srcDst == nullptr) return;
    MulComplexKernel(Floats(src), Floats(srcDst), n);
}

void MulCI(float value, float* srcDst, int n) {
    if (n <= 0 || srcDst == nullptr) return;
    MulConstKernel(value, srcDst, n);
}

void Magnitude(const Cf32* src, float* dst, int n) {
    if (n <= 0 || src == nullptr || dst == nullptr) return;
    MagnitudeKernel(Floats(src), dst, n);
}

void Phase(const Cf32* src, float* dst, int n) {
    if (n <= 0 || src == nullptr || dst == nullptr) return;
    PhaseKernel(Floats(src), dst, n);
}

void RealToCplx(const float* re, const float* im, Cf32* dst, int n) {
    if (n <= 0 || re == nullptr || dst == nullptr) return;
    float* out = Floats(dst);
    if (im == nullptr) {
        for (int i = 0; i < n; ++i) {
            out[2 * i] = re[i];
            out[2 * i + 1] = 0.0f;
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        out[2 * i] = re[i];
        out[2 * i + 1] = im[i];
    }
}

void ThresholdGtAbsI(float* srcDst, int n, float level) {
    if (n <= 0 || srcDst == nullptr) return;
    ThresholdKernel(srcDst, n, level);
}

void Convert(const int32_t* src, float* dst, int n) {
    if (n <= 0 || src == nullptr || dst == nullptr) return;
    ConvertKernel(src, dst, n);
}

void ConvertRoundNearest(const float* src, int32_t* dst, int n) {
    if (n <= 0 || src == nullptr || dst == nullptr) return;
    RoundKernel(src, dst, n);
}

}  // namespace tvipp
