// Windows and window-method designs against the textbook formulas, written out again here.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace {

const double Pi = std::acos(-1.0);

// With alpha -0.16 the terms are 0.42 - 0.5 cos + 0.08 cos, which gives 0 at both ends and 1 in
// the middle. n must be at least 2, since the formula divides by n - 1.
double TextbookBlackman(int k, int n, double alpha) {
    return (alpha + 1) / 2 - 0.5 * std::cos(2 * Pi * k / (n - 1)) -
           alpha / 2 * std::cos(4 * Pi * k / (n - 1));
}

// A triangle from 0 up to 1 and back: n = 5 gives 0, 0.5, 1, 0.5, 0, and n = 2 gives two zeros.
// Like the Blackman formula it needs n of at least 2.
double TextbookBartlett(int k, int n) { return 1 - std::abs(2.0 * k / (n - 1) - 1); }

// Whatever is not Blackman is taken as Bartlett, so a further window needs its own branch here.
double TextbookWindow(tvipp::Window window, int k, int n) {
    return window == tvipp::Window::Blackman ? TextbookBlackman(k, n, -0.16)
                                             : TextbookBartlett(k, n);
}

// The limit at 0 is given outright, because the quotient would be 0 / 0 there. The centre tap of
// an odd-length design lands exactly on it.
double Sinc(double x) { return x == 0 ? 1.0 : std::sin(Pi * x) / (Pi * x); }

// |H(f)| of real taps.
double Gain(const std::vector<double>& h, double f) {
    std::complex<double> sum = 0;
    // f is in cycles per sample, so 0.5 is half the sample rate.
    for (std::size_t k = 0; k < h.size(); ++k) sum += h[k] * std::polar(1.0, -2 * Pi * f * k);
    return std::abs(sum);
}

void ExpectTapsNear(const std::vector<double>& actual, const std::vector<double>& expected) {
    double peak = 0;
    // The tolerance follows the largest expected tap: taps near a zero of the sinc are tiny, and
    // an error relative to their own size would be far too strict.
    for (double v : expected) peak = std::max(peak, std::abs(v));
    for (std::size_t k = 0; k < expected.size(); ++k)
        ASSERT_NEAR(actual[k], expected[k], 1e-12 * peak) << "tap " << k;
}

TEST(Window, BlackmanAndBartlettMatchTheFormula) {
    struct Case {
        int n;
        double alpha;
    };
    // 100001 points with alpha -0.277: the resampler's interpolation table.
    for (Case c : {Case{2, -0.16}, Case{5, -0.16}, Case{512, -0.16}, Case{1537, -0.16},
                   Case{100001, -0.277}}) {
        std::vector<double> data(c.n), bartlett(c.n);
        // A ramp instead of ones shows that the window is multiplied into the data, each point
        // with its own factor, and does not just overwrite it.
        for (int k = 0; k < c.n; ++k) data[k] = bartlett[k] = 1.0 + 0.001 * k;
        tvipp::WinBlackman(data.data(), c.n, c.alpha);
        tvipp::WinBartlett(bartlett.data(), c.n);
        for (int k = 0; k < c.n; ++k) {
            ASSERT_NEAR(data[k], (1.0 + 0.001 * k) * TextbookBlackman(k, c.n, c.alpha), 1e-13)
                << "n " << c.n << " k " << k;
            ASSERT_NEAR(bartlett[k], (1.0 + 0.001 * k) * TextbookBartlett(k, c.n), 1e-13)
                << "n " << c.n << " k " << k;
        }
    }
    // One point would make the formulas divide by n - 1 = 0; both functions must leave it alone.
    double single = 3.0;
    tvipp::WinBlackman(&single, 1, -0.16);
    tvipp::WinBartlett(&single, 1);
    EXPECT_EQ(single, 3.0);
}

struct LowpassCase {
    double rFreq;
    int tapsLen;
    tvipp::Window window;
    bool normalise;
};

TEST(FirGenLowpass, MatchesWindowedSinc) {
    const LowpassCase cases[] = {
        {0.05, 512, tvipp::Window::Bartlett, true},     // ECSS wide carrier filter
        {0.001, 512, tvipp::Window::Bartlett, true},    // ECSS narrow carrier filter
        {0.2291, 1537, tvipp::Window::Blackman, true},  // FM pre-detection, odd: centre tap
        {0.499, 1537, tvipp::Window::Blackman, false}, {0.3, 2, tvipp::Window::Blackman, false},
        {0.125, 31, tvipp::Window::Bartlett, false},
    };
    for (const LowpassCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "rFreq " << c.rFreq << " taps " << c.tapsLen);
        std::vector<double> expected(c.tapsLen);
        double sum = 0;
        for (int k = 0; k < c.tapsLen; ++k) {
            // Distance from the middle of the filter. 1537 taps have their centre at tap 768,
            // where m is 0; 512 taps have it at 255.5, between two taps, so m is never 0 there.
            const double m = k - (c.tapsLen - 1) / 2.0;
            expected[k] =
                2 * c.rFreq * Sinc(2 * c.rFreq * m) * TextbookWindow(c.window, k, c.tapsLen);
            sum += expected[k];
        }
        // The sum of the taps is the gain at frequency 0, so dividing by it makes that gain one.
        if (c.normalise)
            for (double& v : expected) v /= sum;

        std::vector<double> taps(c.tapsLen);
        ASSERT_TRUE(tvipp::FirGenLowpass(c.rFreq, taps.data(), c.tapsLen, c.window, c.normalise));
        ExpectTapsNear(taps, expected);
    }
}

