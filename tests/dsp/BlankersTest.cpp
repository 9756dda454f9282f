// Noise blankers, denoiser and CW peak filter: their exact arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/Blankers.h"
#include "dsp/Sdr.h"

using tvipp::Cf32;

namespace {

// Feeds synthetic tones, impulses and spectra through the blankers, the denoiser and the CW peak
// filter, and compares the output with values worked out in the test, often bit for bit. Steady
// supplies a tone of constant magnitude that turns 0.3 rad per sample, so a wrong delay shows up
// although the magnitude never changes. Filter state lives in the TSDR and carries over from call
// to call, so each test builds its own and the order of calls within a test matters.
std::vector<Cf32> Steady(float magnitude, int count) {
    std::vector<Cf32> x(count);
    for (int n = 0; n < count; ++n) x[n] = std::polar(magnitude, 0.3f * n);
    return x;
}

TEST(BlankNoise1, PassesCleanInputDelayedByTwoSamples) {
    TSDR sdr;
    const auto x = Steady(1.0f, 1024);
    std::vector<Cf32> y(1024);
    sdr.BlankNoise1.Process(x.data(), y.data(), 512, sdr.NB1Factor);
    // The delay line must survive the block boundary: y[512] is x[510], taken from the first call.
    sdr.BlankNoise1.Process(x.data() + 512, y.data() + 512, 512, sdr.NB1Factor);
    EXPECT_EQ(y[0], Cf32(0.0f, 0.0f));  // from the zeroed delay line
    EXPECT_EQ(y[1], Cf32(0.0f, 0.0f));
    for (int n = 2; n < 1024; ++n) ASSERT_EQ(y[n], x[n - 2]) << n;
}

TEST(BlankNoise1, AnImpulseBlanksExactlySevenSamples) {
    TSDR sdr;
    auto x = Steady(1.0f, 1024);
    // Output of the first block, not checked; that call only fills the delay line and settles the
    // mean before the impulse.
    std::vector<Cf32> warm(512);
    // The mean magnitude stays at 1.
    sdr.BlankNoise1.Process(x.data(), warm.data(), 512, sdr.NB1Factor);
    const int at = 200;
    x[512 + at] = Cf32(10.0f, 0.0f);  // 10 x the mean, NB1Factor 3.3
    std::vector<Cf32> y(512);
    sdr.BlankNoise1.Process(x.data() + 512, y.data(), 512, sdr.NB1Factor);
    for (int n = 0; n < 512; ++n) {
        // With the delay of two the impulse would come out at 202; blanking outputs 200 to 206
        // removes it with two samples before and four after.
        const bool blanked = n >= at && n < at + 7;  // inputs at-2 .. at+4
        if (blanked) {
            EXPECT_EQ(y[n], Cf32(0.0f, 0.0f)) << n;
        } else {
            ASSERT_EQ(y[n], x[512 + n - 2]) << n;
        }
    }
}

TEST(BlankNoise2, LeavesSubTriggerSamplesAndSmoothsTriggeredOnes) {
    TSDR sdr;
    auto x = Steady(1.0f, 512);
    x[300] = Cf32(20.0f, 0.0f);  // NB2Avg starts at 2.0, NB2Factor 2.5: only this one triggers
    std::vector<Cf32> y(512);
    sdr.BlankNoise2.Process(x.data(), y.data(), 512, sdr.NB2Factor);
    Cf32 state(0.0f, 0.0f);
    for (int n = 0; n < 512; ++n) {
        // The smoother runs on every sample, triggered or not, so it is already settled on the
        // tone when the impulse arrives. The same float arithmetic allows the exact comparison
        // below.
        state = 0.95f * state + 0.05f * x[n];
        if (n == 300) {
            EXPECT_EQ(y[n], state);  // contains 5 % of the impulse
            // The impulse alone adds 0.05 x 20 = 1.0 to the real part.
            EXPECT_GT(y[n].real(), 0.9f);
        } else {
            ASSERT_EQ(y[n], x[n]) << n;
        }
    }
}

TEST(Denoise, WeightsZeroAndFullAndTheEdges) {
    struct Case {
        const char* what;
        float threshold;  // T left by the previous call
        float weight;     // every bin's factor
    };
    for (const Case c :
         {Case{"all bins far below T", 1e6f, 0.0f}, Case{"all bins above T", 1e-6f, 0.6825f}}) {
        SCOPED_TRACE(c.what);
        TSDR sdr;
        // Process weighs the bins with the threshold it finds and leaves a new one for the next
        // call, so it has to be set first. Each bin's power is 1 + 4 = 5, far from both
        // thresholds.
        sdr.Denoiser.Threshold = c.threshold;
        std::vector<Cf32> bins(2048, Cf32(1.0f, -2.0f));
        sdr.Denoiser.Process(bins.data(), 2048, sdr.DenoiserLevel);
        for (const Cf32& b : bins) {
            ASSERT_NEAR(b.real(), 1.0f * c.weight, 1e-6);
            ASSERT_NEAR(b.imag(), -2.0f * c.weight, 1e-6);
        }
    }
    // One loud bin at the low end: the indices -4 .. -1 are taken as bin 0, so bin k sees it
    // 5 - k times (k = 0 .. 4).
    TSDR sdr;
    std::vector<Cf32> bins(2048, Cf32(0.0f, 0.0f));
    bins[0] = Cf32(1.0f, 0.0f);
    // Small but not zero: their power of 1e-12 stays below T, while their factor can still be read
    // from the output.
    std::fill(bins.begin() + 1, bins.end(), Cf32(1e-6f, 0.0f));
    sdr.Denoiser.Threshold = 0.5f;
    sdr.Denoiser.Process(bins.data(), 2048, sdr.DenoiserLevel);
    // One loud neighbour's share. The full weight 0.6825 is eight of them; bin 0 gets five, its
    // own and the four taken in place of -4 .. -1.
    const float unit = 39.0f * 0.0025f * 0.125f * 7.0f;
    EXPECT_NEAR(bins[0].real(), 5 * unit, 1e-6);
    for (int k = 1; k <= 4; ++k) EXPECT_NEAR(bins[k].real(), 1e-6f * (5 - k) * unit, 1e-12) << k;
    EXPECT_EQ(bins[5].real(), 0.0f);
    // The window must not wrap round, or the last bin could see the loud bin 0.
    EXPECT_EQ(bins[2047].real(), 0.0f);
}

TEST(Denoise, NoiseAverageFollowsTheLowerQuartileAsASortWould) {
    TSDR sdr;
    sdr.DenoiserLevel = 0.02f;
    std::mt19937 rng(3);
    std::exponential_distribution<float> power(1.0f);
    float n = 0.0f;
    for (int call = 0; call < 5; ++call) {
        std::vector<Cf32> bins(2048);
        std::vector<float> powers(2048);
        for (int k = 0; k < 2048; ++k) {
            bins[k] = Cf32(std::sqrt(power(rng)), 0.0f);
            // Squared from the stored float, not taken from the drawn power: the rounding of the
            // root would spoil the exact comparison. It must also happen before Process, which
            // scales the bins in place.
            powers[k] = bins[k].real() * bins[k].real();
        }
        std::sort(powers.begin(), powers.end());
        // Index 512 is 2048 / 4, the lower quartile. The threshold checked below is then 0.02 x
        // 0.02 x 10000 = 4 times n.
        n = (199.0f * n + powers[512]) * 0.005f;
        sdr.Denoiser.Process(bins.data(), 2048, sdr.DenoiserLevel);
        EXPECT_EQ(sdr.Denoiser.NoiseAverage, n);
        EXPECT_FLOAT_EQ(sdr.Denoiser.Threshold, 0.02f * 0.02f * n * 10000.0f);
    }
}

// DenoiseMirrored against Denoise on the mirrored 2048 bins: the same quartile element, noise
// average, threshold and factors, on spectra whose lower quartile is hard to find: ties, zeros,
// a single bin (0 or 1024) at the quartile's position, all values in a narrow range, infinities.
TEST(Denoise, MirroredHalfGivesTheSameStateAsTheFullSpectrum) {
    std::mt19937 rng(11);
    std::exponential_distribution<float> exponential(1.0f);
    std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
    // Magnitudes of bins 0 .. 1024 (bin k and bin 2048 - k alike), or random on both sides.
    const auto symmetric = [](auto magnitude) {
        std::vector<Cf32> bins(2048);
        for (int k = 0; k <= 1024; ++k) bins[k] = Cf32(magnitude(k), 0.0f);
        // The value moves to the imaginary part, so the two halves differ as numbers but have
        // equal powers. Bins 0 and 1024 have no partner and are counted once.
        for (int k = 1; k < 1024; ++k) bins[2048 - k] = Cf32(0.0f, -bins[k].real());
        return bins;
    };
    struct Case {
        const char* what;
        std::vector<Cf32> bins;
    };
    std::vector<Case> cases;
    {
        std::vector<Cf32> bins(2048);
        for (Cf32& b : bins) b = std::polar(std::sqrt(exponential(rng)), turn(rng));
        cases.push_back({"noise, different halves", bins});
    }
    cases.push_back({"all equal", symmetric([](int) { return 0.5f; })});
    // Bin 0 and 299 pairs make 599 zeros, more than 512, so the quartile itself is 0.
    cases.push_back(
        {"more than a quartile zero", symmetric([](int k) { return k < 300 ? 0.0f : 1.0f * k; })});
    // 512 powers of 1 below (256 doubled bins), then the single bin.
    cases.push_back({"bin 0 at the quartile", symmetric([](int k) {
                         return k == 0 ? 2.0f : k <= 256 ? 1.0f : k == 1024 ? 5.0f : 3.0f;
                     })});
    cases.push_back({"bin 1024 at the quartile", symmetric([](int k) {
                         return k == 1024 ? 2.0f : k >= 768 ? 1.0f : k == 0 ? 5.0f : 3.0f;
                     })});
    cases.push_back({"one narrow range", symmetric([&](int) {
                         return 1.0f + 1e-6f * static_cast<float>(rng() % 1000);
                     })});
    // 683 of the 2048 powers are infinite; the other 1365 keep the quartile finite.
    cases.push_back({"infinities above", symmetric([&](int k) {
                         return k % 3 == 0 ? std::numeric_limits<float>::infinity()
                                           : std::sqrt(exponential(rng));
                     })});
    for (const Case& c : cases) {
        for (const bool lower : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (lower ? ", lower" : ", upper"));
            TSDR full, half;
            for (TSDR* s : {&full, &half}) {
                s->DenoiserLevel = 0.02f;
                // Equal nonzero starting values, so the old average and threshold take part in the
                // results of this single call.
                s->Denoiser.NoiseAverage = 0.3f;
                s->Denoiser.Threshold = 1.5f;
            }
            std::vector<Cf32> mirrored = c.bins;
            for (int k = 1; k < 1024; ++k) {
                if (lower) {
                    // The upper half replaces the lower one; the else branch does the reverse.
                    // Process then sees the full spectrum that ProcessMirrored has to infer from
                    // the 1025 kept bins.
                    mirrored[k] = std::conj(mirrored[2048 - k]);
                } else {
                    mirrored[2048 - k] = std::conj(mirrored[k]);
                }
            }
            // The kept half as the demodulators pass it (conjugated or not: the same powers).
            std::vector<Cf32> kept(1025);
            for (int k = 0; k <= 1024; ++k)
                kept[k] = lower && k != 0 ? c.bins[2048 - k] : c.bins[k];
            full.Denoiser.Process(mirrored.data(), 2048, full.DenoiserLevel);
            std::vector<float> gains(2048);
            half.Denoiser.ProcessMirrored(kept.data(), gains.data(), half.DenoiserLevel);
            EXPECT_EQ(half.Denoiser.NoiseAverage, full.Denoiser.NoiseAverage);
            EXPECT_EQ(half.Denoiser.Threshold, full.Denoiser.Threshold);
            // The factors are compared, not the scaled bins: an infinite bin times 0 is NaN, which
            // equals nothing.
            for (int k = 0; k < 2048; ++k) ASSERT_EQ(gains[k], full.Denoiser.Weights[k]) << k;
        }
    }
}

