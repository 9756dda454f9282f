// Vector operations against the scalar formula, at lengths that cover vector bodies and tails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace {

using tvipp::Cf32;

constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
// Max32 has no exact float; the nearest one is 2^31, which is already out of range. Saturation
// therefore has to be decided before or apart from the cast.
constexpr int32_t Max32 = std::numeric_limits<int32_t>::max();
constexpr int32_t Min32 = std::numeric_limits<int32_t>::min();

TEST(Vector, ConvertRoundNearestTable) {
    struct Case {
        float in;
        int32_t out;
    };
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and 8388606.5 gives 8388606. The
    // value 0.49999997 catches rounding done by adding 0.5 and truncating, since that float sum is
    // already 1. Inputs out of range saturate, and NaN becomes 0.
    const Case cases[] = {
        {-2.6f, -3},
        {2.5f, 2},
        {3.5f, 4},
        {-2.5f, -2},
        {-0.5f, 0},
        {0.49999997f, 0},
        {8388606.5f, 8388606},
        {-8388607.0f, -8388607},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, Max32},
        {1e10f, Max32},
        {Inf, Max32},
        {-2147483648.0f, Min32},
        {-1e10f, Min32},
        {-Inf, Min32},
        {Nan, 0},
    };
    std::vector<float> in;
    for (const Case& c : cases) in.push_back(c.in);
    // The fill value is not among the expected results, so an element left unwritten fails the
    // comparison.
    std::vector<int32_t> out(in.size(), 12345);
    tvipp::ConvertRoundNearest(in.data(), out.data(), static_cast<int>(in.size()));
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], cases[i].out) << cases[i].in;
}

TEST(Vector, ThresholdKeepsTheSign) {
    struct Case {
        float in, out;
    };
    // Values beyond the limit come back as the limit with their own sign, and those within it are
    // unchanged, down to the sign of a negative zero.
    const Case cases[] = {{2.0f, 1.5f},   {-3.0f, -1.5f}, {1.5f, 1.5f}, {-1.5f, -1.5f},
                          {0.25f, 0.25f}, {-0.0f, -0.0f}, {Inf, 1.5f},  {-Inf, -1.5f}};
    std::vector<float> data;
    for (const Case& c : cases) data.push_back(c.in);
    // NaN stays out of the table because it compares unequal to itself. As the ninth element it
    // falls in the remainder after groups of four or eight.
    data.push_back(Nan);
    tvipp::ThresholdGtAbsI(data.data(), static_cast<int>(data.size()), 1.5f);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(data[i], cases[i].out) << cases[i].in;
        // Equality treats -0 and +0 as the same, so the sign bit needs a check of its own.
        EXPECT_EQ(std::signbit(data[i]), std::signbit(cases[i].out)) << cases[i].in;
    }
    EXPECT_TRUE(std::isnan(data.back()));
}

TEST(Vector, PhaseStaysInMinusPiToPi) {
    const float pi = static_cast<float>(std::acos(-1.0));
    const std::vector<Cf32> in = {
        {-1.0f, 0.0f}, {-1.0f, -0.0f}, {0.0f, -1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}};
    // The second input has a negative zero as its imaginary part, for which std::atan2 would
    // return -pi. The result expected here is +pi, which keeps -pi out of the range.
    const float expected[] = {pi, pi, -pi / 2, pi / 4, 0.0f};
    std::vector<float> out(in.size());
    tvipp::Phase(in.data(), out.data(), static_cast<int>(in.size()));
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

// Distance in representable floats (both finite).
int64_t UlpDistance(float a, float b) {
    // Maps a float to an integer line on which neighbouring floats differ by 1 and both zeros land
    // on 0. The keys of -1e-45 and 1e-45 are -1 and 1, a distance of 2. The keys are 64 bits wide
    // because the difference of two of them can exceed the int32 range.
    const auto key = [](float v) {
        int32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits < 0 ? -static_cast<int64_t>(bits & 0x7fffffff) : static_cast<int64_t>(bits);
    };
    return std::llabs(key(a) - key(b));
}

// The vectorised arctangent against atan2 in double precision over a grid of both parts: zeros
// of both signs, subnormals, the octant boundaries, huge values and infinities, every sign
// combination; then random angles at random scales. NaN in either part gives NaN.
TEST(Vector, PhaseIsWithinAFewUlpOfAtan2OverThePlane) {
    // The pair 0.41421354 and 0.41421357 encloses tan(pi/8), and the values around 1 are its
    // direct float neighbours, so a wrong choice of reduction on either side of a boundary shows
    // up.
    const float magnitudes[] = {0.0f,
                                1e-45f,
                                1e-40f,
                                1e-30f,
                                1e-3f,
                                0.3f,
                                0.41421354f,
                                0.41421357f,
                                0.5f,
                                0.99999994f,
                                1.0f,
                                1.0000001f,
                                2.4142134f,
                                3.0f,
                                1e5f,
                                1e30f,
                                std::numeric_limits<float>::max(),
                                Inf};
    // The grid gives 18 * 18 * 4 = 1296 points, and the random part adds 100000 more.
    std::vector<Cf32> in;
    for (float re : magnitudes)
        for (float im : magnitudes)
            for (float sre : {1.0f, -1.0f})
                for (float sim : {1.0f, -1.0f}) in.push_back({sre * re, sim * im});
    std::mt19937 random(5);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI), exponent(-30.0, 30.0);
    for (int i = 0; i < 100000; ++i) {
        // Drawing the exponent rather than the radius spreads the points evenly over the scales
        // from 1e-30 to 1e30; a uniform radius would leave nearly all of them near the top.
        const double r = std::pow(10.0, exponent(random)), a = angle(random);
        in.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
    }
    std::vector<float> out(in.size());
    tvipp::Phase(in.data(), out.data(), static_cast<int>(in.size()));
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Adding +0 turns -0 into +0 and changes no other value. Without it atan2 would expect -pi
        // for a negative real part with a -0 imaginary part, where Phase gives +pi.
        const float im = in[i].imag() + 0.0f;  // -0 counts as +0
        const float expected = static_cast<float>(
            std::atan2(static_cast<double>(im), static_cast<double>(in[i].real())));
        // UlpDistance puts both zeros at the same place, so a zero result with the wrong sign
        // would slip past the distance check below.
        ASSERT_EQ(std::signbit(out[i]), std::signbit(expected)) << in[i];
        const int64_t d = UlpDistance(out[i], expected);
        ASSERT_LE(d, 3) << in[i] << " gives " << out[i] << " instead of " << expected;
        if (im == 0.0f || std::isinf(im) || in[i].real() == 0.0f || std::isinf(in[i].real())) {
            ASSERT_EQ(out[i], std::atan2(im, in[i].real())) << in[i];  // the axes exactly
        }
    }
    const std::vector<Cf32> nans = {{Nan, 1.0f}, {1.0f, Nan}, {Nan, Nan}, {Inf, Nan}, {0.0f, Nan}};
    // Reuses the large output array; the call overwrites its first five elements, and the loop
    // below looks at those alone.
    tvipp::Phase(nans.data(), out.data(), static_cast<int>(nans.size()));
    for (std::size_t i = 0; i < nans.size(); ++i) EXPECT_TRUE(std::isnan(out[i])) << nans[i];
}

