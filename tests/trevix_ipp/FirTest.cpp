// FIR filters against direct convolution in double, fed in pieces of varying size.
#include <gtest/gtest.h>

#include <complex>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace {

using tvipp::Cf32;
using tvipp::TapForm;
using Cd = std::complex<double>;

std::vector<float> RandomTaps(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.1f, 0.1f);
    std::vector<float> taps(n);
    for (float& t : taps) t = value(random);
    return taps;
}

std::vector<Cf32> RandomSignal(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<Cf32> x(n);
    for (Cf32& v : x) v = {value(random), value(random)};
    return x;
}

// y[m] = f sum_k taps[k] x[m down - k], x zero before the start.
std::vector<Cd> DirectFilter(const std::vector<float>& taps, const std::vector<Cf32>& x, int down,
                             TapForm form) {
    const Cd f = form == TapForm::OnePlusJ ? Cd(1, 1) : Cd(1, 0);
    std::vector<Cd> y(x.size() / down);
    for (std::size_t m = 0; m < y.size(); ++m) {
        Cd sum = 0;
        for (std::size_t k = 0; k < taps.size() && k <= m * down; ++k)
            sum += static_cast<double>(taps[k]) * Cd(x[m * down - k]);
        y[m] = f * sum;
    }
    return y;
}

// Float accumulation against double: a bound from the sum of |taps| (inputs are within +-1).
double Tolerance(const std::vector<float>& taps) {
    double sum = 0;
    for (float t : taps) sum += std::abs(t);
    return 2e-6 * sum;
}

void ExpectNear(const std::vector<Cf32>& actual, const std::vector<Cd>& expected,
                double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n)
        ASSERT_LT(std::abs(Cd(actual[n]) - expected[n]), tolerance) << "output " << n;
}

struct FirCase {
    int tapsLen;
    TapForm form;
    int maxBlock;
    std::vector<int> pieces;  // counts of successive Process calls
    bool inPlace;
};

TEST(FirC32, MatchesConvolutionAcrossCalls) {
    const FirCase cases[] = {
        {252, TapForm::OnePlusJ, 512, {512, 512, 512}, false},  // the final anti-alias filter
        {252, TapForm::Real, 512, {1, 5, 300, 511, 512, 7}, false},
        {512, TapForm::OnePlusJ, 512, {512, 200, 512}, true},  // ECSS carrier filter, in place
        {1, TapForm::Real, 8, {3, 8, 1}, false},
        {37, TapForm::OnePlusJ, 16, {40, 3, 100}, false},  // pieces above maxBlock
        {37, TapForm::Real, 16, {100, 9}, true},
    };
    for (const FirCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tapsLen << " taps, maxBlock " << c.maxBlock
                                        << (c.inPlace ? ", in place" : ""));
        const std::vector<float> taps = RandomTaps(c.tapsLen, 10 + c.tapsLen);
        const int total = std::accumulate(c.pieces.begin(), c.pieces.end(), 0);
        const std::vector<Cf32> x = RandomSignal(total, 20 + total);

        tvipp::FirC32 filter;
        ASSERT_TRUE(filter.Init(taps.data(), c.tapsLen, c.form, c.maxBlock));
        EXPECT_EQ(filter.TapsLen(), c.tapsLen);
        std::vector<Cf32> y(total);
        int at = 0;
        for (int count : c.pieces) {
            if (c.inPlace) {
                std::copy(x.begin() + at, x.begin() + at + count, y.begin() + at);
                filter.Process(y.data() + at, y.data() + at, count);
            } else {
                filter.Process(x.data() + at, y.data() + at, count);
            }
            at += count;
        }
        ExpectNear(y, DirectFilter(taps, x, 1, c.form), Tolerance(taps));

        // The split into calls does not change a single bit.
        tvipp::FirC32 oneCall;
        ASSERT_TRUE(oneCall.Init(taps.data(), c.tapsLen, c.form, total));
        std::vector<Cf32> whole(total);
        oneCall.Process(x.data(), whole.data(), total);
        EXPECT_EQ(whole, y);
    }
}

TEST(FirC32, ResetClearsTheDelayLine) {
    const std::vector<float> taps = RandomTaps(252, 3);
    const std::vector<Cf32> x = RandomSignal(512, 4);
    tvipp::FirC32 filter;
    ASSERT_TRUE(filter.Init(taps.data(), 252, TapForm::OnePlusJ, 512));
    std::vector<Cf32> first(512), again(512);
    filter.Process(x.data(), first.data(), 512);
    filter.Process(x.data(), again.data(), 512);
    EXPECT_NE(first, again);  // the history of the first block shows in the second
    filter.Reset();
    filter.Process(x.data(), again.data(), 512);
    EXPECT_EQ(first, again);
}

