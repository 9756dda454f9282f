// FftPlan against a direct DFT in double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace {

using tvipp::Cf32;
using tvipp::FftPlan;
using Cd = std::complex<double>;

// X[k] = sum_n x[n] exp(sign j 2 pi k n / N), N a power of two, twiddles from one table.
std::vector<Cd> DirectDft(const std::vector<Cf32>& x, int sign) {
    const std::size_t n = x.size();
    const double pi = std::acos(-1.0);
    std::vector<Cd> twiddle(n);
    // The product begins with sign * 2 * pi, already a double, so a sign of -1 is never multiplied
    // as an integer by the unsigned i, which would wrap.
    for (std::size_t i = 0; i < n; ++i) twiddle[i] = std::polar(1.0, sign * 2 * pi * i / n);
    std::vector<Cd> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        double re = 0, im = 0;
        // Adding k and masking keeps turn inside the table without forming k i. With n = 8 and k =
        // 3 it runs 0, 3, 6, then 9 & 7 = 1. The mask equals a modulo only while n is a power of
        // two.
        for (std::size_t i = 0, turn = 0; i < n; ++i, turn = (turn + k) & (n - 1)) {  // k i mod N
            const Cd w = twiddle[turn];
            re += x[i].real() * w.real() - x[i].imag() * w.imag();
            im += x[i].real() * w.imag() + x[i].imag() * w.real();
        }
        out[k] = {re, im};
    }
    return out;
}

// A fixed seed gives the same signal on every run, and the braces in the fill evaluate left to
// right, so the real part is drawn first.
std::vector<Cf32> RandomSignal(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<Cf32> x(n);
    for (Cf32& v : x) v = {value(random), value(random)};
    return x;
}

// Largest error relative to the largest reference value.
double RelativeError(const Cf32* actual, const std::vector<Cd>& expected) {
    // The loop runs over expected, so actual must hold at least that many values. Dividing by the
    // peak rather than bin by bin keeps near-zero bins from inflating the result; the reference
    // must therefore have a nonzero value.
    double error = 0, peak = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        error = std::max(error, std::abs(Cd(actual[k]) - expected[k]));
        peak = std::max(peak, std::abs(expected[k]));
    }
    return error / peak;
}

// One layout to run: inPlace makes the output pointer the input pointer, and aligned selects the
// start of the store or one float past it.
struct FftCase {
    int order;
    FftPlan::Hint hint;
    bool inPlace;
    bool aligned;
};

class FftAgainstDft : public testing::TestWithParam<FftCase> {};

