// Input conditioning: the sound card's 24-bit-scale integers to interleaved complex floats, and
// the first-order DC blocker on complex samples.
#include <cstring>

#include "Kernels.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

TVIPP_KERNEL void ConvertPairKernel(const int32_t* re, const int32_t* im, float scale, float* dst,
                                    int n) {
    for (int k = 0; k < n; ++k) {
        dst[2 * k] = static_cast<float>(re[k]) * scale;
        dst[2 * k + 1] = static_cast<float>(im[k]) * scale;
    }
}

// --- DC blocker: t[k] = x[k] + a t[k-1], out[k] = t[k] - t[k-1] ---------------------------
//
// Eight complex samples a step, in four 128-bit vectors of two samples each (on CPUs that split
// 256-bit work in halves, as the one this was measured on, 128-bit shuffles are the cheap ones).
// Each vector's own two-sample recursion is a shift and a multiply-add; the ends of the four
// vectors then follow from each other by powers of a, and the state carried in enters every
// end by a single multiply-add with its own power. So the only serial path is one multiply-add
// per eight samples, instead of one per sample in the plain loop, and the results agree with
// that loop to float rounding.
using Floats4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

struct TDcPowers {
    Floats4 a, a2, a4, a6, a8, pair;  // splats of a^k; pair = (a, a, a^2, a^2)
    explicit TDcPowers(float p) {
        const float p2 = p * p, p4 = p2 * p2, p6 = p4 * p2, p8 = p4 * p4;
        a = Floats4{p, p, p, p};
        a2 = Floats4{p2, p2, p2, p2};
        a4 = Floats4{p4, p4, p4, p4};
        a6 = Floats4{p6, p6, p6, p6};
        a8 = Floats4{p8, p8, p8, p8};
        pair = Floats4{p, p, p2, p2};
    }
};

// v0 .. v3: eight samples in order; s: the state (t of the sample before), as (re, im, re, im).
// Plain vector variables throughout: arrays of vectors would be kept on the stack.
TVIPP_INLINE void DcBlockEight(Floats4& v0, Floats4& v1, Floats4& v2, Floats4& v3, Floats4& s,
                               const TDcPowers& k) {
    const Floats4 zero = {};
    // Each vector's own recursion: (x0, x1 + a x0); its end (t of its second sample) in both
    // halves.
    const Floats4 y0 = v0 + k.a * __builtin_shufflevector(zero, v0, 0, 1, 4, 5);
    const Floats4 y1 = v1 + k.a * __builtin_shufflevector(zero, v1, 0, 1, 4, 5);
    const Floats4 y2 = v2 + k.a * __builtin_shufflevector(zero, v2, 0, 1, 4, 5);
    const Floats4 y3 = v3 + k.a * __builtin_shufflevector(zero, v3, 0, 1, 4, 5);
    const Floats4 end0 = __builtin_shufflevector(y0, y0, 2, 3, 2, 3);
    const Floats4 end1 = __builtin_shufflevector(y1, y1, 2, 3, 2, 3);
    const Floats4 end2 = __builtin_shufflevector(y2, y2, 2, 3, 2, 3);
    const Floats4 end3 = __builtin_shufflevector(y3, y3, 2, 3, 2, 3);
    // The true t before each vector: the ends without the state, then with it.
    const Floats4 e1 = end1 + k.a2 * end0;
    const Floats4 e2 = end2 + k.a2 * e1;
    const Floats4 e3 = end3 + k.a2 * e2;
    const Floats4 b1 = end0 + k.a2 * s, b2 = e1 + k.a4 * s, b3 = e2 + k.a6 * s;
    const auto finish = [&k](const Floats4& y, const Floats4& before, Floats4& v)
        __attribute__((always_inline)) {
        const Floats4 t = y + k.pair * before;
        v = t - __builtin_shufflevector(before, t, 0, 1, 4, 5);
    };
    finish(y0, s, v0);
    finish(y1, b1, v1);
    finish(y2, b2, v2);
    finish(y3, b3, v3);
    s = e3 + k.a8 * s;
}

TVIPP_INLINE void DcBlockTail(float* data, int n, float a, float& sRe, float& sIm) {
    for (int k = 0; k < n; ++k) {
        const float tRe = data[2 * k] + a * sRe, tIm = data[2 * k + 1] + a * sIm;
        data[2 * k] = tRe - sRe;
        data[2 * k + 1] = tIm - sIm;
        sRe = tRe;
        sIm = tIm;
    }
}

