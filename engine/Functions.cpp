#include "engine/Functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/FilterTables.h"
#include "platform/Messages.h"

using tvipp::Cf32;

namespace {
constexpr int Block = 512;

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

namespace {
// The modified Bessel function of the first kind, order 0, by its power series
// sum_k ((x/2)^k / k!)^2: all terms positive, so no cancellation; for the window's arguments
// (0 .. 9.5) it agrees with std::cyl_bessel_i within 3e-15 of the value, at a tenth of its cost.
double BesselI0(double x) {
    const double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 100 && term > sum * 1e-17; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}
}  // namespace

const double* InterpolationTable() {
    // Computed for the offsets 0 .. 12 and mirrored: the kernel is even, and each value is the
    // same whichever sign its offset has. Every float the resampler's rows take from it is the
    // one the library's Bessel function gives (the rows are checked against that).
    static const std::vector<double> table = [] {
        std::vector<double> t(InterpolationTableSize);
        const double pi = 3.14159265358979323846;
        const double half = InterpolationTaps / 2;
        const double i0Beta = BesselI0(InterpolationBeta);
        t[InterpolationCentre] = 1.0;  // at whole sample offsets exactly 1 (u = 0) or 0
        for (int offset = 1; offset <= InterpolationCentre; ++offset) {
            const double u = static_cast<double>(offset) / InterpolationPhases;
            const double r = u / half;
            const double window =
                BesselI0(InterpolationBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
            const double value =
                offset % InterpolationPhases == 0 ? 0.0 : std::sin(pi * u) / (pi * u) * window;
            t[InterpolationCentre + offset] = value;
            t[InterpolationCentre - offset] = value;
        }
        return t;
    }();
    return table.data();
}

namespace {
// The resampler's rows: the table above by phase, in float, in the interpolator's layout. Built
// once, kept for the program's life.
const tvipp::Interpolator24& InterpolationRows() {
    static const tvipp::Interpolator24 rows = [] {
        tvipp::Interpolator24 r;
        r.Build(InterpolationTable());
        return r;
    }();
    return rows;
}
}  // namespace

// ------------------------------------------------------------------------------------------
TDnSample::TDnSample() : rows_(InterpolationRows()), history_(new Cf32[HistorySize]()) {}

void TDnSample::SetStep(double step) { Step = std::isnan(step) ? 1.0 : std::clamp(step, 0.5, 4.0); }

Cf32* TDnSample::Input() { return history_.get() + Kept; }

int TDnSample::Process(const Cf32* in, int n, Cf32* out) {
    n = std::clamp(n, 0, MaxInput);
    Cf32* history = history_.get();
    if (in != history + Kept) std::copy(in, in + n, history + Kept);
    // The loop works on locals: kept in members, every output would store and reload them.
    double position = Position;
    if (WholePosition != -1) position -= n;
    int32_t whole = 0, phase = Phase;
    const int32_t end = n + Kept - Taps / 2;  // outputs while whole position < end
    const int produced = rows_.Resample(history, position, Step, end, whole, phase, out);
    std::memmove(history, history + n, Kept * sizeof(Cf32));
    Position = position;
    WholePosition = whole;
    Phase = phase;
    Produced = produced;
    return produced;
}

// ------------------------------------------------------------------------------------------
bool TDecim6Stage::Init(int blockIn) {
    if (blockIn % 6 != 0) return false;
    return first_.Init(Decim6FirstTaps, static_cast<int>(std::size(Decim6FirstTaps)), blockIn) &&
           second_.Init(Decim6SecondTaps, static_cast<int>(std::size(Decim6SecondTaps)), 3,
                        tvipp::TapForm::OnePlusJ, blockIn / 2);
}

void TDecim6Stage::Process(const Cf32* in, Cf32* out) {
    first_.Process(in, second_.Input());
    second_.ProcessInput(out);
}

// ------------------------------------------------------------------------------------------
TDecimator::TDecimator(TSDR& sdr, const Relaxed<bool>& restartChain, const Relaxed<bool>& rateLock)
    : sdr_(sdr), restartChain_(restartChain), rateLock_(rateLock) {
    TDnSample warmUp;  // builds the kernel tables now, not on the input thread's first block
    remainder_.Allocate(Block * 2);
    resampled_.Allocate(2 * Block + 8);  // steps are >= 0.97 x nominal >= 1: at most 513 outputs
}

void TDecimator::AttachRun(TDnSample* resampler, TCRing* ring) {
    resampler_ = resampler;
    ring_ = ring;
}

bool TDecimator::Prepare() {
    if (!MakeStages(PlanDecimation(sdr_.DecimRatio))) {
        FatalError("Errors while trying to initialize the prescaler");
        return false;
    }
    if (!MakeFinalFilter()) {
        FatalError("An error occurred when computing the final anti-alias filter");
        return false;
    }
    return true;
}

bool TDecimator::MakeStages(const TDecimPlan& plan) {
    // The prescaler stages of this plan, each for the input count it gets; a stage already made
    // for that count is kept with its delay line.
    const auto stage = [](tvipp::FastFirDecimC32& f, const TFilterTable& t, int blockIn) {
        return f.BlockIn() == blockIn ||
               f.Init(t.Taps, t.TapsLen, t.Down, tvipp::TapForm::OnePlusJ, blockIn);
    };
    bool ok = true;
    int n = plan.Needed;
    for (int s = 0; s < plan.K; ++s, n /= 8) ok &= stage(decim8_[s], Decim8Table, n);
    if (plan.X6X2) {
        ok &= (decim6_.BlockIn() == n || decim6_.Init(n)) && stage(decim2_, Decim2Table, n / 6);
    } else if (plan.X6) {
        ok &= decim6_.BlockIn() == n || decim6_.Init(n);
    } else if (plan.X4) {
        ok &= stage(decim4_, Decim4Table, n);
    } else if (plan.X3) {
        ok &= stage(decim3_, Decim3Table, n);
    } else if (plan.X2) {
        ok &= stage(decim2_, Decim2Table, n);
    }
    // Buffers for the plan; a restart with the same plan keeps them.
    const auto ensure = [](tvipp::AlignedArray<Cf32>& a, std::size_t count) {
        return a.size() == count || a.Allocate(count);
    };
    n = plan.Needed / 8;
    for (int s = 0; s < plan.K; ++s, n /= 8) ok = ok && ensure(intermediate_[s], n);
    return ok;
}

bool TDecimator::MakeFinalFilter() {
    return final_.Valid() ||
           final_.Init(FinalTable.Taps, FinalTable.TapsLen, 1, tvipp::TapForm::OnePlusJ, Block);
}

bool TDecimator::Restart() {
    Plan_ = PlanDecimation(sdr_.DecimRatio);
    if (!MakeStages(Plan_)) {
        FatalError("Errors while trying to initialize the prescaler");
        return false;
    }

    nominal_ = static_cast<float>(Plan_.Nominal);
    lowBound_ = 0.97f * nominal_;
    highBound_ = 1.03f * nominal_;
    CurrentRatio_ = nominal_;
    if (resampler_ != nullptr) resampler_->SetStep(CurrentRatio_);
    integral_ = 0.0f;
    BlockCounter_ = 0;

    // The samples collect where the first stage reads them: in its delay line.
    firstInput_ = Plan_.K > 0 ? decim8_[0].Input()
                  : Plan_.X6  ? decim6_.Input()
                  : Plan_.X4  ? decim4_.Input()
                  : Plan_.X3  ? decim3_.Input()
                              : decim2_.Input();
    accumulated_ = 0;
    return true;
}

void TDecimator::ControlRatio() {
    // The oldest value leaves the sorted copy and the new one goes in at its place: the sixth
    // of the eleven is the median, as a sort of the history would give it.
    const int32_t oldest = fills_.front(), newest = sdr_.OutFill;
    std::copy(fills_.begin() + 1, fills_.end(), fills_.begin());
    fills_.back() = newest;
    int32_t* sorted = sortedFills_.data();
    int at = static_cast<int>(std::find(sorted, sorted + FillHistory, oldest) - sorted);
    for (; at + 1 < FillHistory && sorted[at + 1] < newest; ++at) sorted[at] = sorted[at + 1];
    for (; at > 0 && sorted[at - 1] > newest; --at) sorted[at] = sorted[at - 1];
    sorted[at] = newest;
    const int32_t median = sorted[5];

    // From the 102nd call after a restart: ratio = nominal + 0.0002 e + 0.0000001 integral,
    // within [max(1, 0.97 nominal), 1.03 nominal]. The integral only takes in errors that say
    // something about the two clocks: not while the card has yet to play (the fill then only
    // grows with what is written), not while the fill is above DropFill (input is being dropped,
    // so it no longer follows the rate), not while RateLock holds the ratio, and not further
    // into a bound the ratio already sits at. Without these it winds up during a start-up or a
    // stall and the queue swings for minutes afterwards. It also never exceeds what alone
    // would take the ratio across its whole range (3 % of nominal).
    double ratio = CurrentRatio_;
    if (BlockCounter_++ > 100) {
        const float error = static_cast<float>(median - TargetFill);
        const double low = std::max(1.0, static_cast<double>(lowBound_));
        const double high = highBound_;
        const auto law = [this, error](float integral) {
            return nominal_ + 0.0002 * error + 0.0000001 * integral;
        };
        if (OutputPlaying && median <= DropFill && !rateLock_) {
            const float next = integral_ + error;
            const double unbounded = law(next);
            const bool deeper = (unbounded > high && error > 0) || (unbounded < low && error < 0);
            if (!deeper) {
                const float limit = 0.03f * nominal_ / 0.0000001f;
                integral_ = std::clamp(next, -limit, limit);
            }
        }
        ratio = law(integral_);
        if (ratio < 1.0) ratio = 1.0;
        if (ratio < lowBound_) ratio = lowBound_;
        if (ratio > highBound_) ratio = highBound_;
    }
    if (rateLock_) ratio = nominal_;
    CurrentRatio_ = ratio;
    resampler_->SetStep(ratio);
}

Cf32* TDecimator::InputSlot() {
    if (restartChain_) failed_ = !Restart();
    if (failed_ || resampler_ == nullptr || ring_ == nullptr || Plan_.D <= 1) return nullptr;
    return firstInput_ + accumulated_;
}

bool TDecimator::Decimate(Cf32* block, Cf32* out) {
    if (restartChain_) failed_ = !Restart();
    if (failed_ || resampler_ == nullptr || ring_ == nullptr) return false;

    ControlRatio();

    if (Plan_.D > 1) {
        if (block != firstInput_ + accumulated_)
            std::copy(block, block + Block, firstInput_ + accumulated_);
        accumulated_ += Block;
        if (accumulated_ < Plan_.Needed) return false;
        accumulated_ = 0;

        if (!MakeFinalFilter()) {
            FatalError("An error occurred when computing the final anti-alias filter");
            failed_ = true;
            return false;
        }

        // The /8 stages, then the remainder stage(s); the last stage always writes its 512
        // samples where the final filter reads them. The first stage already holds its input.
        Cf32* stageOut = final_.Input();
        const bool remainder = Plan_.X6 || Plan_.X4 || Plan_.X3 || Plan_.X2;
        const Cf32* src = firstInput_;
        for (int s = 0; s < Plan_.K; ++s) {
            Cf32* dst = (s == Plan_.K - 1 && !remainder) ? stageOut : intermediate_[s].data();
            decim8_[s].Process(src, dst);
            src = dst;
        }
        if (Plan_.X6X2) {
            decim6_.Process(src, remainder_.data());
            decim2_.Process(remainder_.data(), stageOut);
        } else if (Plan_.X6) {
            decim6_.Process(src, stageOut);
        } else if (remainder) {
            (Plan_.X4 ? decim4_ : Plan_.X3 ? decim3_ : decim2_).Process(src, stageOut);
        }
        // Filtered straight into the resampler's input.
        block = resampler_->Input();
        final_.ProcessInput(block);
    }

    const int m = resampler_->Process(block, Block, resampled_.data());
    ring_->Write(resampled_.data(), m);
    if (ring_->Count() < Block) return false;
    ring_->Read(out, Block);
    return true;
}
