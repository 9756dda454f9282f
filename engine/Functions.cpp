#include "engine/Functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/FilterTables.h"
#include "engine/Messages.h"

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

namespace {
using Floats4 = float __attribute__((vector_size(16)));

// The same kernel laid out by phase, in float: row p holds the ten taps table[p + 10000 t],
// t = 0 .. 9, each twice (for the real and the imaginary part), side by side. One output then
// reads three cache lines instead of ten lines 80 KB apart, and multiplies its ten complex
// samples in five 4-float products (two samples each; 128-bit vectors are what the CPUs this was
// measured on execute at full rate). Float taps and sums keep the output within a
// few float roundings of the double-precision sum (a few parts in 1e7 of the signal), which is
// the precision the float output holds anyway, at a third of the double-precision cost. Whole
// offsets stay exact: weights 1 and 0.
const float* InterpolationRows() {
    static const std::vector<float> rows = [] {
        const double* table = InterpolationTable();
        std::vector<float> r(10001 * 20);
        for (int p = 0; p <= 10000; ++p) {
            for (int t = 0; t < 10; ++t) {
                r[p * 20 + 2 * t] = r[p * 20 + 2 * t + 1] = static_cast<float>(table[p + 10000 * t]);
            }
        }
        return r;
    }();
    return rows.data();
}
}  // namespace

// ------------------------------------------------------------------------------------------
TDnSample::TDnSample() : table_(InterpolationRows()), history_(new Cf32[HistorySize]()) {}

void TDnSample::SetStep(double step) {
    Step = std::isnan(step) ? 1.0 : std::clamp(step, 0.5, 4.0);
}

Cf32* TDnSample::Input() { return history_.get() + 9; }

// Built for the x86-64 baseline and for AVX2 + FMA, the loader choosing (not under
// ThreadSanitizer, whose runtime is not up when the loader resolves the clones).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("default", "arch=x86-64-v3")))
#endif
int TDnSample::Process(const Cf32* in, int n, Cf32* out) {
    n = std::clamp(n, 0, MaxInput);
    Cf32* history = history_.get();
    if (in != history + 9) std::copy(in, in + n, history + 9);
    // The loop works on locals: kept in members, every output would store and reload them.
    double position = Position;
    if (WholePosition != -1) position -= n;
    const double step = Step;
    const float* rows = table_;
    int32_t whole, phase = Phase;
    int produced = 0;
    // Samples whole - 4 .. whole + 5 against the row's duplicated taps, two complex products
    // per 4-float vector, summed as a tree into (re, im, re, im), whose halves make the output.
    const auto partial = [history, rows](int32_t w, int32_t p, Floats4& sum) __attribute__((always_inline)) {
        const float* x = reinterpret_cast<const float*>(history + w - 4);
        const float* k = rows + (p - 40000) * 20;
        // One vector variable per load: arrays filled by one copy end up on the stack.
        const auto load = [](const float* p) __attribute__((always_inline)) {
            Floats4 v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        sum = ((load(x) * load(k) + load(x + 4) * load(k + 4)) +
               (load(x + 8) * load(k + 8) + load(x + 12) * load(k + 12))) +
              load(x + 16) * load(k + 16);
    };
    const auto phaseOf = [](double pos, int32_t w) {
        return static_cast<int32_t>(50000.0 - 10000.0 * (pos - w) + 0.5);
    };
    const int32_t end = n + 9 - 5;  // outputs while whole position < end
    // Two outputs a step, their last additions in one vector.
    for (;;) {
        whole = static_cast<int32_t>(position);
        const double next = position + step;
        const int32_t nextWhole = static_cast<int32_t>(next);
        if (nextWhole >= end) break;
        const int32_t p0 = phaseOf(position, whole), p1 = phaseOf(next, nextWhole);
        Floats4 a, b;
        partial(whole, p0, a);
        partial(nextWhole, p1, b);
        const Floats4 pair = __builtin_shufflevector(a, b, 0, 1, 4, 5) + __builtin_shufflevector(a, b, 2, 3, 6, 7);
        std::memcpy(reinterpret_cast<float*>(out + produced), &pair, sizeof pair);
        produced += 2;
        phase = p1;
        position = next + step;
    }
    if (whole < end) {
        phase = phaseOf(position, whole);
        Floats4 a;
        partial(whole, phase, a);
        out[produced++] = Cf32(a[0] + a[2], a[1] + a[3]);
        position += step;
        whole = static_cast<int32_t>(position);
    }
    std::copy(history + n, history + n + 9, history);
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

bool TDecimator::Restart() {
    Plan_ = PlanDecimation(sdr_.DecimRatio);

    // The prescaler stages of this plan, each for the input count it gets.
    const auto stage = [](tvipp::FastFirDecimC32& f, const TFilterTable& t, int blockIn) {
        return f.BlockIn() == blockIn ||
               f.Init(t.Taps, t.TapsLen, t.Down, tvipp::TapForm::OnePlusJ, blockIn);
    };
    bool ok = true;
    int n = Plan_.Needed;
    for (int s = 0; s < Plan_.K; ++s, n /= 8) ok &= stage(decim8_[s], Decim8Table, n);
    if (Plan_.X6X2) {
        ok &= (decim6_.BlockIn() == n || decim6_.Init(n)) && stage(decim2_, Decim2Table, n / 6);
    } else if (Plan_.X6) {
        ok &= decim6_.BlockIn() == n || decim6_.Init(n);
    } else if (Plan_.X4) {
        ok &= stage(decim4_, Decim4Table, n);
    } else if (Plan_.X3) {
        ok &= stage(decim3_, Decim3Table, n);
    } else if (Plan_.X2) {
        ok &= stage(decim2_, Decim2Table, n);
    }
    if (!ok) {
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

    // Buffers for the new plan; a restart with the same plan keeps them.
    const auto ensure = [](tvipp::AlignedArray<Cf32>& a, std::size_t count) {
        return a.size() == count || a.Allocate(count);
    };
    // The samples collect where the first stage reads them: in its delay line.
    firstInput_ = Plan_.K > 0 ? decim8_[0].Input()
                  : Plan_.X6  ? decim6_.Input()
                  : Plan_.X4  ? decim4_.Input()
                  : Plan_.X3  ? decim3_.Input()
                              : decim2_.Input();
    n = Plan_.Needed / 8;
    for (int s = 0; s < Plan_.K; ++s, n /= 8) ok &= ensure(intermediate_[s], n);
    if (!ok) {
        FatalError("Errors while trying to initialize the prescaler");
        return false;
    }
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
        if (block != firstInput_ + accumulated_) std::copy(block, block + Block, firstInput_ + accumulated_);
        accumulated_ += Block;
        if (accumulated_ < Plan_.Needed) return false;
        accumulated_ = 0;

        if (!final_.Valid() && !final_.Init(FinalTable.Taps, FinalTable.TapsLen, 1,
                                            tvipp::TapForm::OnePlusJ, Block)) {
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