TEST(FirDecimC32, MatchesEveryDownthOutputOfTheConvolution) {
    struct Case {
        int tapsLen, down;
        TapForm form;
        int maxOutputs;
        std::vector<int> pieces;  // output counts
    };
    const Case cases[] = {
        {378, 6, TapForm::OnePlusJ, 512, {512, 512}},  // the ÷6 prescaler stage
        {252, 8, TapForm::OnePlusJ, 512, {64, 1, 100, 512}},
        {115, 8, TapForm::Real, 16, {40, 3}},  // pieces above maxOutputs
        {5, 1, TapForm::Real, 32, {10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tapsLen << " taps, down " << c.down);
        const std::vector<float> taps = RandomTaps(c.tapsLen, 30 + c.tapsLen);
        const int outputs = std::accumulate(c.pieces.begin(), c.pieces.end(), 0);
        const std::vector<Cf32> x = RandomSignal(outputs * c.down, 40 + c.down);

        tvipp::FirDecimC32 filter;
        ASSERT_TRUE(filter.Init(taps.data(), c.tapsLen, c.down, c.form, c.maxOutputs));
        EXPECT_EQ(filter.Down(), c.down);
        std::vector<Cf32> y(outputs);
        int at = 0;
        for (int count : c.pieces) {
            filter.Process(x.data() + at * c.down, y.data() + at, count);
            at += count;
        }
        ExpectNear(y, DirectFilter(taps, x, c.down, c.form), Tolerance(taps));
    }
}

TEST(FastFirDecimC32, MatchesTheDirectFormAcrossBlocks) {
    struct Case {
        int tapsLen, down, blockIn, blocks;
        TapForm form;
        int transform;  // expected down x m: 640 = 5 x 2^7 is taken for 575 and 573 (not 576)
    };
    const Case cases[] = {
        {378, 6, 3072, 4, TapForm::OnePlusJ, 3840},  // a /6 filter in one stage
        {184, 3, 1536, 4, TapForm::OnePlusJ, 1920},  // the /3 second factor of the /6 stage
        {252, 1, 512, 5, TapForm::OnePlusJ, 768},    // the final anti-alias filter
        {115, 4, 2048, 3, TapForm::Real, 2560},
        {7, 2, 8, 9, TapForm::Real, 16},    // history shorter than a block
        {40, 1, 8, 12, TapForm::Real, 48},  // filter much longer than a block
        // Branch lengths (5 and 6) that are not whole runs of the spectrum product's four bins.
        {3, 1, 3, 7, TapForm::OnePlusJ, 5},
        {9, 3, 9, 5, TapForm::OnePlusJ, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tapsLen << " taps, down " << c.down);
        const std::vector<float> taps = RandomTaps(c.tapsLen, 70 + c.tapsLen);
        const std::vector<Cf32> x = RandomSignal(c.blockIn * c.blocks, 80 + c.down);
        tvipp::FastFirDecimC32 filter;
        ASSERT_TRUE(filter.Init(taps.data(), c.tapsLen, c.down, c.form, c.blockIn));
        EXPECT_EQ(filter.TransformSize(), c.transform);
        std::vector<Cf32> y(x.size() / c.down);
        for (int b = 0; b < c.blocks; ++b) {
            // In place for the odd blocks.
            std::vector<Cf32> block(x.begin() + b * c.blockIn, x.begin() + (b + 1) * c.blockIn);
            Cf32* out = b % 2 ? block.data() : y.data() + b * c.blockIn / c.down;
            filter.Process(block.data(), out);
            if (b % 2)
                std::copy_n(block.data(), c.blockIn / c.down, y.data() + b * c.blockIn / c.down);
        }
        ExpectNear(y, DirectFilter(taps, x, c.down, c.form), 2 * Tolerance(taps));
        // Reset clears the delay line: the same first block gives the same first outputs.
        filter.Reset();
        std::vector<Cf32> again(c.blockIn / c.down);
        filter.Process(x.data(), again.data());
        for (size_t n = 0; n < again.size(); ++n) ASSERT_EQ(again[n], y[n]) << n;
    }
    tvipp::FastFirDecimC32 bad;
    const std::vector<float> taps = RandomTaps(8, 1);
    EXPECT_FALSE(bad.Init(taps.data(), 8, 6, TapForm::Real, 100));  // block not a multiple of down
    EXPECT_FALSE(bad.Init(taps.data(), 0, 1, TapForm::Real, 64));
    EXPECT_FALSE(bad.Valid());
}

TEST(FirDecimC32, InPlaceAndReset) {
    const std::vector<float> taps = RandomTaps(378, 5);
    const std::vector<Cf32> x = RandomSignal(3072, 6);
    tvipp::FirDecimC32 filter;
    ASSERT_TRUE(filter.Init(taps.data(), 378, 6, TapForm::OnePlusJ, 512));
    std::vector<Cf32> buffer = x;
    filter.Process(buffer.data(), buffer.data(), 512);
    buffer.resize(512);
    ExpectNear(buffer, DirectFilter(taps, x, 6, TapForm::OnePlusJ), Tolerance(taps));

    filter.Reset();
    std::vector<Cf32> fresh(512);
    filter.Process(x.data(), fresh.data(), 512);
    EXPECT_EQ(fresh, buffer);
}

TEST(FirF32D, MatchesConvolutionInDouble) {
    // The FM audio band-pass: 512 double taps.
    std::vector<double> taps(512);
    ASSERT_TRUE(
        tvipp::FirGenBandpass(0.0075, 0.2291, taps.data(), 512, tvipp::Window::Blackman, true));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(1300);
    for (float& v : x) v = value(random);

    tvipp::FirF32D filter;
    ASSERT_TRUE(filter.Init(taps.data(), 512, 512));
    std::vector<float> y = x;  // in place
    int at = 0;
    for (int count : {512, 1, 287, 500}) {
        filter.Process(y.data() + at, y.data() + at, count);
        at += count;
    }
    for (std::size_t n = 0; n < x.size(); ++n) {
        double expected = 0;
        for (std::size_t k = 0; k < taps.size() && k <= n; ++k) expected += taps[k] * x[n - k];
        // Accumulated in double: only the final rounding to float remains.
        ASSERT_NEAR(y[n], expected, 1e-7 * std::max(1.0, std::abs(expected))) << n;
    }

    filter.Reset();
    std::vector<float> again(512);
    filter.Process(x.data(), again.data(), 512);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), y.begin()));
}

