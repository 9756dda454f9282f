// The stages' kernels against plain loops written from their contracts, at the demodulator's and
// the display's sizes and at sizes that leave a remainder after the vector steps. The vector
// forms compute each element as the plain loop does, so the two agree to float rounding (an FMA
// in the AVX2 build rounds once where the loop rounds twice).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace {

using tvipp::Cf32;

// Equal seeds give equal data from run to run, and a braced list is evaluated left to right, so
// the real part takes the first draw and the imaginary part the second.
std::vector<Cf32> Complexes(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::vector<Cf32> x(n);
    for (Cf32& v : x) v = {value(random), value(random)};
    return x;
}

std::vector<float> Reals(int n, unsigned seed, float low = -2.0f, float high = 2.0f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(low, high);
    std::vector<float> x(n);
    for (float& v : x) v = value(random);
    return x;
}

// ASSERT_NEAR returns from this helper at the first mismatch, but the calling test goes on. The
// tolerance is absolute, which suits inputs of about unit size; count must not exceed either
// vector's length.
void ExpectNear(const std::vector<Cf32>& actual, const std::vector<Cf32>& expected, int count) {
    for (int k = 0; k < count; ++k) {
        ASSERT_NEAR(actual[k].real(), expected[k].real(), 1e-5f) << k;
        ASSERT_NEAR(actual[k].imag(), expected[k].imag(), 1e-5f) << k;
    }
}

void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, int count,
                float tolerance = 1e-5f) {
    for (int k = 0; k < count; ++k) ASSERT_NEAR(actual[k], expected[k], tolerance) << k;
}

// The mirrored spectrum's bin k (see Ipp.h).
Cf32 Mirrored(const std::vector<Cf32>& x, int n, bool lower, int k) {
    // Bins 0 and n/2 are their own mirror images, so they pass through without conjugation on
    // either side.
    if (k == 0 || k == n / 2) return x[k];
    // With n = 18 and the upper side, bin 3 is x[3] and bin 12 is conj(x[6]); with the lower side,
    // bin 3 is conj(x[15]) and bin 12 is x[12].
    const bool kept = lower ? k > n / 2 : k < n / 2;
    return kept ? x[k] : std::conj(x[n - k]);
}

TEST(Kernels, MirroredProductsAndReversedBins) {
    for (int n : {2048, 18}) {
        for (bool lower : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n " << n << (lower ? " lower" : " upper"));
            const std::vector<Cf32> h = Complexes(n, 1), x = Complexes(n + 2, 2);
            const std::vector<float> gains = Reals(n, 3, 0.0f, 1.0f);

            std::vector<Cf32> reversed(n), expectReversed(n);
            // Reversal moves values without arithmetic, so the comparison below is exact. Bin 0
            // stays in place and the rest run backwards: at n = 18, reversed[1] is x[17] and
            // reversed[17] is x[1]. The weighted product further down takes this array as an
            // input.
            tvipp::ReverseBins(x.data(), reversed.data(), n);
            expectReversed[0] = x[0];
            for (int k = 1; k < n; ++k) expectReversed[k] = x[n - k];
            EXPECT_EQ(reversed, expectReversed);

            // The half spectrum includes bin n/2, so n = 18 needs 10 elements. For the lower side,
            // bins 1 to 8 of it are all conjugated mirror bins; for the upper side they are x
            // itself.
            std::vector<Cf32> half(n / 2 + 1), expectHalf(n / 2 + 1);
            tvipp::MulMirroredHalf(h.data(), x.data(), n, lower, half.data());
            for (int k = 0; k <= n / 2; ++k) expectHalf[k] = h[k] * Mirrored(x, n, lower, k);
            ExpectNear(half, expectHalf, n / 2 + 1);

            std::vector<Cf32> weighted(n), expectWeighted(n);
            // This form covers all n bins and applies a real gain per bin. It gets x both in order
            // and reversed, so the mirrored bin n - k can be read at index k of the reversed
            // array.
            tvipp::MulMirroredWeighted(h.data(), x.data(), reversed.data(), gains.data(), n, lower,
                                       weighted.data());
            for (int k = 0; k < n; ++k)
                expectWeighted[k] = h[k] * gains[k] * Mirrored(x, n, lower, k);
            ExpectNear(weighted, expectWeighted, n);
        }
    }
}

