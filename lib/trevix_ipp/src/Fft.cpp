// FftPlan on FFTW (single precision).
//
// Each plan object holds up to eight FFTW plans: forward and backward, in place and out of place,
// for SIMD-aligned arrays and for any alignment (those its creator asked for). Forward()/Inverse()
// pick one per call from the arrays they are given, so callers may pass any pointer while
// aligned arrays keep the fast code paths. All planner calls (creation and destruction) hold one
// process-wide lock, because FFTW's planner and its wisdom are global and not thread-safe;
// fftwf_execute_dft is, and takes no lock.
#include <fftw3.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "Kernels.h"
#include "Planner.h"
#include "trevix_ipp/Ipp.h"

namespace tvipp {

std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

namespace {
thread_local long plansMadeOnThisThread = 0;
}  // namespace

void NotePlansMade(int count) { plansMadeOnThisThread += count; }

namespace {
bool wisdomGrown = false;  // planner lock
}  // namespace

void NoteWisdomGrown() { wisdomGrown = true; }

bool TakeWisdomGrown() { return std::exchange(wisdomGrown, false); }

long PlansMadeOnThisThread() { return plansMadeOnThisThread; }

void DestroyPlanPair(void*& forward, void*& inverse) {
    if (forward == nullptr && inverse == nullptr) return;
    std::lock_guard<std::mutex> guard(PlannerLock());
    if (forward != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(forward));
    if (inverse != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(inverse));
    forward = inverse = nullptr;
}

namespace {

TVIPP_KERNEL void ScaleFloats(float* data, std::size_t count, float factor) {
    for (std::size_t i = 0; i < count; ++i) data[i] *= factor;
}

fftwf_complex* AsFftw(const Cf32* p) {
    // FFTW's new-array execute takes non-const pointers; out-of-place plans are made with
    // FFTW_PRESERVE_INPUT, so the input is only read.
    return reinterpret_cast<fftwf_complex*>(const_cast<Cf32*>(p));
}

bool FftwAligned(const Cf32* p) {
    return fftwf_alignment_of(reinterpret_cast<float*>(const_cast<Cf32*>(p))) == 0;
}

}  // namespace

struct FftPlan::Plans {
    // Indexed [in place][aligned]; null where the plan does not hold that transform.
    fftwf_plan forward[2][2] = {};
    fftwf_plan inverse[2][2] = {};
    float inverseScale = 1.0f;
    // For calls in a placement or alignment not held: the input is copied to `a`, transformed
    // in place there or out of place into `b`, and copied to the output. Empty when all four
    // layouts are held.
    AlignedArray<Cf32> a, b;