// Runs both directions of one plan on the same signal and compares each with the direct sum, so a
// wrong sign, scale or bin order shows as a large relative error.
TEST_P(FftAgainstDft, ForwardUnscaledInverseDividedByN) {
    const FftCase c = GetParam();
    FftPlan plan;
    ASSERT_TRUE(plan.Create(c.order, c.hint));
    ASSERT_TRUE(plan.Valid());
    const int n = 1 << c.order;
    ASSERT_EQ(plan.Size(), n);
    ASSERT_EQ(plan.Order(), c.order);

    // One signal and its two references per size, shared by all layouts of that size.
    struct Reference {
        std::vector<Cf32> x;
        std::vector<Cd> forward, inverse;
    };
    static std::map<int, Reference> references;
    Reference& ref = references[c.order];
    // The map is static, so it outlives a single case; an empty x marks an entry that operator[]
    // has just inserted. The references cost N squared steps each, about 16.8 million for 4096
    // points, and are computed once per order in a process.
    if (ref.x.empty()) {
        ref.x = RandomSignal(n, 1234 + c.order);
        ref.forward = DirectDft(ref.x, -1);
        ref.inverse = DirectDft(ref.x, +1);
        // DirectDft does not scale, while FftPlan::Inverse is expected to divide by N.
        for (Cd& v : ref.inverse) v /= n;
    }
    const std::vector<Cf32>& x = ref.x;

    // Aligned arrays come from AlignedArray; unaligned ones sit 8 bytes into one (one float),
    // which no SIMD code path may assume away.
    tvipp::AlignedArray<Cf32> inStore(n + 1), outStore(n + 1);
    // The shift of one float, 4 bytes, pushes the last of n elements past the n-element mark,
    // which is why the stores hold n + 1.
    auto place = [&](tvipp::AlignedArray<Cf32>& store) {
        return c.aligned ? store.data()
                         : reinterpret_cast<Cf32*>(reinterpret_cast<float*>(store.data()) + 1);
    };
    Cf32* in = place(inStore);
    Cf32* out = c.inPlace ? in : place(outStore);
    if (!c.aligned) {
        // Confirms the premise of the unaligned cases: on a 16-byte boundary they would merely
        // repeat the aligned ones.
        ASSERT_NE(reinterpret_cast<std::uintptr_t>(in) % 16, 0u);
    }

    for (bool isForward : {true, false}) {
        SCOPED_TRACE(isForward ? "forward" : "inverse");
        // The signal is copied afresh for each direction because an in-place forward transform has
        // overwritten it by the time the inverse runs.
        std::copy(x.begin(), x.end(), in);
        ASSERT_TRUE(isForward ? plan.Forward(in, out) : plan.Inverse(in, out));
        EXPECT_LT(RelativeError(out, isForward ? ref.forward : ref.inverse), 2e-6);
        if (!c.inPlace) {
            EXPECT_TRUE(std::equal(x.begin(), x.end(), in)) << "input changed";
        }
    }
}

std::vector<FftCase> AllLayouts() {
    std::vector<FftCase> cases;
    // 2048 points measured, as the demodulators plan them; 4096 estimated, as the display does.
    for (int order : {11, 12})
        for (bool inPlace : {false, true})
            for (bool aligned : {true, false})
                cases.push_back({order, order == 11 ? FftPlan::Hint::Accurate : FftPlan::Hint::Fast,
                                 inPlace, aligned});
    return cases;
}

// The generated name must be unique and made of characters gtest accepts, so each field adds a
// plain word, as in N2048AccurateInPlaceAligned.
INSTANTIATE_TEST_SUITE_P(Layouts, FftAgainstDft, testing::ValuesIn(AllLayouts()),
                         [](const testing::TestParamInfo<FftCase>& info) {
                             const FftCase& c = info.param;
                             return "N" + std::to_string(1 << c.order) +
                                    (c.hint == FftPlan::Hint::Accurate ? "Accurate" : "Fast") +
                                    (c.inPlace ? "InPlace" : "OutOfPlace") +
                                    (c.aligned ? "Aligned" : "Unaligned");
                         });

