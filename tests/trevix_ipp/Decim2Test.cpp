// The short /2 decimator against the convolution formula, across calls, for pair counts odd and
// even, with general and with symmetric taps (which take the kernel's shared-product path), fed
// both by copy and in place, with block sizes that use the kernel's eight-output step and its
// single outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace {
using tvipp::Cf32;

std::vector<float> Values(int n, uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
    }
    return v;
}
}  // namespace

TEST(FirDecim2C32, MatchesEveryOtherOutputOfTheConvolution) {
    constexpr int blocks = 5;
    struct Case {
        int tapsLen, blockIn;
        bool symmetric;
    };
    for (const Case& c : {Case{2, 64, false},
                          {6, 64, false},
                          {12, 64, false},
                          {16, 64, false},
                          {12, 22, false},
                          {6, 2, false},
                          {2, 64, true},
                          {6, 22, true},
                          {12, 64, true},
                          {12, 22, true},
                          {14, 64, true}}) {
        const int tapsLen = c.tapsLen, blockIn = c.blockIn;
        SCOPED_TRACE(testing::Message() << tapsLen << " taps, blocks of " << blockIn
                                        << (c.symmetric ? ", symmetric" : ""));
        std::vector<float> taps = Values(tapsLen, 3 + tapsLen);
        if (c.symmetric) std::copy(taps.begin(), taps.begin() + tapsLen / 2, taps.rbegin());
        const std::vector<float> raw = Values(2 * blockIn * blocks, 11);
        std::vector<Cf32> x(blockIn * blocks);
        for (size_t n = 0; n < x.size(); ++n) x[n] = Cf32(raw[2 * n], raw[2 * n + 1]);
        tvipp::FirDecim2C32 filter;
        ASSERT_TRUE(filter.Init(taps.data(), tapsLen, blockIn));
        std::vector<Cf32> y(x.size() / 2);
        for (int b = 0; b < blocks; ++b) {
            const Cf32* block = x.data() + b * blockIn;
            Cf32* out = y.data() + b * blockIn / 2;
            if (b % 2 == 0) {
                filter.Process(block, out);
            } else {  // written where the filter reads it
                std::copy_n(block, blockIn, filter.Input());
                filter.ProcessInput(out);
            }
        }
        for (size_t k = 0; k < y.size(); ++k) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < tapsLen; ++i) {
                const long n = 2 * static_cast<long>(k) - i;
                if (n < 0) continue;  // the delay line starts at zero
                re += taps[i] * static_cast<double>(x[n].real());
                im += taps[i] * static_cast<double>(x[n].imag());
            }
            ASSERT_NEAR(y[k].real(), re, 1e-5) << k;
            ASSERT_NEAR(y[k].imag(), im, 1e-5) << k;
        }
        // Reset clears the delay line: the first block gives the first outputs again.
        filter.Reset();
        std::vector<Cf32> again(blockIn / 2);
        filter.Process(x.data(), again.data());
        for (int k = 0; k < blockIn / 2; ++k) ASSERT_EQ(again[k], y[k]) << k;
    }
    tvipp::FirDecim2C32 bad;
    const std::vector<float> taps = Values(18, 1);
    EXPECT_FALSE(bad.Init(taps.data(), 18, 64));  // longer than MaxTaps
    EXPECT_FALSE(bad.Init(taps.data(), 7, 64));   // odd length
    EXPECT_FALSE(bad.Init(taps.data(), 6, 63));   // odd block
    EXPECT_FALSE(bad.Valid());
    EXPECT_EQ(bad.Input(), nullptr);
}