    void DestroyAll() {  // planner lock held
        for (auto* set : {&forward, &inverse})
            for (auto& byPlace : *set)
                for (fftwf_plan& plan : byPlace) {
                    if (plan != nullptr) fftwf_destroy_plan(plan);
                    plan = nullptr;
                }
    }
};

FftPlan::~FftPlan() { Release(); }

bool FftPlan::Create(int order, Hint hint, unsigned uses) {
    Release();
    if (order < MinOrder || order > MaxOrder) return false;
    if ((uses & (UseForward | UseInverse)) == 0 || (uses & (UseInPlace | UseOutOfPlace)) == 0)
        return false;
    const int n = 1 << order;
    const bool allLayouts = (uses & (UseInPlace | UseOutOfPlace | UseAnyAlignment)) ==
                            (UseInPlace | UseOutOfPlace | UseAnyAlignment);

    auto* plans = new (std::nothrow) Plans;
    if (plans == nullptr) return false;
    if (!allLayouts && (!plans->a.Allocate(n) || !plans->b.Allocate(n))) {
        delete plans;
        return false;
    }

    std::lock_guard<std::mutex> guard(PlannerLock());
    // Measuring all eight plans of one size without a limit took 13 s at 32768 points here; with
    // the limit it stays well under a second, and sizes already measured come from the wisdom
    // at once.
    fftwf_set_timelimit(PlanTimeLimitSeconds);
    // Measured planning runs the transforms on the planning arrays and overwrites them, so it
    // works on scratch arrays of its own; execution always passes the caller's arrays.
    auto* a = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
    auto* b = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
    bool ok = a != nullptr && b != nullptr;
    if (ok) {
        const bool measured = hint == Hint::Accurate;
        const unsigned rigour = measured ? FFTW_MEASURE : FFTW_ESTIMATE;
        int made = 0;
        for (int inPlace = 0; inPlace < 2 && ok; ++inPlace) {
            if ((uses & (inPlace ? UseInPlace : UseOutOfPlace)) == 0) continue;
            for (int aligned = 0; aligned < 2 && ok; ++aligned) {
                if (!aligned && (uses & UseAnyAlignment) == 0) continue;
                unsigned flags = rigour | (aligned ? 0u : FFTW_UNALIGNED);
                if (!inPlace) flags |= FFTW_PRESERVE_INPUT;
                fftwf_complex* out = inPlace ? a : b;
                const auto plan = [&](int sign) {
                    const auto make = [&](unsigned f) {
                        return fftwf_plan_dft_1d(n, a, out, sign, f);
                    };
                    ++made;
                    return measured ? PlanMeasured(flags, make) : make(flags);
                };
                if (uses & UseForward) {
                    plans->forward[inPlace][aligned] = plan(FFTW_FORWARD);
                    ok = ok && plans->forward[inPlace][aligned] != nullptr;
                }
                if (uses & UseInverse) {
                    plans->inverse[inPlace][aligned] = plan(FFTW_BACKWARD);
                    ok = ok && plans->inverse[inPlace][aligned] != nullptr;
                }
            }
        }
        NotePlansMade(made);
    }
    if (!ok) {
        plans->DestroyAll();
        delete plans;
        plans = nullptr;
    }
    fftwf_free(a);
    fftwf_free(b);
    if (!ok) return false;

    plans->inverseScale = 1.0f / static_cast<float>(n);  // exact: n is a power of two
    plans_ = plans;
    size_ = n;
    order_ = order;
    return true;
}

void FftPlan::Release() {
    if (plans_ != nullptr) {
        std::lock_guard<std::mutex> guard(PlannerLock());
        plans_->DestroyAll();
        delete plans_;
    }
    plans_ = nullptr;
    size_ = 0;
    order_ = 0;
}

namespace {

// Runs the transform of `set` (one direction's plans, [in place][aligned]) from in to out: the
// held plan of that layout, else through the work arrays (aligned, not overlapping the caller's)
// on an aligned plan that is held. False when the direction holds none.
bool RunTransform(fftwf_plan (&set)[2][2], AlignedArray<Cf32>& a, AlignedArray<Cf32>& b,
                  const Cf32* in, Cf32* out, int n) {
    const int inPlace = in == out;
    const int aligned = FftwAligned(in) && FftwAligned(out);
    if (set[inPlace][aligned] != nullptr) {
        fftwf_execute_dft(set[inPlace][aligned], AsFftw(in), AsFftw(out));
        return true;
    }
    const std::size_t bytes = sizeof(Cf32) * static_cast<std::size_t>(n);
    if (a.data() == nullptr) return false;
    std::memcpy(a.data(), in, bytes);
    if (set[1][1] != nullptr) {
        fftwf_execute_dft(set[1][1], AsFftw(a.data()), AsFftw(a.data()));
        std::memcpy(out, a.data(), bytes);
    } else if (set[0][1] != nullptr) {
        fftwf_execute_dft(set[0][1], AsFftw(a.data()), AsFftw(b.data()));
        std::memcpy(out, b.data(), bytes);
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool FftPlan::Forward(const Cf32* in, Cf32* out) const {
    if (plans_ == nullptr || in == nullptr || out == nullptr) return false;
    return RunTransform(plans_->forward, plans_->a, plans_->b, in, out, size_);
}

bool FftPlan::Inverse(const Cf32* in, Cf32* out) const {
    if (plans_ == nullptr || in == nullptr || out == nullptr) return false;
    if (!RunTransform(plans_->inverse, plans_->a, plans_->b, in, out, size_)) return false;
    // FFTW's backward transform is unscaled.
    ScaleFloats(reinterpret_cast<float*>(out), 2 * static_cast<std::size_t>(size_),
                plans_->inverseScale);
    return true;
}

}  // namespace tvipp
