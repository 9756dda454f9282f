// FIR filters on a flat delay line.
//
// Each filter keeps line_ = [the last tapsLen - 1 inputs | room for one block]. A call copies
// its block behind the history, computes every output as one dot product of the reversed taps
// with a contiguous stretch of the line, and moves the last tapsLen - 1 inputs to the front.
// The complex filters store each real tap twice (h, h) so that the dot product runs over the
// interleaved (re, im) floats directly: even lanes sum the real part, odd lanes the imaginary.
#include <algorithm>
#include <cstring>
#include <new>

#include "Kernels.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

// Unaligned, aliasing views of 8 floats / 4 doubles. In the baseline clone each is two SSE
// registers.
using Floats8 = float __attribute__((vector_size(32), aligned(4), may_alias));
using Doubles4 = double __attribute__((vector_size(32), aligned(8), may_alias));

template <class Vector, class T>
TVIPP_INLINE const Vector& Load(const T* p) {
    return *reinterpret_cast<const Vector*>(p);
}

// Independent partial sums. Without -ffast-math the compiler keeps the order of a single sum,
// so the parallelism is spelt out with vector types: four outputs at a time, each with two
// 8-float accumulators, are eight independent AVX chains that hide the FMA latency, and each
// tap load serves four outputs. The 8-wide and 2-wide loops take the remaining taps exactly,
// with no zero padding that would let a non-finite input outside the window leak into an
// output. The single and the four-way form sum in the same order, so an output does not depend
// on how the calls split the stream.
TVIPP_INLINE void DotInterleaved(const float* __restrict taps2, const float* __restrict x, int len2,
                                 float& re, float& im) {
    Floats8 a0 = {}, a1 = {};
    int j = 0;
    for (; j + 16 <= len2; j += 16) {
        a0 += Load<Floats8>(taps2 + j) * Load<Floats8>(x + j);
        a1 += Load<Floats8>(taps2 + j + 8) * Load<Floats8>(x + j + 8);
    }
    for (; j + 8 <= len2; j += 8) a0 += Load<Floats8>(taps2 + j) * Load<Floats8>(x + j);
    float tailRe = 0.0f, tailIm = 0.0f;
    for (; j < len2; j += 2) {
        tailRe += taps2[j] * x[j];
        tailIm += taps2[j + 1] * x[j + 1];
    }
    // Even lanes hold real parts, odd lanes imaginary parts.
    const Floats8 a = a0 + a1;
    re = ((a[0] + a[2]) + (a[4] + a[6])) + tailRe;
    im = ((a[1] + a[3]) + (a[5] + a[7])) + tailIm;
}

TVIPP_INLINE void Store(float re, float im, bool onePlusJ, float* out) {
    if (onePlusJ) {
        // (a + jb)(1 + j) = (a - b) + j(a + b)
        out[0] = re - im;
        out[1] = re + im;
    } else {
        out[0] = re;
        out[1] = im;
    }
}

// Outputs o = 0 .. 3 of windows x + o * stride, summed as DotInterleaved does.
TVIPP_INLINE void DotInterleavedQuad(const float* __restrict taps2, const float* __restrict x,
                                     int stride, int len2, float* re, float* im) {
    Floats8 acc[4][2] = {};
    int j = 0;
    for (; j + 16 <= len2; j += 16) {
        const Floats8 t0 = Load<Floats8>(taps2 + j), t1 = Load<Floats8>(taps2 + j + 8);
        for (int o = 0; o < 4; ++o) {
            acc[o][0] += t0 * Load<Floats8>(x + o * stride + j);
            acc[o][1] += t1 * Load<Floats8>(x + o * stride + j + 8);
        }
    }
    for (; j + 8 <= len2; j += 8) {
        const Floats8 t = Load<Floats8>(taps2 + j);
        for (int o = 0; o < 4; ++o) acc[o][0] += t * Load<Floats8>(x + o * stride + j);
    }
    for (int o = 0; o < 4; ++o) {
        float tailRe = 0.0f, tailIm = 0.0f;
        const float* y = x + o * stride;
        for (int k = j; k < len2; k += 2) {
            tailRe += taps2[k] * y[k];
            tailIm += taps2[k + 1] * y[k + 1];
        }
        const Floats8 a = acc[o][0] + acc[o][1];
        re[o] = ((a[0] + a[2]) + (a[4] + a[6])) + tailRe;
        im[o] = ((a[1] + a[3]) + (a[5] + a[7])) + tailIm;
    }
}

