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

// v[0 .. 3]: eight samples in order; s: the state (t of the sample before), as (re, im, re, im).
TVIPP_INLINE void DcBlockEight(Floats4* v, Floats4& s, const TDcPowers& k) {
    const Floats4 zero = {};
    Floats4 y[4], end[4];
    for (int i = 0; i < 4; ++i) {
        y[i] = v[i] + k.a * __builtin_shufflevector(zero, v[i], 0, 1, 4, 5);  // (x0, x1 + a x0)
        end[i] = __builtin_shufflevector(y[i], y[i], 2, 3, 2, 3);
    }
    // End of vector i without the state, then with it.
    const Floats4 e1 = end[1] + k.a2 * end[0];
    const Floats4 e2 = end[2] + k.a2 * e1;
    const Floats4 e3 = end[3] + k.a2 * e2;
    const Floats4 before[4] = {s, end[0] + k.a2 * s, e1 + k.a4 * s, e2 + k.a6 * s};
    for (int i = 0; i < 4; ++i) {
        const Floats4 t = y[i] + k.pair * before[i];
        v[i] = t - __builtin_shufflevector(before[i], t, 0, 1, 4, 5);
    }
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
        Floats4 v[4];
        std::memcpy(v, data + 2 * k, sizeof v);
        DcBlockEight(v, s, powers);
        std::memcpy(data + 2 * k, v, sizeof v);
    }
    float sRe = s[0], sIm = s[1];
    DcBlockTail(data + 2 * k, n - k, a, sRe, sIm);
    stateRe = sRe;
    stateIm = sIm;
}

// Conversion and DC blocker in one pass: the samples are blocked while still in registers.
TVIPP_KERNEL void ConvertDcBlockKernel(const int32_t* re, const int32_t* im, float scale, float* dst,
                                       int n, float a, float& stateRe, float& stateIm) {
    const TDcPowers powers(a);
    const Floats4 gain = {scale, scale, scale, scale};
    Floats4 s = {stateRe, stateIm, stateRe, stateIm};
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        Int4 r[2], q[2];
        std::memcpy(r, re + k, sizeof r);
        std::memcpy(q, im + k, sizeof q);
        Floats4 v[4];
        for (int h = 0; h < 2; ++h) {
            const Floats4 fr = __builtin_convertvector(r[h], Floats4) * gain;
            const Floats4 fq = __builtin_convertvector(q[h], Floats4) * gain;
            v[2 * h] = __builtin_shufflevector(fr, fq, 0, 4, 1, 5);
            v[2 * h + 1] = __builtin_shufflevector(fr, fq, 2, 6, 3, 7);
        }
        DcBlockEight(v, s, powers);
        std::memcpy(dst + 2 * k, v, sizeof v);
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