TEST(CWPeak, GainAtThePitchAndThePeakPosition) {
    // Steady-state gain of the two stages for a sine at hz, from the last 2000 of 40000 samples.
    const auto gain = [](TSDR& sdr, double hz) {
        std::vector<float> x(512);
        double in = 0.0, out = 0.0;
        for (int block = 0; block < 78; ++block) {
            for (int n = 0; n < 512; ++n)
                x[n] = static_cast<float>(std::sin(2 * M_PI * hz * (block * 512 + n) / 24000.0));
            std::vector<float> y = x;
            sdr.CWPeak.Process(y.data(), 512);
            // Blocks 74 to 77 give 2048 samples, after 37888 in which the start-up of the filter
            // dies away.
            if (block >= 74) {
                for (int n = 0; n < 512; ++n) in += x[n] * x[n], out += y[n] * y[n];
            }
        }
        return std::sqrt(out / in);
    };
    for (const float pitch : {200.0f, 600.0f, 1000.0f}) {
        SCOPED_TRACE(pitch);
        TSDR sdr;
        sdr.CWPitch = pitch;
        sdr.PeakRadius = 0.997;
        // The design reads pitch and radius, so both must be set before it.
        DesignCWPeak(sdr);
        EXPECT_DOUBLE_EQ(sdr.PeakA2, 0.997 * 0.997);
        EXPECT_NEAR(gain(sdr, pitch), 1.69, 0.005);
        TSDR off;
        off.CWPitch = pitch, off.PeakRadius = 0.997;
        DesignCWPeak(off);
        // The limit is 1.69 / 0.6 = 2.8 times below the gain at the pitch, about 9 dB.
        EXPECT_LT(gain(off, pitch + 60.0), 0.6);
        EXPECT_LT(gain(off, pitch - 60.0), 0.6);
    }
}

}  // namespace