// out[n] = f * sum_j taps2[j] line[n * stride + j] as interleaved complex values.
TVIPP_KERNEL void FilterInterleaved(const float* taps2, int len2, const float* line, int stride,
                                    float* out, int count, bool onePlusJ) {
    int n = 0;
    for (; n + 4 <= count; n += 4) {
        float re[4], im[4];
        DotInterleavedQuad(taps2, line + static_cast<std::ptrdiff_t>(n) * stride, stride, len2, re,
                           im);
        for (int o = 0; o < 4; ++o) Store(re[o], im[o], onePlusJ, out + 2 * (n + o));
    }
    for (; n < count; ++n) {
        float re, im;
        DotInterleaved(taps2, line + static_cast<std::ptrdiff_t>(n) * stride, len2, re, im);
        Store(re, im, onePlusJ, out + 2 * n);
    }
}

TVIPP_KERNEL void FilterReal(const double* __restrict tapsReversed, int tapsLen,
                             const double* __restrict line, float* out, int count) {
    for (int n = 0; n < count; ++n) {
        const double* x = line + n;
        Doubles4 a0 = {}, a1 = {}, a2 = {}, a3 = {};
        int j = 0;
        for (; j + 16 <= tapsLen; j += 16) {
            a0 += Load<Doubles4>(tapsReversed + j) * Load<Doubles4>(x + j);
            a1 += Load<Doubles4>(tapsReversed + j + 4) * Load<Doubles4>(x + j + 4);
            a2 += Load<Doubles4>(tapsReversed + j + 8) * Load<Doubles4>(x + j + 8);
            a3 += Load<Doubles4>(tapsReversed + j + 12) * Load<Doubles4>(x + j + 12);
        }
        double tail = 0.0;
        for (; j < tapsLen; ++j) tail += tapsReversed[j] * x[j];
        const Doubles4 a = (a0 + a1) + (a2 + a3);
        out[n] = static_cast<float>(((a[0] + a[1]) + (a[2] + a[3])) + tail);
    }
}

// Reversed taps, each twice: taps2[2i] = taps2[2i + 1] = taps[tapsLen - 1 - i].
void ReverseDoubled(const float* taps, int tapsLen, std::vector<float>& taps2) {
    taps2.resize(2 * static_cast<std::size_t>(tapsLen));
    for (int i = 0; i < tapsLen; ++i) taps2[2 * i] = taps2[2 * i + 1] = taps[tapsLen - 1 - i];
}

// Largest block a filter accepts: keeps every index of the line (in floats) inside int.
constexpr long long MaxLineSamples = 1LL << 28;

}  // namespace

// ---------------------------------------------------------------------------------------------
bool FirC32::Init(const float* taps, int tapsLen, TapForm form, int maxBlock) {
    tapsLen_ = 0;
    taps2_.clear();
    line_.clear();
    if (taps == nullptr || tapsLen < 1 || maxBlock < 1) return false;
    if (static_cast<long long>(tapsLen) + maxBlock > MaxLineSamples) return false;
    try {
        ReverseDoubled(taps, tapsLen, taps2_);
        line_.assign(static_cast<std::size_t>(tapsLen - 1 + maxBlock), Cf32{});
    } catch (const std::bad_alloc&) {
        taps2_.clear();
        line_.clear();
        return false;
    }
    tapsLen_ = tapsLen;
    maxBlock_ = maxBlock;
    form_ = form;
    return true;
}

void FirC32::Reset() { std::fill(line_.begin(), line_.end(), Cf32{}); }

