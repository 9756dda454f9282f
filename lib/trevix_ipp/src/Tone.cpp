// ToneGenerator: out[n] = magnitude exp(j (2 pi r n + phase)).
//
// Sample n = 64 m + k is start * coarse[m] * fine[k] with start = magnitude exp(j phase); the
// product start * coarse[m] is formed once per 64 samples in double and rounded, so each sample
// costs one complex multiply in float (about 1e-7 of error). Every table entry is computed
// directly from r (never by recursion). The start value is carried from one call to the next
// for a caller that hands back the phase (one double product a call) and taken from the phase
// itself every 256 calls, so its error stays at a few double roundings however long the tone
// runs.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Kernels.h"
#if TVIPP_HAS_AVX2
#include <immintrin.h>
#endif

#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;

// exp(j 2 pi turns), with the whole turns removed first so the argument stays small.
std::complex<double> Turns(double turns) {
    const double fraction = turns - std::floor(turns);
    return {std::cos(TwoPi * fraction), std::sin(TwoPi * fraction)};
}

// out[k] = base * fine[k] for k < count, as interleaved floats. Written out in real arithmetic:
// std::complex's operator* adds NaN/infinity recovery that blocks vectorisation. In float: the
// base and the table are correctly rounded values of their double originals, so a sample is off
// by a few 1e-8, far below anything a 24-bit signal can show, at a quarter of the cost.
TVIPP_KERNEL void RotateTable(const float* fine, float baseRe, float baseIm, float* out,
                              int count) {
    for (int k = 0; k < count; ++k) {
        const float re = fine[2 * k];
        const float im = fine[2 * k + 1];
        out[2 * k] = baseRe * re - baseIm * im;
        out[2 * k + 1] = baseRe * im + baseIm * re;
    }
}

// out[k] = src[k] * base[k / 64] * fine[k % 64]: the tone made and applied in one pass. With
// the base b = (br, bi), fine value f = (fr, fi) and sample s = (sr, si): the tone is
// t = f (br, br) + swap(f) (-bi, bi), from the table of the fine values and the table of the
// same values with re and im swapped, and the output is s (tr, tr) -+ swap(s) (ti, ti), minus
// in re and plus in im. `tables` holds the two tables of 64 values, 128 floats each.
TVIPP_INLINE void MixSample(const float* fine, const float* x, float br, float bi, float* y,
                            int k) {
    const float fr = fine[2 * k], fi = fine[2 * k + 1];
    const float tr = fr * br - fi * bi, ti = fi * br + fr * bi;
    const float sr = x[2 * k], si = x[2 * k + 1];
    y[2 * k] = sr * tr - si * ti;
    y[2 * k + 1] = si * tr + sr * ti;
}

TVIPP_KERNEL void MixTable(const float* src, const float* tables, const float* bases, float* out,
                           int count) {
    for (int first = 0, m = 0; first < count; first += 64, ++m) {
        const int n = count - first < 64 ? count - first : 64;
        for (int k = 0; k < n; ++k)
            MixSample(tables, src + 2 * first, bases[2 * m], bases[2 * m + 1], out + 2 * first, k);
    }
}

#if TVIPP_HAS_AVX2
// The same with AVX2 and FMA: per four samples two products for the tone, then the duplicated
// parts of the tone, one product with the swapped samples and one multiply-subtract-add. The
// vectoriser's code for the scalar form shuffled both operands of both products (one and a half
// times as long here); FMA's subtract-add has no portable spelling, hence the intrinsics.
TVIPP_AVX2 void MixTableAvx2(const float* src, const float* tables, const float* bases, float* out,
                             int count) {
    const float* swapped = tables + 128;
    for (int first = 0, m = 0; first < count; first += 64, ++m) {
        const float br = bases[2 * m], bi = bases[2 * m + 1];
        const __m256 baseRe = _mm256_set1_ps(br);
        const __m256 baseIm = _mm256_setr_ps(-bi, bi, -bi, bi, -bi, bi, -bi, bi);
        const int n = count - first < 64 ? count - first : 64;
        const float* x = src + 2 * first;
        float* y = out + 2 * first;
        int k = 0;
        for (; k + 4 <= n; k += 4) {
            const __m256 t =
                _mm256_fmadd_ps(_mm256_load_ps(tables + 2 * k), baseRe,
                                _mm256_mul_ps(_mm256_load_ps(swapped + 2 * k), baseIm));
            const __m256 v = _mm256_loadu_ps(x + 2 * k);
            const __m256 cross = _mm256_mul_ps(_mm256_permute_ps(v, 0xB1), _mm256_movehdup_ps(t));
            _mm256_storeu_ps(y + 2 * k, _mm256_fmaddsub_ps(v, _mm256_moveldup_ps(t), cross));
        }
        for (; k < n; ++k) MixSample(tables, x, br, bi, y, k);
    }
}
#endif