TEST(FirGenLowpass, BlackmanDesignHasItsTextbookResponse) {
    std::vector<double> taps(1537);
    ASSERT_TRUE(tvipp::FirGenLowpass(0.2, taps.data(), 1537, tvipp::Window::Blackman, true));
    // At 1537 taps the Blackman transition is only some 0.004 wide (about 6 / 1537), so 0.19 and
    // 0.21 lie clear of it on either side of the cut-off.
    EXPECT_NEAR(Gain(taps, 0.0), 1.0, 1e-12);
    EXPECT_NEAR(Gain(taps, 0.19), 1.0, 1e-3);
    EXPECT_NEAR(Gain(taps, 0.2), 0.5, 1e-3);  // the window method halves the gain at the cut-off
    // A Blackman window-method design keeps its stopband below -74 dB.
    for (double f : {0.21, 0.25, 0.35, 0.5}) EXPECT_LT(Gain(taps, f), 2e-4) << f;
}

struct BandpassCase {
    double rLow, rHigh;
    int tapsLen;
    tvipp::Window window;
    bool normalise;
};

TEST(FirGenBandpass, MatchesDifferenceOfWindowedSincs) {
    const BandpassCase cases[] = {
        {0.0125, 0.1125, 1537, tvipp::Window::Blackman, true},  // SSB passband
        {0.0001, 0.2291, 512, tvipp::Window::Blackman, true},   // FM audio, even length
        {0.02, 0.0201, 1537, tvipp::Window::Blackman, true},    // narrowest passband
        {0.0, 0.5, 64, tvipp::Window::Bartlett, false},
    };
    for (const BandpassCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rLow << " .. " << c.rHigh << " taps " << c.tapsLen);
        const double centre = (c.rLow + c.rHigh) / 2;
        std::vector<double> expected(c.tapsLen);
        double centreGain = 0;
        for (int k = 0; k < c.tapsLen; ++k) {
            const double m = k - (c.tapsLen - 1) / 2.0;
            // A bandpass is the lowpass at rHigh minus the lowpass at rLow, both under one window.
            // With rLow = 0 the second term vanishes and a lowpass is left.
            expected[k] =
                (2 * c.rHigh * Sinc(2 * c.rHigh * m) - 2 * c.rLow * Sinc(2 * c.rLow * m)) *
                TextbookWindow(c.window, k, c.tapsLen);
            // The taps are symmetric about the middle, so the sine parts cancel and this cosine
            // sum is the whole gain at the band centre. The plain sum used for the lowpass would
            // not do: a band that starts above 0 has next to no gain at frequency 0.
            centreGain += expected[k] * std::cos(2 * Pi * centre * m);
        }
        if (c.normalise)
            for (double& v : expected) v /= centreGain;

        std::vector<double> taps(c.tapsLen);
        ASSERT_TRUE(
            tvipp::FirGenBandpass(c.rLow, c.rHigh, taps.data(), c.tapsLen, c.window, c.normalise));
        ExpectTapsNear(taps, expected);
        if (c.normalise) {
            // Gain() counts its phase from tap 0 and not from the middle, but that is a pure delay
            // and leaves the magnitude unchanged.
            EXPECT_NEAR(Gain(taps, centre), 1.0, 1e-9);
        }
    }
}

TEST(FirGen, RefusesBadParametersAndLeavesTapsUntouched) {
    // Every ordered comparison with NaN is false, so a range check that only looks for values
    // outside the limits would let it pass.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto blackman = tvipp::Window::Blackman;
    struct Lowpass {
        double rFreq;
        int tapsLen;
        tvipp::Window window;
        bool normalise;
    };
    // Two Bartlett taps are both zero: there is no gain to normalise to.
    for (Lowpass c : {Lowpass{0.0, 64, blackman, true}, Lowpass{0.5, 64, blackman, true},
                      Lowpass{-0.1, 64, blackman, true}, Lowpass{nan, 64, blackman, true},
                      Lowpass{0.1, 1, blackman, true}, Lowpass{0.1, 0, blackman, false},
                      Lowpass{0.1, 2, tvipp::Window::Bartlett, true}}) {
        // The sevens are a marker: a refused design that had already written some taps would leave
        // other values behind. The buffer holds 64 whatever tapsLen says.
        std::vector<double> taps(64, 7.0);
        EXPECT_FALSE(tvipp::FirGenLowpass(c.rFreq, taps.data(), c.tapsLen, c.window, c.normalise))
            << c.rFreq << " " << c.tapsLen;
        EXPECT_EQ(taps, std::vector<double>(64, 7.0));
    }
    struct Bandpass {
        double rLow, rHigh;
        int tapsLen;
    };
    // Edges that are equal, swapped, below 0, above 0.5 or NaN, then a single tap. Exactly 0 and
    // 0.5 are not among them: the bandpass accepts both, as the last case of
    // MatchesDifferenceOfWindowedSincs shows, while the lowpass refuses them as its cut-off.
    for (Bandpass c : {Bandpass{0.2, 0.2, 64}, Bandpass{0.3, 0.2, 64}, Bandpass{-0.01, 0.2, 64},
                       Bandpass{0.1, 0.51, 64}, Bandpass{nan, 0.2, 64}, Bandpass{0.1, nan, 64},
                       Bandpass{0.1, 0.2, 1}}) {
        std::vector<double> taps(64, 7.0);
        EXPECT_FALSE(tvipp::FirGenBandpass(c.rLow, c.rHigh, taps.data(), c.tapsLen, blackman, true))
            << c.rLow << " " << c.rHigh << " " << c.tapsLen;
        EXPECT_EQ(taps, std::vector<double>(64, 7.0));
    }
    EXPECT_FALSE(tvipp::FirGenLowpass(0.1, nullptr, 64, blackman, true));
}

}  // namespace