// The FM audio band-pass by fast convolution against the direct form, across blocks, in place,
// and through a redesign (a new Init starts the delay line at zero again).
TEST(FastFirF32, MatchesTheDirectFormAcrossBlocksAndRedesigns) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    tvipp::FastFirF32 fast;
    for (const auto& [low, high] : {std::pair{0.0075, 0.2291}, std::pair{0.0001, 0.125}}) {
        SCOPED_TRACE(low);
        std::vector<double> taps(512);
        ASSERT_TRUE(
            tvipp::FirGenBandpass(low, high, taps.data(), 512, tvipp::Window::Blackman, true));
        tvipp::FirF32D direct;
        ASSERT_TRUE(direct.Init(taps.data(), 512, 512));
        ASSERT_TRUE(fast.Init(taps.data(), 512, 512));
        EXPECT_EQ(fast.TransformSize(), 1024);
        for (int block = 0; block < 6; ++block) {
            std::vector<float> x(512);
            // Full scale, then 100 dB down: the error follows the level of the filter's window
            // (all quiet from the second quiet block on).
            const float level = block >= 4 ? 1e-5f : 1.0f;
            for (float& v : x) v = level * value(random);
            std::vector<float> expected(512), y = x;
            direct.Process(x.data(), expected.data(), 512);
            fast.Process(y.data(), y.data());
            const double bound = block == 5 ? 2e-6 * level : 2e-6;
            for (int n = 0; n < 512; ++n)
                ASSERT_NEAR(y[n], expected[n], bound) << block << " " << n;
        }
    }
}

TEST(Fir, RefusesBadSizesAndWritesNothingWhenEmpty) {
    const std::vector<float> taps(8, 0.5f);
    const std::vector<double> tapsD(8, 0.5);
    tvipp::FirC32 fir;
    tvipp::FirDecimC32 decim;
    tvipp::FirF32D real;
    EXPECT_FALSE(fir.Init(nullptr, 8, TapForm::Real, 16));
    EXPECT_FALSE(fir.Init(taps.data(), 0, TapForm::Real, 16));
    EXPECT_FALSE(fir.Init(taps.data(), 8, TapForm::Real, 0));
    EXPECT_FALSE(decim.Init(nullptr, 8, 6, TapForm::Real, 16));
    EXPECT_FALSE(decim.Init(taps.data(), 0, 6, TapForm::Real, 16));
    EXPECT_FALSE(decim.Init(taps.data(), 8, 0, TapForm::Real, 16));
    EXPECT_FALSE(decim.Init(taps.data(), 8, 6, TapForm::Real, 0));
    EXPECT_FALSE(decim.Init(taps.data(), 8, 1 << 20, TapForm::Real, 1 << 20));  // line too long
    EXPECT_FALSE(real.Init(nullptr, 8, 16));
    EXPECT_FALSE(real.Init(tapsD.data(), -1, 16));
    EXPECT_FALSE(real.Init(tapsD.data(), 8, 0));

    // A failed Init empties a filter that was valid before.
    ASSERT_TRUE(fir.Init(taps.data(), 8, TapForm::Real, 16));
    EXPECT_FALSE(fir.Init(taps.data(), 8, TapForm::Real, -5));
    EXPECT_FALSE(fir.Valid());
    EXPECT_FALSE(decim.Valid());
    EXPECT_FALSE(real.Valid());

    const std::vector<Cf32> in(96, Cf32{1.0f, 1.0f});
    std::vector<Cf32> out(96, Cf32{9.0f, 9.0f});
    fir.Process(in.data(), out.data(), 16);
    decim.Process(in.data(), out.data(), 16);
    std::vector<float> realIn(16, 1.0f), realOut(16, 9.0f);
    real.Process(realIn.data(), realOut.data(), 16);
    EXPECT_EQ(out, std::vector<Cf32>(96, Cf32(9.0f, 9.0f)));
    EXPECT_EQ(realOut, std::vector<float>(16, 9.0f));
}

}  // namespace