// A plan that holds only some of the transforms: one planner call per transform held, and every
// layout of a direction it holds still transforms (those it does not hold through its work
// arrays); a direction it does not hold is refused, with nothing written.
TEST(FftPlan, HoldsOnlyTheTransformsAskedFor) {
    const int n = 2048;
    const std::vector<Cf32> x = RandomSignal(n, 99);
    const std::vector<Cd> forward = DirectDft(x, -1);
    std::vector<Cd> inverse = DirectDft(x, +1);
    for (Cd& v : inverse) v /= n;
    struct Case {
        unsigned uses;
        int plans;
    };
    // The expected count is directions times placements times alignments. Forward, out of place,
    // with any alignment gives 1 x 1 x 2 = 2; UseAll gives 2 x 2 x 2 = 8.
    const Case cases[] = {
        {FftPlan::UseForward | FftPlan::UseOutOfPlace, 1},
        {FftPlan::UseInverse | FftPlan::UseOutOfPlace, 1},
        {FftPlan::UseInverse | FftPlan::UseInPlace, 1},
        {FftPlan::UseForward | FftPlan::UseInverse | FftPlan::UseInPlace, 2},
        {FftPlan::UseForward | FftPlan::UseOutOfPlace | FftPlan::UseAnyAlignment, 2},
        {FftPlan::UseAll, 8},
    };
    tvipp::AlignedArray<Cf32> inStore(n + 1), outStore(n + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE("uses " + std::to_string(c.uses));
        FftPlan plan;
        // The counter accumulates over the thread's life, earlier tests included, so only the
        // difference around Create is meaningful.
        const long before = tvipp::PlansMadeOnThisThread();
        ASSERT_TRUE(plan.Create(11, FftPlan::Hint::Accurate, c.uses));
        EXPECT_EQ(tvipp::PlansMadeOnThisThread() - before, c.plans);
        for (bool aligned : {true, false}) {
            for (bool inPlace : {false, true}) {
                const auto place = [&](tvipp::AlignedArray<Cf32>& store) {
                    return aligned ? store.data()
                                   : reinterpret_cast<Cf32*>(
                                         reinterpret_cast<float*>(store.data()) + 1);
                };
                Cf32* in = place(inStore);
                Cf32* out = inPlace ? in : place(outStore);
                for (bool isForward : {true, false}) {
                    SCOPED_TRACE(std::string(isForward ? "forward" : "inverse") +
                                 (inPlace ? " in place" : " out of place") +
                                 (aligned ? " aligned" : " unaligned"));
                    // Only the direction bits decide whether a call succeeds; placement and
                    // alignment are left out because those layouts must work even when not planned
                    // for.
                    const bool held =
                        (c.uses & (isForward ? FftPlan::UseForward : FftPlan::UseInverse)) != 0;
                    std::copy(x.begin(), x.end(), in);
                    // Marks the output so that a refused call can be seen to leave it alone. In
                    // place, out is the input itself, and filling it would destroy the signal.
                    if (!inPlace) std::fill(out, out + n, Cf32(9.0f, 9.0f));
                    const bool done = isForward ? plan.Forward(in, out) : plan.Inverse(in, out);
                    ASSERT_EQ(done, held);
                    if (!held) {
                        // In place the untouched value is the signal's first sample, out of place
                        // the marker.
                        EXPECT_EQ(out[0], inPlace ? x[0] : Cf32(9.0f, 9.0f));
                        continue;
                    }
                    EXPECT_LT(RelativeError(out, isForward ? forward : inverse), 2e-6);
                    if (!inPlace) {
                        EXPECT_TRUE(std::equal(x.begin(), x.end(), in));
                    }
                }
            }
        }
    }
    // Each of the two masks below lacks one half of what Create needs: at least one direction and
    // at least one placement.
    FftPlan plan;
    EXPECT_FALSE(plan.Create(11, FftPlan::Hint::Fast, FftPlan::UseForward));  // no placement
    EXPECT_FALSE(plan.Create(11, FftPlan::Hint::Fast, FftPlan::UseInPlace));  // no direction
    EXPECT_FALSE(plan.Valid());
}

TEST(FftPlan, LargestSizeIsAnImpulseResponse) {
    // 32768 points: a delayed impulse transforms to exp(-j 2 pi k d / N).
    FftPlan plan;
    ASSERT_TRUE(plan.Create(FftPlan::MaxOrder, FftPlan::Hint::Fast));
    const int n = plan.Size();
    ASSERT_EQ(n, 32768);
    std::vector<Cf32> data(n);
    const int delay = 5;
    data[delay] = 1.0f;
    ASSERT_TRUE(plan.Forward(data.data(), data.data()));
    const double pi = std::acos(-1.0);
    double error = 0;
    for (int k = 0; k < n; ++k)
        error = std::max(error, std::abs(Cd(data[k]) - std::polar(1.0, -2 * pi * k * delay / n)));
    EXPECT_LT(error, 1e-5);
    // Runs on the spectrum the forward call left in data, so the round trip must return the
    // impulse at its delay with height 1; without the division by N it would be 32768.
    ASSERT_TRUE(plan.Inverse(data.data(), data.data()));
    for (int k = 0; k < n; ++k) ASSERT_NEAR(std::abs(data[k]), k == delay ? 1.0 : 0.0, 1e-5) << k;
}

