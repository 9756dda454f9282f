// ToneGenerator: out[n] = magnitude exp(j (2 pi r n + phase)).
//
// Sample n = 64 m + k is start * coarse[m] * fine[k] with start = magnitude exp(j phase); the
// product start * coarse[m] is formed once per 64 samples, so each sample costs one complex
// multiply in double. Every table entry is computed directly from r (never by recursion), so
// the error stays at a few double roundings (about 1e-15) however long the tone runs.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Kernels.h"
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

// out[k] = src[k] * base[k / 64] * fine[k % 64]: the tone made and applied in one pass, with the
// same float roundings as RotateTable followed by a complex product.
TVIPP_KERNEL void MixTable(const float* src, const float* fine, const float* bases, float* out,
                           int count) {
    for (int first = 0, m = 0; first < count; first += 64, ++m) {
        const float baseRe = bases[2 * m], baseIm = bases[2 * m + 1];
        const int n = count - first < 64 ? count - first : 64;
        const float* x = src + 2 * first;
        float* y = out + 2 * first;
        for (int k = 0; k < n; ++k) {
            const float re = fine[2 * k], im = fine[2 * k + 1];
            const float toneRe = baseRe * re - baseIm * im;
            const float toneIm = baseRe * im + baseIm * re;
            const float a = x[2 * k], b = x[2 * k + 1];
            y[2 * k] = a * toneRe - b * toneIm;
            y[2 * k + 1] = a * toneIm + b * toneRe;
        }
    }
}

}  // namespace

ToneGenerator::ToneGenerator()
    : fine_(FineSteps), fineFloat_(FineSteps), coarse_(MaxBlock / FineSteps),
      bases_(2 * MaxBlock / FineSteps) {}

void ToneGenerator::Rebuild(double rFreq) {
    for (int k = 0; k < FineSteps; ++k) {
        fine_[k] = Turns(rFreq * k);
        fineFloat_[k] = Cf32(static_cast<float>(fine_[k].real()), static_cast<float>(fine_[k].imag()));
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
    if (count < 0 || count > MaxBlock || (count > 0 && (out == nullptr || src == nullptr))) return false;
    PrepareBases(count, magnitude, rFreq, phase);
    MixTable(reinterpret_cast<const float*>(src), reinterpret_cast<const float*>(fineFloat_.data()),
             bases_.data(), reinterpret_cast<float*>(out), count);
    return true;
}

void ToneGenerator::PrepareBases(int count, double magnitude, double rFreq, double& phase) {
    // A sampled tone at r + 1 is the tone at r: work with r in [0, 1). The sum can round up to
    // exactly 1 for a tiny negative r.
    double r = rFreq - std::floor(rFreq);
    if (r >= 1.0) r = 0.0;
    if (r != tableFreq_) Rebuild(r);

    // The start of each run of FineSteps samples, start * coarse[m] in double, then rounded.
    const std::complex<double> start(magnitude * std::cos(phase), magnitude * std::sin(phase));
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
}

}  // namespace tvipp
