#include "engine/Functions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/FilterTables.h"
#include "engine/Messages.h"

using tvipp::Cf32;

namespace {
constexpr int Block = 512;
// Prescaler stages run in pieces of at most this many outputs, so the filters' working buffers
// stay small whatever the plan.
constexpr int StageChunk = 512;

}  // namespace

TDecimPlan PlanDecimation(double ratio) {
    TDecimPlan p;
    const float r = static_cast<float>(std::clamp(std::isnan(ratio) ? 1.0 : ratio, 1.0, 4096.0));
    // Below 2 the logarithm is negative (or undefined at 1): no integer stage.
    const int c = r - 1.0f >= 1.0f ? static_cast<int>(std::log2(r - 1.0f)) : 0;
    p.K = c / 3;
    p.X4 = c % 3 == 2;
    p.X2 = c % 3 == 1;
    double d = std::pow(8.0, p.K) * (p.X4 ? 4 : 1) * (p.X2 ? 2 : 1);
    p.D = static_cast<int>(d);
    float f = r / static_cast<float>(p.D);
    if (f > 1.5f) {
        if (p.K > 0 && !p.X4 && !p.X2) {
            // One /8 becomes /12 (/6 then /2).
            p.K -= 1;
            p.X2 = p.X6 = p.X6X2 = true;
        } else {
            if (p.X4) p.X4 = false, p.X6 = true;
            if (p.X2) p.X2 = false, p.X3 = true;
        }
        p.D = p.D + p.D / 2;
        f = r / static_cast<float>(p.D);
    }
    p.Nominal = f;
    p.Needed = p.D * Block;
    return p;
}

const double* InterpolationTable() {
    static const std::vector<double> table = [] {
        std::vector<double> t(InterpolationTableSize);
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < InterpolationTableSize; ++i) {
            const double x = -5.0 + i * 0.0001;
            // At whole sample offsets the kernel is exactly 1 (u = 0) or 0, so a resampling
            // position on a sample reproduces that sample bit for bit.
            t[i] = i == 50000 ? 1.0 : i % 10000 == 0 ? 0.0 : std::sin(pi * x) / (pi * x);
        }
        tvipp::WinBlackman(t.data(), InterpolationTableSize, -0.277);
        return t;
    }();
    return table.data();
}

// ------------------------------------------------------------------------------------------
TDnSample::TDnSample()
    : table_(InterpolationTable()), history_(new Cf32[HistorySize]()) {}

void TDnSample::SetStep(double step) {
    Step = std::isnan(step) ? 1.0 : std::clamp(step, 0.5, 4.0);
}

int TDnSample::Process(const Cf32* in, int n, Cf32* out) {
    n = std::clamp(n, 0, MaxInput);
    Cf32* history = history_.get();
    std::copy(in, in + n, history + 9);
    if (WholePosition != -1) Position -= n;

    int produced = 0;
    while ((WholePosition = static_cast<int32_t>(Position)) + 5 < n + 9) {
        const double frac = Position - WholePosition;
        Phase = static_cast<int32_t>(50000.0 - 10000.0 * frac + 0.5);
        double re = 0.0, im = 0.0;
        const Cf32* x = history + WholePosition - 4;
        const double* k = table_ + Phase - 40000;
        for (int t = 0; t < 10; ++t) {
            re += static_cast<double>(x[t].real()) * k[10000 * t];
            im += static_cast<double>(x[t].imag()) * k[10000 * t];
        }
        out[produced++] = Cf32(static_cast<float>(re), static_cast<float>(im));
        Position += Step;
    }
    std::copy(history + n, history + n + 9, history);
    Produced = produced;
    return produced;
}

// ------------------------------------------------------------------------------------------
TDecimator::TDecimator(TSDR& sdr, const Relaxed<bool>& restartChain, const Relaxed<bool>& rateLock)
    : sdr_(sdr), restartChain_(restartChain), rateLock_(rateLock) {
    InterpolationTable();  // built now, not on the input thread's first block
    stageOut_.Allocate(Block);
    remainder_.Allocate(Block * 2);
    resampled_.Allocate(2 * Block + 8);  // steps are >= 0.97 x nominal >= 1: at most 513 outputs
}

void TDecimator::AttachRun(TDnSample* resampler, TCRing* ring) {
    resampler_ = resampler;
    ring_ = ring;
}