TEST(FftPlan, RefusesBadOrdersAndEmptyUse) {
    FftPlan plan;
    // The nines in out are checked after all the refused calls, to show that none of them wrote
    // there.
    std::vector<Cf32> in(2048, Cf32{1.0f, 0.0f}), out(2048, Cf32{9.0f, 9.0f});
    EXPECT_FALSE(plan.Forward(in.data(), out.data()));  // never created
    ASSERT_TRUE(plan.Create(11));
    EXPECT_FALSE(plan.Forward(nullptr, out.data()));
    EXPECT_FALSE(plan.Inverse(in.data(), nullptr));
    // Values on both sides of the accepted range, which runs from 11 to 15; 10 and 16 are its
    // nearest neighbours.
    for (int order : {-1, 0, 10, 16, 31}) {
        // A valid plan is made first in each round, so the failing Create must also discard what
        // the object held, not just return false.
        ASSERT_TRUE(plan.Create(11, FftPlan::Hint::Fast));
        EXPECT_FALSE(plan.Create(order)) << order;
        EXPECT_FALSE(plan.Valid());
        EXPECT_EQ(plan.Size(), 0);
        EXPECT_FALSE(plan.Forward(in.data(), out.data()));
        EXPECT_FALSE(plan.Inverse(in.data(), out.data()));
    }
    EXPECT_EQ(out, std::vector<Cf32>(2048, Cf32(9.0f, 9.0f)));
    // Each Create here replaces the plan of the previous order with no Release between.
    for (int order = FftPlan::MinOrder; order <= FftPlan::MaxOrder; ++order) {
        EXPECT_TRUE(plan.Create(order, FftPlan::Hint::Fast)) << order;
        EXPECT_EQ(plan.Size(), 1 << order);
    }
    plan.Release();
    EXPECT_FALSE(plan.Valid());
}

// RealFftPlan's inverse against the direct inverse DFT of the Hermitian spectrum its N/2 + 1
// bins stand for (bins 0 and N/2 taken as real). The small sizes run the packing's four-bin
// steps and its single-bin tail; 2048 is the demodulators' size.
TEST(RealFftPlan, InverseMatchesTheDirectHermitianDft) {
    std::mt19937 random(29);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const int order : {4, 5, 6, 7, 11}) {
        const int n = 1 << order;
        tvipp::RealFftPlan plan;
        ASSERT_TRUE(plan.Create(order)) << order;
        tvipp::AlignedArray<Cf32> half(n / 2 + 1);
        // Bins 0 and N/2 get random imaginary parts too. The reference zeroes them below, so the
        // test passes only if the plan ignores them.
        for (int k = 0; k <= n / 2; ++k) half[k] = Cf32(uniform(random), uniform(random));
        std::vector<Cf32> full(n);
        for (int k = 0; k < n; ++k) {
            // The upper bins mirror the lower ones: for n = 16, bin 9 is the conjugate of half[7]
            // and bin 15 that of half[1].
            full[k] = k <= n / 2 ? half[k] : std::conj(half[n - k]);
        }
        full[0] = Cf32(half[0].real(), 0.0f);
        full[n / 2] = Cf32(half[n / 2].real(), 0.0f);
        // This reference is not divided by n: RealFftPlan::Inverse is unscaled, unlike
        // FftPlan::Inverse.
        const std::vector<Cd> expected = DirectDft(full, +1);
        tvipp::AlignedArray<float> out(n);
        ASSERT_TRUE(plan.Inverse(half.data(), out.data()));
        double worst = 0.0;
        // A Hermitian spectrum has a real inverse, so the imaginary part of expected is only
        // rounding and is left out.
        for (int t = 0; t < n; ++t) worst = std::max(worst, std::abs(out[t] - expected[t].real()));
        // The bound grows with n because the unscaled sum does: 3.2e-5 for 16 points, about 4.1e-3
        // for 2048.
        EXPECT_LT(worst, 2e-6 * n) << order;
    }
}

}  // namespace
