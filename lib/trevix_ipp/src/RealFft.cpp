// RealFftPlan: the inverse real transform of N points by one complex transform of N/2.
//
// With M = N/2 and the Hermitian spectrum X (X[k + M] = conj X[M - k]), the even and odd samples
// are the inverse transforms of E[k] = X[k] + conj X[M - k] and
// O[k] = (X[k] - conj X[M - k]) exp(j 2 pi k / N), k < M; z = IDFT_M(E + j O) is then
// x[2m] + j x[2m + 1], which is the real output read as interleaved floats. FFTW's own c2r
// codelets ran no faster here than its complex transform of all N points; this way costs a
// complex transform of half the size and one pass over the bins. The complex plan is measured
// within the planner's time limit (the wisdom makes later plans of the size immediate).
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Kernels.h"
#include "Planner.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

// z[k] = E[k] + j O[k] for k = 0 .. m-1 from the m + 1 bins x (interleaved floats); twiddles w[k]
// = exp(j 2 pi k / 2m).
TVIPP_KERNEL void Pack(const float* __restrict x, const float* __restrict w, float* __restrict z,
                       int m) {
    // k = 0: bins 0 and m are taken as real.
    {
        const float a = x[0], b = x[2 * m];
        z[0] = a + b;
        z[1] = a - b;
    }
    for (int k = 1; k < m; ++k) {
        const float ar = x[2 * k], ai = x[2 * k + 1];
        const float br = x[2 * (m - k)], bi = -x[2 * (m - k) + 1];  // conj X[m - k]
        const float er = ar + br, ei = ai + bi;
        const float dr = ar - br, di = ai - bi;
        const float c = w[2 * k], s = w[2 * k + 1];
        const float orr = dr * c - di * s, oi = dr * s + di * c;
        z[2 * k] = er - oi;  // E + j O
        z[2 * k + 1] = ei + orr;
    }
}

}  // namespace

struct RealFftPlan::Plans {
    fftwf_plan inverse = nullptr;  // complex, N/2 points, out of place, aligned arrays
    AlignedArray<Cf32> twiddles;   // exp(j 2 pi k / N), k < N/2
    AlignedArray<Cf32> packed;     // E + j O
    AlignedArray<float> output;    // for outputs that are not SIMD-aligned
};

RealFftPlan::~RealFftPlan() { Release(); }

