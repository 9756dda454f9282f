// Decimating complex FIR by fast convolution (overlap-save).
//
// The line holds the last n - blockIn inputs followed by the new block. Its forward transform
// times the filter spectrum is the spectrum of the circular convolution, whose samples from
// index tapsLen - 1 on equal the linear convolution. Only every down-th of those is wanted:
// keeping every down-th time sample folds the spectrum, F[k] = sum_r Y[k + r n/down], so the
// inverse transform runs on n/down points only. The outputs of the new block sit at the end of
// that short transform.
#include <fftw3.h>

#include <algorithm>
#include <cstring>

#include "Kernels.h"
#include "Planner.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

namespace {

bool Smooth23(int n) {
    while (n % 2 == 0) n /= 2;
    while (n % 3 == 0) n /= 3;
    return n == 1;
}

fftwf_complex* AsFftw(Cf32* p) { return reinterpret_cast<fftwf_complex*>(p); }

// folded[k] = sum_r work[k + r m] * response[k + r m], k < m, as interleaved floats; spelt out
// in real arithmetic (std::complex's operator* does not vectorise).
TVIPP_KERNEL void MultiplyFold(const float* __restrict work, const float* __restrict response,
                               float* __restrict folded, int m, int folds) {
    for (int k = 0; k < m; ++k) {
        const float a = work[2 * k], b = work[2 * k + 1];
        const float c = response[2 * k], d = response[2 * k + 1];
        folded[2 * k] = a * c - b * d;
        folded[2 * k + 1] = a * d + b * c;
    }
    for (int r = 1; r < folds; ++r) {
        const float* w = work + 2 * static_cast<std::ptrdiff_t>(r) * m;
        const float* h = response + 2 * static_cast<std::ptrdiff_t>(r) * m;
        for (int k = 0; k < m; ++k) {
            const float a = w[2 * k], b = w[2 * k + 1];
            const float c = h[2 * k], d = h[2 * k + 1];
            folded[2 * k] += a * c - b * d;
            folded[2 * k + 1] += a * d + b * c;
        }
    }
}

}  // namespace

FastFirDecimC32::~FastFirDecimC32() { Release(); }

void FastFirDecimC32::Release() {
    if (forward_ != nullptr || inverse_ != nullptr) {
        std::lock_guard<std::mutex> guard(PlannerLock());
        if (forward_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
        if (inverse_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
    }
    forward_ = inverse_ = nullptr;
    response_.Release();
    work_.Release();
    folded_.Release();
    line_.Release();
    n_ = blockIn_ = 0;
    down_ = 1;
}

bool FastFirDecimC32::Init(const float* taps, int tapsLen, int down, TapForm form, int blockIn) {
    Release();
    if (taps == nullptr || tapsLen < 1 || down < 1 || blockIn < down || blockIn % down != 0 ||
        blockIn > (1 << 24) || tapsLen > (1 << 20)) {
        return false;
    }
    int n = blockIn + tapsLen - 1;
    n += (down - n % down) % down;
    while (!Smooth23(n)) n += down;
    const int m = n / down;

    if (!response_.Allocate(n) || !work_.Allocate(n) || !folded_.Allocate(m) || !line_.Allocate(n)) {
        Release();
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(PlannerLock());
        // These filters run on every chain block for the program's life and are made once: a
        // fully measured plan is worth its fraction of a second (half the transform time at
        // 3456 points against a time-limited plan, measured here).
        fftwf_set_timelimit(FFTW_NO_TIMELIMIT);
        // Planning overwrites the arrays; they are filled afterwards.
        forward_ = fftwf_plan_dft_1d(n, AsFftw(line_.data()), AsFftw(work_.data()), FFTW_FORWARD,
                                     FFTW_MEASURE | FFTW_PRESERVE_INPUT);
        inverse_ = fftwf_plan_dft_1d(m, AsFftw(folded_.data()), AsFftw(folded_.data()),
                                     FFTW_BACKWARD, FFTW_MEASURE);
    }
    if (forward_ == nullptr || inverse_ == nullptr) {
        Release();
        return false;
    }

    // Spectrum of the taps, with the tap form and the inverse transform's 1/n.
    Zero(line_.data(), n);
    for (int k = 0; k < tapsLen; ++k) line_[k] = Cf32(taps[k], 0.0f);
    fftwf_execute(static_cast<fftwf_plan>(forward_));
    const Cf32 factor = (form == TapForm::OnePlusJ ? Cf32(1.0f, 1.0f) : Cf32(1.0f, 0.0f)) /
                        static_cast<float>(n);
    for (int k = 0; k < n; ++k) response_[k] = work_[k] * factor;

    n_ = n;
    down_ = down;
    blockIn_ = blockIn;
    Reset();
    return true;
}

void FastFirDecimC32::Reset() {
    if (line_.size() != 0) Zero(line_.data(), static_cast<int>(line_.size()));
}

void FastFirDecimC32::Process(const Cf32* in, Cf32* out) {
    if (blockIn_ == 0) return;
    const int history = n_ - blockIn_;
    const int m = n_ / down_;
    std::memcpy(line_.data() + history, in, sizeof(Cf32) * blockIn_);
    fftwf_execute(static_cast<fftwf_plan>(forward_));
    MultiplyFold(reinterpret_cast<const float*>(work_.data()),
                 reinterpret_cast<const float*>(response_.data()),
                 reinterpret_cast<float*>(folded_.data()), m, down_);
    fftwf_execute(static_cast<fftwf_plan>(inverse_));
    std::memcpy(out, folded_.data() + history / down_, sizeof(Cf32) * (blockIn_ / down_));
    std::memmove(line_.data(), line_.data() + blockIn_, sizeof(Cf32) * history);
}

}  // namespace tvipp