bool TDecimator::Restart() {
    if (!prescalerMade_) {
        bool ok = true;
        for (auto& f : decim8_) {
            ok &= f.Init(Decim8Table.Taps, Decim8Table.TapsLen, 8, tvipp::TapForm::OnePlusJ, StageChunk);
        }
        ok &= decim6_.Init(Decim6Table.Taps, Decim6Table.TapsLen, 6, tvipp::TapForm::OnePlusJ, StageChunk);
        ok &= decim4_.Init(Decim4Table.Taps, Decim4Table.TapsLen, 4, tvipp::TapForm::OnePlusJ, StageChunk);
        ok &= decim3_.Init(Decim3Table.Taps, Decim3Table.TapsLen, 3, tvipp::TapForm::OnePlusJ, StageChunk);
        ok &= decim2_.Init(Decim2Table.Taps, Decim2Table.TapsLen, 2, tvipp::TapForm::OnePlusJ, StageChunk);
        if (!ok) {
            FatalError("Errors while trying to initialize the prescaler");
            return false;
        }
        prescalerMade_ = true;
    }

    Plan_ = PlanDecimation(sdr_.DecimRatio);
    nominal_ = static_cast<float>(Plan_.Nominal);
    lowBound_ = 0.97f * nominal_;
    highBound_ = 1.03f * nominal_;
    CurrentRatio_ = nominal_;
    if (resampler_ != nullptr) resampler_->SetStep(CurrentRatio_);
    integral_ = 0.0f;
    BlockCounter_ = 0;

    // Buffers for the new plan; the sizes only change with the ratio, so a restart with the same
    // plan keeps them.
    const auto ensure = [](tvipp::AlignedArray<Cf32>& a, std::size_t n) {
        return a.size() == n || a.Allocate(n);
    };
    bool ok = ensure(accumulation_, Plan_.Needed);
    for (int s = 0, n = Plan_.Needed / 8; s < Plan_.K; ++s, n /= 8) ok &= ensure(intermediate_[s], n);
    if (!ok) {
        FatalError("Errors while trying to initialize the prescaler");
        return false;
    }
    accumulated_ = 0;
    return true;
}

void TDecimator::ControlRatio() {
    std::copy(fills_.begin() + 1, fills_.end(), fills_.begin());
    fills_.back() = sdr_.OutFill;
    std::array<int32_t, FillHistory> sorted = fills_;
    std::nth_element(sorted.begin(), sorted.begin() + 5, sorted.end());
    const int32_t median = sorted[5];

    double ratio = CurrentRatio_;
    if (BlockCounter_++ > 100) {
        const float error = static_cast<float>(median - TargetFill);
        integral_ += error;
        ratio = nominal_ + 0.0002 * error + 0.0000001 * integral_;
        if (ratio < 1.0) ratio = 1.0;
        if (ratio < lowBound_) ratio = lowBound_;
        if (ratio > highBound_) ratio = highBound_;
    }
    if (rateLock_) ratio = nominal_;
    CurrentRatio_ = ratio;
    resampler_->SetStep(ratio);
}

void TDecimator::RunStage(tvipp::FirDecimC32& filter, const Cf32* in, Cf32* out, int outCount) {
    const int down = filter.Down();
    for (int done = 0; done < outCount; done += StageChunk) {
        const int count = std::min(StageChunk, outCount - done);
        filter.Process(in + static_cast<std::size_t>(done) * down, out + done, count);
    }
}

bool TDecimator::Decimate(Cf32* block, Cf32* out) {
    if (restartChain_) failed_ = !Restart();
    if (failed_ || resampler_ == nullptr || ring_ == nullptr) return false;

    ControlRatio();

    if (Plan_.D > 1) {
        std::copy(block, block + Block, accumulation_.data() + accumulated_);
        accumulated_ += Block;
        if (accumulated_ < Plan_.Needed) return false;
        accumulated_ = 0;

        // The /8 stages, then the remainder stage(s); the last stage always writes the 512
        // samples of stageOut_.
        const bool remainder = Plan_.X6 || Plan_.X4 || Plan_.X3 || Plan_.X2;
        const Cf32* src = accumulation_.data();
        int n = Plan_.Needed;
        for (int s = 0; s < Plan_.K; ++s) {
            Cf32* dst = (s == Plan_.K - 1 && !remainder) ? stageOut_.data() : intermediate_[s].data();
            RunStage(decim8_[s], src, dst, n / 8);
            src = dst;
            n /= 8;
        }
        if (Plan_.X6X2) {
            RunStage(decim6_, src, remainder_.data(), n / 6);
            RunStage(decim2_, remainder_.data(), stageOut_.data(), n / 12);
        } else if (remainder) {
            tvipp::FirDecimC32& stage =
                Plan_.X6 ? decim6_ : Plan_.X4 ? decim4_ : Plan_.X3 ? decim3_ : decim2_;
            RunStage(stage, src, stageOut_.data(), n / stage.Down());
        }

        if (!final_.Valid() &&
            !final_.Init(FinalTable.Taps, FinalTable.TapsLen, tvipp::TapForm::OnePlusJ, Block)) {
            FatalError("An error occurred when computing the final anti-alias filter");
            failed_ = true;
            return false;
        }
        final_.Process(stageOut_.data(), block, Block);
    }

    const int m = resampler_->Process(block, Block, resampled_.data());
    ring_->Write(resampled_.data(), m);
    if (ring_->Count() < Block) return false;
    ring_->Read(out, Block);
    return true;
}