// Each operation on random data against its formula, element by element.
TEST(Vector, ElementwiseOperationsMatchTheirFormula) {
    std::mt19937 random(99);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    // Length 0 must leave even the first element alone, length 1 is too short for a vector step,
    // and 37 leaves a remainder after groups of four or eight.
    for (int n : {0, 1, 37}) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        std::vector<float> a(n), b(n);
        std::vector<Cf32> ca(n), cb(n);
        std::vector<int32_t> ints(n);
        for (int i = 0; i < n; ++i) {
            a[i] = value(random);
            b[i] = value(random);
            ca[i] = {value(random), value(random)};
            cb[i] = {value(random), value(random)};
            // The product stays within about 2e9, below 2^31, so the cast is defined. Most values
            // exceed 2^24, which makes the later conversion to float round.
            ints[i] = static_cast<int32_t>(value(random) * 2e7f);
        }
        // One element past the end of every output stays untouched.
        std::vector<float> f(n + 1, 7.0f);
        std::vector<Cf32> c(n + 1, Cf32{7.0f, 7.0f});
        std::vector<int32_t> i32(n + 1, 7);
        // Captures the buffers by reference and runs once per length, after the last operation. A
        // failure therefore shows that something wrote past the end, but not which call did.
        const auto untouched = [&] {
            EXPECT_EQ(f[n], 7.0f);
            EXPECT_EQ(c[n], Cf32(7.0f, 7.0f));
            EXPECT_EQ(i32[n], 7);
        };

        tvipp::Add(a.data(), b.data(), f.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(f[i], a[i] + b[i]);
        // Adds to the sums the previous call left in f. The brackets in the expected value keep
        // the same order of rounding, which the exact comparison depends on.
        tvipp::AddI(a.data(), f.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(f[i], (a[i] + b[i]) + a[i]);
        tvipp::Copy(a.data(), f.data(), n);
        // Multiplying by a negative power of two just changes the sign and exponent at these
        // sizes, so the result is exact.
        tvipp::MulCI(-0.25f, f.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(f[i], a[i] * -0.25f);
        tvipp::Magnitude(ca.data(), f.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(f[i], std::abs(ca[i]));
        tvipp::Phase(ca.data(), f.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(f[i], std::arg(ca[i]));
        tvipp::Convert(ints.data(), f.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(f[i], static_cast<float>(ints[i]));
        tvipp::Zero(f.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(f[i], 0.0f);

        // The in-place operations take the source first and overwrite the second argument, so c is
        // filled from ca again before each of them.
        tvipp::Copy(ca.data(), c.data(), n);
        tvipp::AddI(cb.data(), c.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(c[i], ca[i] + cb[i]);
        tvipp::Copy(ca.data(), c.data(), n);
        tvipp::MulI(cb.data(), c.data(), n);
        for (int i = 0; i < n; ++i) {
            const std::complex<double> p =
                std::complex<double>(ca[i]) * std::complex<double>(cb[i]);
            // Each part is a sum or difference of two products and can nearly cancel, so the
            // tolerance scales with the size of the whole product instead of the part. For |p| =
            // 20000 it is 0.021.
            EXPECT_NEAR(c[i].real(), p.real(), 1e-6 * std::abs(p) + 1e-3);
            EXPECT_NEAR(c[i].imag(), p.imag(), 1e-6 * std::abs(p) + 1e-3);
        }
        tvipp::RealToCplx(a.data(), b.data(), c.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(c[i], Cf32(a[i], b[i]));
        // A null imaginary source stands for zeros. The real part now comes from b, so results
        // left over from the call above would not pass.
        tvipp::RealToCplx(b.data(), nullptr, c.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(c[i], Cf32(b[i], 0.0f));
        tvipp::Zero(c.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(c[i], Cf32());

        tvipp::Copy(ints.data(), i32.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(i32[i], ints[i]);
        untouched();
    }
}

}  // namespace
