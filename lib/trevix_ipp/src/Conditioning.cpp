// Input conditioning: the sound card's 24-bit-scale integers to interleaved complex floats, and
// the first-order DC blocker on complex samples.
#include "Kernels.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

using Floats8 = float __attribute__((vector_size(32), aligned(4), may_alias));
using Index8 = int __attribute__((vector_size(32)));

TVIPP_KERNEL void ConvertPairKernel(const int32_t* re, const int32_t* im, float scale, float* dst,
                                    int n) {
    for (int k = 0; k < n; ++k) {
        dst[2 * k] = static_cast<float>(re[k]) * scale;
        dst[2 * k + 1] = static_cast<float>(im[k]) * scale;
    }
}

// t[k] = x[k] + a t[k-1], out[k] = t[k] - t[k-1], four complex samples (eight floats) a step.
// Within a step the recursion is unrolled into a prefix sum: x + a x[-1] + a^2 x[-2] + a^3 x[-3]
// in two shift-and-add rounds, plus a^(k+1) times the state carried in. The only serial path is
// the state, one multiply-add and one shuffle per four samples instead of one per sample.
TVIPP_KERNEL void DcBlockKernel(float* data, int n, float a, float& stateRe, float& stateIm) {
    const Floats8 zero = {};
    const Floats8 a1 = {a, a, a, a, a, a, a, a};
    const float a2s = a * a;
    const Floats8 a2 = {a2s, a2s, a2s, a2s, a2s, a2s, a2s, a2s};
    const float a3s = a2s * a, a4s = a2s * a2s;
    const Floats8 powers = {a, a, a2s, a2s, a3s, a3s, a4s, a4s};
    const Index8 shiftOne = {8, 9, 0, 1, 2, 3, 4, 5};     // x[k-1], zero in front
    const Index8 shiftTwo = {8, 9, 10, 11, 0, 1, 2, 3};   // x[k-2]
    const Index8 lastOne = {6, 7, 6, 7, 6, 7, 6, 7};      // t[3] everywhere
    Floats8 state = {stateRe, stateIm, stateRe, stateIm, stateRe, stateIm, stateRe, stateIm};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        Floats8& v = *reinterpret_cast<Floats8*>(data + 2 * k);
        Floats8 y = v;
        y += a1 * __builtin_shuffle(y, zero, shiftOne);
        y += a2 * __builtin_shuffle(y, zero, shiftTwo);
        const Floats8 t = y + powers * state;
        v = t - __builtin_shuffle(t, state, shiftOne);
        state = __builtin_shuffle(t, lastOne);
    }
    float sRe = state[0], sIm = state[1];
    for (; k < n; ++k) {
        const float tRe = data[2 * k] + a * sRe, tIm = data[2 * k + 1] + a * sIm;
        data[2 * k] = tRe - sRe;
        data[2 * k + 1] = tIm - sIm;
        sRe = tRe;
        sIm = tIm;
    }
    stateRe = sRe;
    stateIm = sIm;
}

}  // namespace

void ConvertToComplex(const int32_t* re, const int32_t* im, float scale, Cf32* dst, int n) {
    if (n <= 0 || re == nullptr || im == nullptr || dst == nullptr) return;
    ConvertPairKernel(re, im, scale, reinterpret_cast<float*>(dst), n);
}

void DcBlockI(Cf32* data, int n, float pole, Cf32& state) {
    if (n <= 0 || data == nullptr) return;
    float re = state.real(), im = state.imag();
    DcBlockKernel(reinterpret_cast<float*>(data), n, pole, re, im);
    state = Cf32(re, im);
}

}  // namespace tvipp