TEST(Kernels, RealPartsAndMagnitudes) {
    for (int n : {512, 6}) {
        SCOPED_TRACE(n);
        const std::vector<Cf32> y = Complexes(n, 4);
        std::vector<float> re(n), magnitude(n), expectRe(n), expectMagnitude(n);
        tvipp::RealAndMagnitude(y.data(), re.data(), magnitude.data(), n);
        for (int i = 0; i < n; ++i) {
            expectRe[i] = y[i].real();
            expectMagnitude[i] = std::abs(y[i]);
        }
        ExpectNear(re, expectRe, n);
        ExpectNear(magnitude, expectMagnitude, n);

        const std::vector<float> r = Reals(n, 5);
        // The sum and difference are 0.125 and 0.375, so a kernel that mixed up even and odd
        // samples would give clearly different results.
        const float b0 = 0.25f, b1 = -0.125f;
        tvipp::RotatedRealAndMagnitude(r.data(), b0, b1, re.data(), magnitude.data(), n);
        for (int i = 0; i < n; ++i) {
            // Multiplying out (1 - j)(r + jb) gives (r + b) + j(b - r), with b = 0.125 at even i
            // and 0.375 at odd i. For r = 1 at an even index the real part is 1.125 and the
            // magnitude about 1.425.
            const Cf32 v = Cf32(1.0f, -1.0f) * Cf32(r[i], i % 2 == 0 ? b0 + b1 : b0 - b1);
            expectRe[i] = v.real();
            expectMagnitude[i] = std::abs(v);
        }
        ExpectNear(re, expectRe, n);
        ExpectNear(magnitude, expectMagnitude, n);
    }
}

TEST(Kernels, WindowFoldAndScale) {
    for (int n : {4096, 13}) {
        SCOPED_TRACE(n);
        const std::vector<Cf32> x0 = Complexes(n, 6), x1 = Complexes(n, 7);
        const std::vector<float> w0 = Reals(n, 8), w1 = Reals(n, 9);
        std::vector<Cf32> out(n), expect(n);
        // The second window is handed over by its last element and read downwards. At n = 13,
        // sample 0 is weighted by w1[12] and sample 12 by w1[0].
        tvipp::WindowFoldTwo(x0.data(), w0.data(), x1.data(), w1.data() + (n - 1), out.data(), n);
        for (int i = 0; i < n; ++i) expect[i] = x0[i] * w0[i] + x1[i] * w1[n - 1 - i];
        ExpectNear(out, expect, n);

        for (int step : {1, -1}) {
            // A step of -1 has to start at the last element, so that w[i * step] stays inside the
            // array: at n = 13, i = 12 reads w[-12], which is w0[0].
            const float* w = step > 0 ? w0.data() : w0.data() + (n - 1);
            // With false the kernel overwrites out, which still holds the previous result, so
            // adding by mistake would show up here.
            tvipp::WindowScale(x1.data(), w, step, out.data(), n, false);
            for (int i = 0; i < n; ++i) expect[i] = x1[i] * w[i * step];
            ExpectNear(out, expect, n);
            // With true the kernel adds to what the call above left in out. The expected values
            // are accumulated the same way, so these two calls must stay in this order.
            tvipp::WindowScale(x0.data(), w, step, out.data(), n, true);
            for (int i = 0; i < n; ++i) expect[i] += x0[i] * w[i * step];
            ExpectNear(out, expect, n);
        }
    }
}