TVIPP_KERNEL void DcBlockKernel(float* data, int n, float a, float& stateRe, float& stateIm) {
    const TDcPowers powers(a);
    Floats4 s = {stateRe, stateIm, stateRe, stateIm};
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        Floats4 v0, v1, v2, v3;
        std::memcpy(&v0, data + 2 * k, sizeof v0);
        std::memcpy(&v1, data + 2 * k + 4, sizeof v1);
        std::memcpy(&v2, data + 2 * k + 8, sizeof v2);
        std::memcpy(&v3, data + 2 * k + 12, sizeof v3);
        DcBlockEight(v0, v1, v2, v3, s, powers);
        std::memcpy(data + 2 * k, &v0, sizeof v0);
        std::memcpy(data + 2 * k + 4, &v1, sizeof v1);
        std::memcpy(data + 2 * k + 8, &v2, sizeof v2);
        std::memcpy(data + 2 * k + 12, &v3, sizeof v3);
    }
    float sRe = s[0], sIm = s[1];
    DcBlockTail(data + 2 * k, n - k, a, sRe, sIm);
    stateRe = sRe;
    stateIm = sIm;
}

// Conversion and DC blocker in one pass: the samples are blocked while still in registers.
TVIPP_KERNEL void ConvertDcBlockKernel(const int32_t* re, const int32_t* im, float scale,
                                       float* dst, int n, float a, float& stateRe, float& stateIm) {
    const TDcPowers powers(a);
    const Floats4 gain = {scale, scale, scale, scale};
    Floats4 s = {stateRe, stateIm, stateRe, stateIm};
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        Int4 r0, r1, q0, q1;
        std::memcpy(&r0, re + k, sizeof r0);
        std::memcpy(&r1, re + k + 4, sizeof r1);
        std::memcpy(&q0, im + k, sizeof q0);
        std::memcpy(&q1, im + k + 4, sizeof q1);
        const Floats4 fr0 = __builtin_convertvector(r0, Floats4) * gain;
        const Floats4 fq0 = __builtin_convertvector(q0, Floats4) * gain;
        const Floats4 fr1 = __builtin_convertvector(r1, Floats4) * gain;
        const Floats4 fq1 = __builtin_convertvector(q1, Floats4) * gain;
        Floats4 v0 = __builtin_shufflevector(fr0, fq0, 0, 4, 1, 5);
        Floats4 v1 = __builtin_shufflevector(fr0, fq0, 2, 6, 3, 7);
        Floats4 v2 = __builtin_shufflevector(fr1, fq1, 0, 4, 1, 5);
        Floats4 v3 = __builtin_shufflevector(fr1, fq1, 2, 6, 3, 7);
        DcBlockEight(v0, v1, v2, v3, s, powers);
        std::memcpy(dst + 2 * k, &v0, sizeof v0);
        std::memcpy(dst + 2 * k + 4, &v1, sizeof v1);
        std::memcpy(dst + 2 * k + 8, &v2, sizeof v2);
        std::memcpy(dst + 2 * k + 12, &v3, sizeof v3);
    }
    for (int j = k; j < n; ++j) {
        dst[2 * j] = static_cast<float>(re[j]) * scale;
        dst[2 * j + 1] = static_cast<float>(im[j]) * scale;
    }
    float sRe = s[0], sIm = s[1];
    DcBlockTail(dst + 2 * k, n - k, a, sRe, sIm);
    stateRe = sRe;
    stateIm = sIm;
}

}  // namespace

void ConvertToComplex(const int32_t* re, const int32_t* im, float scale, Cf32* dst, int n) {
    if (n <= 0 || re == nullptr || im == nullptr || dst == nullptr) return;
    ConvertPairKernel(re, im, scale, reinterpret_cast<float*>(dst), n);
}

void ConvertDcBlock(const int32_t* re, const int32_t* im, float scale, float pole, Cf32& state,
                    Cf32* dst, int n) {
    if (n <= 0 || re == nullptr || im == nullptr || dst == nullptr) return;
    float sRe = state.real(), sIm = state.imag();
    ConvertDcBlockKernel(re, im, scale, reinterpret_cast<float*>(dst), n, pole, sRe, sIm);
    state = Cf32(sRe, sIm);
}

void DcBlockI(Cf32* data, int n, float pole, Cf32& state) {
    if (n <= 0 || data == nullptr) return;
    float re = state.real(), im = state.imag();
    DcBlockKernel(reinterpret_cast<float*>(data), n, pole, re, im);
    state = Cf32(re, im);
}

}  // namespace tvipp