bool RealFftPlan::Create(int order) {
    Release();
    if (order < MinOrder || order > MaxOrder) return false;
    const int n = 1 << order, m = n / 2;
    auto* plans = new (std::nothrow) Plans;
    if (plans == nullptr) return false;
    if (!plans->twiddles.Allocate(m) || !plans->packed.Allocate(m) || !plans->output.Allocate(n)) {
        delete plans;
        return false;
    }
    for (int k = 0; k < m; ++k) {
        const double a = 2.0 * M_PI * k / n;
        plans->twiddles[k] = Cf32(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
    }
    {
        std::lock_guard<std::mutex> guard(PlannerLock());
        fftwf_set_timelimit(PlanTimeLimitSeconds);
        NotePlansMade(1);
        // Measuring overwrites the arrays: both are filled per call.
        plans->inverse = PlanMeasured(FFTW_MEASURE, [&](unsigned flags) {
            return fftwf_plan_dft_1d(m, reinterpret_cast<fftwf_complex*>(plans->packed.data()),
                                     reinterpret_cast<fftwf_complex*>(plans->output.data()),
                                     FFTW_BACKWARD, flags);
        });
    }
    if (plans->inverse == nullptr) {
        delete plans;
        return false;
    }
    plans_ = plans;
    size_ = n;
    return true;
}

void RealFftPlan::Release() {
    if (plans_ != nullptr) {
        std::lock_guard<std::mutex> guard(PlannerLock());
        if (plans_->inverse != nullptr) fftwf_destroy_plan(plans_->inverse);
        delete plans_;
    }
    plans_ = nullptr;
    size_ = 0;
}

bool RealFftPlan::Inverse(const Cf32* in, float* out) const {
    if (plans_ == nullptr || in == nullptr || out == nullptr) return false;
    const int m = size_ / 2;
    Pack(reinterpret_cast<const float*>(in),
         reinterpret_cast<const float*>(plans_->twiddles.data()),
         reinterpret_cast<float*>(plans_->packed.data()), m);
    const bool aligned = fftwf_alignment_of(out) == 0;
    float* target = aligned ? out : plans_->output.data();
    fftwf_execute_dft(plans_->inverse, reinterpret_cast<fftwf_complex*>(plans_->packed.data()),
                      reinterpret_cast<fftwf_complex*>(target));
    if (!aligned) Copy(plans_->output.data(), out, size_);
    return true;
}

// --- FastFirF32 ------------------------------------------------------------------------------

namespace {
// s[k] *= h[k] over bins complex bins.
TVIPP_KERNEL void MultiplyBins(const float* __restrict h, float* __restrict s, int bins) {
    for (int k = 0; k < bins; ++k) {
        const float a = h[2 * k], b = h[2 * k + 1], c = s[2 * k], d = s[2 * k + 1];
        s[2 * k] = a * c - b * d;
        s[2 * k + 1] = a * d + b * c;
    }
}
}  // namespace

FastFirF32::~FastFirF32() { Release(); }

void FastFirF32::Release() {
    DestroyPlanPair(forward_, inverse_);
    response_.Release();
    spectrum_.Release();
    line_.Release();
    output_.Release();
    n_ = block_ = tapsLen_ = 0;
}

bool FastFirF32::Init(const double* taps, int tapsLen, int block) {
    constexpr int MaxTransform = 1 << 20;
    if (taps == nullptr || tapsLen < 1 || block < 1 || tapsLen > MaxTransform ||
        block > MaxTransform) {
        Release();
        return false;
    }
    int n = 2;
    while (n < tapsLen - 1 + block) n *= 2;
    if (n != n_ || block != block_) {
        Release();
        const int bins = n / 2 + 1;
        if (!response_.Allocate(bins) || !spectrum_.Allocate(bins) || !line_.Allocate(n) ||
            !output_.Allocate(n)) {
            Release();
            return false;
        }
        {
            std::lock_guard<std::mutex> guard(PlannerLock());
            fftwf_set_timelimit(PlanTimeLimitSeconds);
            NotePlansMade(2);
            // Measuring overwrites the arrays: they are filled below.
            forward_ = PlanMeasured(FFTW_MEASURE, [&](unsigned flags) {
                return fftwf_plan_dft_r2c_1d(
                    n, line_.data(), reinterpret_cast<fftwf_complex*>(spectrum_.data()), flags);
            });
            inverse_ = PlanMeasured(FFTW_MEASURE, [&](unsigned flags) {
                return fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(spectrum_.data()),
                                             output_.data(), flags);
            });
        }
        if (forward_ == nullptr || inverse_ == nullptr) {
            Release();
            return false;
        }
        n_ = n;
        block_ = block;
    }
    // The taps' spectrum through the line's plan (the line is cleared afterwards).
    float* line = line_.data();
    std::fill(line, line + n_, 0.0f);
    const float scale = 1.0f / static_cast<float>(n_);
    for (int k = 0; k < tapsLen; ++k) line[k] = static_cast<float>(taps[k]);
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_), line,
                          reinterpret_cast<fftwf_complex*>(response_.data()));
    for (int k = 0; k <= n_ / 2; ++k) response_[k] *= scale;  // a power of two: exact
    tapsLen_ = tapsLen;
    Reset();
    return true;
}

void FastFirF32::Reset() {
    if (line_.data() != nullptr) std::fill(line_.data(), line_.data() + n_, 0.0f);
}

void FastFirF32::Process(const float* in, float* out) {
    if (!Valid() || in == nullptr || out == nullptr) return;
    float* line = line_.data();
    const int history = n_ - block_;
    std::memcpy(line + history, in, sizeof(float) * block_);
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_), line,
                          reinterpret_cast<fftwf_complex*>(spectrum_.data()));
    MultiplyBins(reinterpret_cast<const float*>(response_.data()),
                 reinterpret_cast<float*>(spectrum_.data()), n_ / 2 + 1);
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverse_),
                          reinterpret_cast<fftwf_complex*>(spectrum_.data()), output_.data());
    // Outputs history .. n - 1 see no wrap-around: history >= tapsLen - 1.
    std::memcpy(out, output_.data() + history, sizeof(float) * block_);
    std::memmove(line, line + block_, sizeof(float) * history);
}

}  // namespace tvipp