void FirC32::Process(const Cf32* in, Cf32* out, int count) {
    if (!Valid() || in == nullptr || out == nullptr) return;
    const int history = tapsLen_ - 1;
    // A block larger than maxBlock runs in pieces; the delay line makes that seamless.
    while (count > 0) {
        const int n = std::min(count, maxBlock_);
        std::memcpy(line_.data() + history, in, sizeof(Cf32) * n);
        FilterInterleaved(taps2_.data(), 2 * tapsLen_, reinterpret_cast<const float*>(line_.data()),
                          2, reinterpret_cast<float*>(out), n, form_ == TapForm::OnePlusJ);
        std::memmove(line_.data(), line_.data() + n, sizeof(Cf32) * history);
        in += n;
        out += n;
        count -= n;
    }
}

// ---------------------------------------------------------------------------------------------
bool FirDecimC32::Init(const float* taps, int tapsLen, int down, TapForm form, int maxOutputs) {
    tapsLen_ = 0;
    taps2_.clear();
    line_.clear();
    if (taps == nullptr || tapsLen < 1 || down < 1 || maxOutputs < 1) return false;
    const long long maxInputs = static_cast<long long>(maxOutputs) * down;
    if (tapsLen + maxInputs > MaxLineSamples) return false;
    try {
        ReverseDoubled(taps, tapsLen, taps2_);
        line_.assign(static_cast<std::size_t>(tapsLen - 1 + maxInputs), Cf32{});
    } catch (const std::bad_alloc&) {
        taps2_.clear();
        line_.clear();
        return false;
    }
    tapsLen_ = tapsLen;
    down_ = down;
    maxOutputs_ = maxOutputs;
    form_ = form;
    return true;
}

void FirDecimC32::Reset() { std::fill(line_.begin(), line_.end(), Cf32{}); }

void FirDecimC32::Process(const Cf32* in, Cf32* out, int outCount) {
    if (!Valid() || in == nullptr || out == nullptr) return;
    const int history = tapsLen_ - 1;
    while (outCount > 0) {
        const int n = std::min(outCount, maxOutputs_);
        const int inputs = n * down_;
        std::memcpy(line_.data() + history, in, sizeof(Cf32) * inputs);
        // Output m of the piece ends at input m * down, so its window starts m * down samples
        // (2 m down floats) into the line.
        FilterInterleaved(taps2_.data(), 2 * tapsLen_, reinterpret_cast<const float*>(line_.data()),
                          2 * down_, reinterpret_cast<float*>(out), n, form_ == TapForm::OnePlusJ);
        std::memmove(line_.data(), line_.data() + inputs, sizeof(Cf32) * history);
        in += inputs;
        out += n;
        outCount -= n;
    }
}

// ---------------------------------------------------------------------------------------------
bool FirF32D::Init(const double* taps, int tapsLen, int maxBlock) {
    tapsLen_ = 0;
    tapsReversed_.clear();
    line_.clear();
    if (taps == nullptr || tapsLen < 1 || maxBlock < 1) return false;
    if (static_cast<long long>(tapsLen) + maxBlock > MaxLineSamples) return false;
    try {
        tapsReversed_.assign(taps, taps + tapsLen);
        std::reverse(tapsReversed_.begin(), tapsReversed_.end());
        line_.assign(static_cast<std::size_t>(tapsLen - 1 + maxBlock), 0.0);
    } catch (const std::bad_alloc&) {
        tapsReversed_.clear();
        line_.clear();
        return false;
    }
    tapsLen_ = tapsLen;
    maxBlock_ = maxBlock;
    return true;
}

void FirF32D::Reset() { std::fill(line_.begin(), line_.end(), 0.0); }

void FirF32D::Process(const float* in, float* out, int count) {
    if (!Valid() || in == nullptr || out == nullptr) return;
    const int history = tapsLen_ - 1;
    while (count > 0) {
        const int n = std::min(count, maxBlock_);
        std::copy(in, in + n, line_.begin() + history);
        FilterReal(tapsReversed_.data(), tapsLen_, line_.data(), out, n);
        std::memmove(line_.data(), line_.data() + n, sizeof(double) * history);
        in += n;
        out += n;
        count -= n;
    }
}

}  // namespace tvipp
