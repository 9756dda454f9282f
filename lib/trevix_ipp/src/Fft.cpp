// FftPlan on FFTW (single precision).
//
// Each plan object holds eight FFTW plans: forward and backward, in place and out of place, for
// SIMD-aligned arrays and for any alignment. Forward()/Inverse() pick one per call from the
// arrays they are given, so callers may pass any pointer while aligned arrays keep the fast
// code paths. All planner calls (creation and destruction) hold one process-wide lock, because
// FFTW's planner and its wisdom are global and not thread-safe; fftwf_execute_dft is, and takes
// no lock.
#include <fftw3.h>

#include <mutex>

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
    // Indexed [in place][aligned].
    fftwf_plan forward[2][2] = {};
    fftwf_plan inverse[2][2] = {};
    float inverseScale = 1.0f;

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

bool FftPlan::Create(int order, Hint hint) {
    Release();
    if (order < MinOrder || order > MaxOrder) return false;
    const int n = 1 << order;

    std::lock_guard<std::mutex> guard(PlannerLock());
    // Measuring all eight plans of one size without a limit took 13 s at 32768 points here; with
    // the limit it stays well under a second, and sizes already measured come from the wisdom
    // at once.
    fftwf_set_timelimit(PlanTimeLimitSeconds);
    NotePlansMade(8);
    // Measured planning runs the transforms on the planning arrays and overwrites them, so it
    // works on scratch arrays of its own; execution always passes the caller's arrays.
    auto* a = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
    auto* b = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
    auto* plans = new (std::nothrow) Plans;
    bool ok = a != nullptr && b != nullptr && plans != nullptr;
    if (ok) {
        const unsigned rigour = hint == Hint::Accurate ? FFTW_MEASURE : FFTW_ESTIMATE;
        for (int inPlace = 0; inPlace < 2 && ok; ++inPlace) {
            for (int aligned = 0; aligned < 2 && ok; ++aligned) {
                unsigned flags = rigour | (aligned ? 0u : FFTW_UNALIGNED);
                if (!inPlace) flags |= FFTW_PRESERVE_INPUT;
                fftwf_complex* out = inPlace ? a : b;
                plans->forward[inPlace][aligned] =
                    fftwf_plan_dft_1d(n, a, out, FFTW_FORWARD, flags);
                plans->inverse[inPlace][aligned] =
                    fftwf_plan_dft_1d(n, a, out, FFTW_BACKWARD, flags);
                ok = plans->forward[inPlace][aligned] != nullptr &&
                     plans->inverse[inPlace][aligned] != nullptr;
            }
        }
    }
    if (!ok && plans != nullptr) {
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

bool FftPlan::Forward(const Cf32* in, Cf32* out) const {
    if (plans_ == nullptr || in == nullptr || out == nullptr) return false;
    const int inPlace = in == out;
    const int aligned = FftwAligned(in) && FftwAligned(out);
    fftwf_execute_dft(plans_->forward[inPlace][aligned], AsFftw(in), AsFftw(out));
    return true;
}

bool FftPlan::Inverse(const Cf32* in, Cf32* out) const {
    if (plans_ == nullptr || in == nullptr || out == nullptr) return false;
    const int inPlace = in == out;
    const int aligned = FftwAligned(in) && FftwAligned(out);
    fftwf_execute_dft(plans_->inverse[inPlace][aligned], AsFftw(in), AsFftw(out));
    // FFTW's backward transform is unscaled.
    ScaleFloats(reinterpret_cast<float*>(out), 2 * static_cast<std::size_t>(size_),
                plans_->inverseScale);
    return true;
}

}  // namespace tvipp
