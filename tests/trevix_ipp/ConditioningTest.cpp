// The input conditioning kernels against their plain sample-by-sample formulas: both channels,
// lengths that leave tails after the vector steps, and the state carried across calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace {
using tvipp::Cf32;

struct TInput {
    std::vector<int32_t> re, im;
    explicit TInput(int n) : re(n), im(n) {
        uint32_t x = 7;
        for (int k = 0; k < n; ++k) {
            x = x * 1664525u + 1013904223u;
            // A DC offset on each channel, different, plus full-range 24-bit noise.
            re[k] = (static_cast<int32_t>(x) >> 8) + 3000000;
            im[k] = (static_cast<int32_t>(x * 69069u) >> 8) - 1500000;
        }
    }
};

// t = x + a s, out = t - s, in double as the reference.
std::vector<Cf32> PlainDcBlock(const TInput& in, float scale, double a) {
    std::vector<Cf32> out(in.re.size());
    double sRe = 0.0, sIm = 0.0;
    for (size_t k = 0; k < out.size(); ++k) {
        const double tRe = static_cast<float>(in.re[k]) * scale + a * sRe;
        const double tIm = static_cast<float>(in.im[k]) * scale + a * sIm;
        out[k] = Cf32(static_cast<float>(tRe - sRe), static_cast<float>(tIm - sIm));
        sRe = tRe, sIm = tIm;
    }
    return out;
}
}  // namespace

TEST(Conditioning, DcBlockerMatchesThePlainRecursionAcrossCalls) {
    const float scale = 1.1920929e-7f, pole = 0.998f;
    const TInput in(4096);
    const std::vector<Cf32> expected = PlainDcBlock(in, scale, pole);
    // Call lengths: the 512-sample block, and lengths that leave tails of every size.
    for (const int length : {512, 8, 1, 7, 13, 100}) {
        SCOPED_TRACE(length);
        std::vector<Cf32> separate(in.re.size()), fused(in.re.size());
        tvipp::ConvertToComplex(in.re.data(), in.im.data(), scale, separate.data(),
                                static_cast<int>(in.re.size()));
        Cf32 stateA(0.0f, 0.0f), stateB(0.0f, 0.0f);
        for (int start = 0; start < static_cast<int>(in.re.size()); start += length) {
            const int n = std::min(length, static_cast<int>(in.re.size()) - start);
            tvipp::DcBlockI(separate.data() + start, n, pole, stateA);
            tvipp::ConvertDcBlock(in.re.data() + start, in.im.data() + start, scale, pole, stateB,
                                  fused.data() + start, n);
        }
        for (size_t k = 0; k < expected.size(); ++k) {
            // The state settles near offset / (1 - pole), about 180 here, so float rounding of
            // the state (1.5e-5 a step there) bounds any float form of the recursion, the plain
            // loop included; a mixed-up sample or channel would be off by the signal itself.
            ASSERT_NEAR(separate[k].real(), expected[k].real(), 6e-5) << k;
            ASSERT_NEAR(separate[k].imag(), expected[k].imag(), 6e-5) << k;
            ASSERT_EQ(fused[k], separate[k]) << k;
        }
        EXPECT_EQ(stateA, stateB);
    }
}