TEST(Kernels, LevelsAveragesColumnsAndTraces) {
    const int n = 37;
    // Levels: the floor for zero, negative and NaN, 0 dB at the top, a reference taken off.
    std::vector<float> v = Reals(n, 10, 1e-9f, 2.0f);
    v[0] = 0.0f;
    v[1] = -1.0f;
    v[2] = std::nanf("");
    v[3] = 1e6f;
    std::vector<float> expect(n);
    const float reference = 6.0f;
    for (int i = 0; i < n; ++i) {
        // The comparison is false for NaN, so NaN takes the floor just as zero and negative values
        // do. That gives -320 dB, -326 after the reference, and then the clamp to -160. At the
        // other end, 1e6 gives 120 - 6 = 114 and is held to 0.
        const float x = v[i] > 1e-16f ? v[i] : 1e-16f;
        expect[i] = std::clamp(20.0f * std::log10(x) - reference, -160.0f, 0.0f);
    }
    // The levels replace the input in place, so the expected values have to be computed before
    // this call.
    tvipp::LevelsDb(v.data(), n, reference, 1e-16f, -160.0f);
    // The tolerance is wider than the default because neighbouring floats near -160 are already
    // about 1.5e-5 apart.
    ExpectNear(v, expect, n, 1e-4f);

    // Averages and the columns taken from them.
    const std::vector<Cf32> spectrum = Complexes(n, 11);
    std::vector<float> avg = Reals(n, 12, 0.0f, 1.0f), longAvg = Reals(n, 13, 0.0f, 1.0f);
    std::vector<float> expectAvg(n), expectLong(n);
    for (int k = 0; k < n; ++k) {
        const float m = std::abs(spectrum[k]) * 0.8222f;
        // The old average weighs three quarters and the new magnitude one quarter: 0.8 and 0.4
        // give 0.7. The long average moves by 1/128 of the difference, here to 0.796875. Both must
        // be worked out before the call, which updates the arrays in place.
        expectAvg[k] = (3.0f * avg[k] + m) * 0.25f;
        expectLong[k] = (127.0f * longAvg[k] + m) / 128.0f;
    }
    tvipp::AverageMagnitudes(spectrum.data(), 0.8222f, avg.data(), longAvg.data(), n, 3.0f, 0.25f,
                             127.0f, 1.0f / 128.0f);
    ExpectNear(avg, expectAvg, n);
    ExpectNear(longAvg, expectLong, n);

    const int width = 9, first = 30;
    const std::vector<int32_t> pixelBin = {0, 1, 2, 3, 4, 5, 6, 7, 8};  // wraps past bin 36
    std::vector<float> a(width), f(width), g(width);
    // The averages gathered are those the previous call updated. They are copied, hence the exact
    // comparison, while the magnitude is computed afresh and gets a tolerance. Column 6 takes bin
    // 36, and columns 7 and 8 wrap to bins 0 and 1.
    tvipp::GatherColumns(pixelBin.data(), first, n, spectrum.data(), 0.8222f, avg.data(),
                         longAvg.data(), a.data(), f.data(), g.data(), width);
    for (int x = 0; x < width; ++x) {
        const int b = (pixelBin[x] + first) % n;
        EXPECT_EQ(a[x], avg[b]) << x;
        EXPECT_NEAR(f[x], std::abs(spectrum[b]) * 0.8222f, 1e-6f) << x;
        EXPECT_EQ(g[x], longAvg[b]) << x;
    }

    // Trace points: rounded half up, held to the int32 range.
    const std::vector<float> level = {-10.0f, -80.0f, 0.0f, -160.0f, 3e38f, -3e38f};
    std::vector<int32_t> xy(2 * level.size());
    tvipp::TracePoints(level.data(), 2.0, 0.0, 200.0, -160.0, xy.data(),
                       static_cast<int>(level.size()));
    // The first four values fit 1.25 * level + 2, rounded half up and then negated: -10 gives
    // -10.5, which rounds to -10 and becomes 10. Since y falls as the level rises, the huge
    // positive level ends at INT32_MIN and the huge negative one at INT32_MAX.
    const int32_t wantY[] = {10, 98, -2, 198, INT32_MIN, INT32_MAX};
    for (std::size_t x = 0; x < level.size(); ++x) {
        EXPECT_EQ(xy[2 * x], static_cast<int32_t>(x));
        EXPECT_EQ(xy[2 * x + 1], wantY[x]) << x;
    }
}

TEST(Kernels, WaterfallIndices) {
    // Floor 40 dB, range 120, brightness 1: the index follows (v / range)^contrast.
    const std::vector<float> level = {40.0f, 10.0f, 160.0f, 100.0f, 70.0f, std::nanf("")};
    const int n = static_cast<int>(level.size());
    std::vector<float> scratch(n);
    std::vector<uint8_t> line(n);
    for (float contrast : {1.0f, 2.5f}) {
        SCOPED_TRACE(contrast);
        tvipp::WaterfallIndices(level.data(), scratch.data(), line.data(), n, 40.0f, 120.0f, 1.0f,
                                contrast);
        for (int x = 0; x < n; ++x) {
            // Level 100 gives v = 0.5, so index 128 at contrast 1 and 45 at contrast 2.5. Levels
            // at or below the floor, and NaN, fail v > 0 and get index 1 without reaching pow,
            // where a negative base with a fractional exponent would give NaN.
            const float v = (level[x] - 40.0f) / 120.0f;
            const int want =
                v > 0.0f
                    ? std::clamp(static_cast<int>(255.0f * std::pow(v, contrast) + 0.5f), 1, 255)
                    : 1;
            // One index of slack allows for a power that lands on the other side of a rounding
            // step.
            EXPECT_NEAR(line[x], want, 1) << x;
        }
    }
    // A zero range leaves nothing to divide by; the whole line must then be index 1, even for
    // levels above the floor.
    tvipp::WaterfallIndices(level.data(), scratch.data(), line.data(), n, 40.0f, 0.0f, 1.0f, 1.0f);
    for (int x = 0; x < n; ++x) EXPECT_EQ(line[x], 1) << "range 0, column " << x;
}

}  // namespace