void Mix(const float* src, const float* tables, const float* bases, float* out, int count) {
#if TVIPP_HAS_AVX2
    if (CpuHasAvx2Fma()) return MixTableAvx2(src, tables, bases, out, count);
#endif
    MixTable(src, tables, bases, out, count);
}

}  // namespace

ToneGenerator::ToneGenerator()
    : fine_(FineSteps),
      fineFloat_(FineSteps),
      coarse_(MaxBlock / FineSteps),
      bases_(2 * MaxBlock / FineSteps),
      mixTables_(4 * FineSteps) {}

void ToneGenerator::Rebuild(double rFreq) {
    for (int k = 0; k < FineSteps; ++k) {
        fine_[k] = Turns(rFreq * k);
        fineFloat_[k] =
            Cf32(static_cast<float>(fine_[k].real()), static_cast<float>(fine_[k].imag()));
        // MixTable's tables: the values, then the values with re and im swapped.
        const float fr = fineFloat_[k].real(), fi = fineFloat_[k].imag();
        mixTables_[2 * k] = fr;
        mixTables_[2 * k + 1] = fi;
        mixTables_[2 * FineSteps + 2 * k] = fi;
        mixTables_[2 * FineSteps + 2 * k + 1] = fr;
    }
    for (int m = 0; m < MaxBlock / FineSteps; ++m)
        coarse_[m] = Turns(rFreq * static_cast<double>(FineSteps * m));
    tableFreq_ = rFreq;
}

bool ToneGenerator::Generate(Cf32* out, int count, double magnitude, double rFreq, double& phase) {
    if (count < 0 || count > MaxBlock || (count > 0 && out == nullptr)) return false;
    PrepareBases(count, magnitude, rFreq, phase);
    float* dst = reinterpret_cast<float*>(out);
    const float* fine = reinterpret_cast<const float*>(fineFloat_.data());
    for (int first = 0, m = 0; first < count; first += FineSteps, ++m) {
        RotateTable(fine, bases_[2 * m], bases_[2 * m + 1], dst + 2 * first,
                    std::min(FineSteps, count - first));
    }
    return true;
}

bool ToneGenerator::Mix(const Cf32* src, Cf32* out, int count, double magnitude, double rFreq,
                        double& phase) {
    if (count < 0 || count > MaxBlock || (count > 0 && (out == nullptr || src == nullptr)))
        return false;
    PrepareBases(count, magnitude, rFreq, phase);
    tvipp::Mix(reinterpret_cast<const float*>(src), mixTables_.data(), bases_.data(),
               reinterpret_cast<float*>(out), count);
    return true;
}

void ToneGenerator::PrepareBases(int count, double magnitude, double rFreq, double& phase) {
    // A sampled tone at r + 1 is the tone at r: work with r in [0, 1). The sum can round up to
    // exactly 1 for a tiny negative r.
    double r = rFreq - std::floor(rFreq);
    if (r >= 1.0) r = 0.0;
    if (r != tableFreq_) Rebuild(r);

    // The tone's first value: carried over from the previous call when the caller hands back
    // the phase that call left (a block chain does), which saves a sine and a cosine per block;
    // taken from the phase itself otherwise, and every ResyncCalls calls, so that the rounding
    // of the carried product (some 1e-16 a call) never builds up.
    std::complex<double> start;
    if (phase == carriedPhase_ && magnitude == carriedMagnitude_ && r == carriedFreq_ &&
        carriedCalls_ < ResyncCalls) {
        start = carriedStart_;
        ++carriedCalls_;
    } else {
        start = std::complex<double>(magnitude * std::cos(phase), magnitude * std::sin(phase));
        carriedCalls_ = 0;
    }
    // The start of each run of FineSteps samples, start * coarse[m] in double, then rounded.
    for (int first = 0, m = 0; first < count; first += FineSteps, ++m) {
        const std::complex<double> c = coarse_[m];
        bases_[2 * m] = static_cast<float>(start.real() * c.real() - start.imag() * c.imag());
        bases_[2 * m + 1] = static_cast<float>(start.real() * c.imag() + start.imag() * c.real());
    }

    // phase + 2 pi r count in [0, 2 pi); the whole turns of r * count go first, for precision.
    const double turns = r * count;
    double next = std::fmod(phase + TwoPi * (turns - std::floor(turns)), TwoPi);
    if (next < 0.0) next += TwoPi;
    if (next >= TwoPi) next = 0.0;
    phase = next;

    // The value at the returned phase, for the next call: start exp(j 2 pi r count).
    const int whole = count / FineSteps, rest = count % FineSteps;
    carriedPhase_ = std::numeric_limits<double>::quiet_NaN();  // matches no phase
    if (whole < static_cast<int>(coarse_.size())) {
        carriedStart_ = start * coarse_[whole] * fine_[rest];
        carriedPhase_ = next;
        carriedMagnitude_ = magnitude;
        carriedFreq_ = r;
    }
}

}  // namespace tvipp
