// The decimation chain: planner, start-up timing, ratio control, and the signal path measured
// with tones (level, frequency, stopband).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "engine/FilterTables.h"
#include "engine/Functions.h"
#include "engine/Rings.h"

using tvipp::Cf32;

namespace {

struct PlanCase {
    double ratio;
    int k;
    bool x6, x4, x3, x2, x6x2;
    int d;
    double nominal;
};

// Worked by hand from the planning rule: c = trunc(log2(R - 1)), k = c / 3, c mod 3 picks /4 or /2,
// and a fraction above 1.5 turns /8 into /12 or /4 into /6, /2 into /3.
const PlanCase planCases[] = {
    {8.0, 0, true, false, false, false, false, 6, 8.0 / 6.0},    // the receiver's ratio
    {2.5, 0, false, false, false, false, false, 1, 2.5},         // no integer stage at all
    {4.0, 0, false, false, true, false, false, 3, 4.0 / 3.0},    // /2 becomes /3
    {6.0, 0, false, true, false, false, false, 4, 1.5},          // /4, fraction exactly 1.5
    {12.0, 1, false, false, false, false, false, 8, 1.5},        // one /8
    {16.0, 0, true, false, false, true, true, 12, 16.0 / 12.0},  // /8 becomes /6 then /2
    {48.0, 1, false, true, false, false, false, 32, 1.5},        // /8 then /4
    {100.0, 1, true, false, false, true, true, 96, 100.0 / 96.0},
};

class PlannerTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlannerTest, SplitsTheRatio) {
    const PlanCase& c = GetParam();
    const TDecimPlan p = PlanDecimation(c.ratio);
    EXPECT_EQ(p.K, c.k);
    EXPECT_EQ(p.X6, c.x6);
    EXPECT_EQ(p.X4, c.x4);
    EXPECT_EQ(p.X3, c.x3);
    EXPECT_EQ(p.X2, c.x2);
    EXPECT_EQ(p.X6X2, c.x6x2);
    EXPECT_EQ(p.D, c.d);
    EXPECT_NEAR(p.Nominal, c.nominal, 1e-6);
    EXPECT_EQ(p.Needed, c.d * 512);
}

INSTANTIATE_TEST_SUITE_P(Ratios, PlannerTest, ::testing::ValuesIn(planCases));

TEST(Planner, BadRatiosStayPlannable) {
    for (double r : {0.0, -3.0, 1.0, std::nan(""), 1e12}) {
        const TDecimPlan p = PlanDecimation(r);
        EXPECT_GE(p.D, 1) << r;
        EXPECT_GE(p.Nominal, 1.0) << r;
        EXPECT_LE(p.Nominal, 1.5 * 8) << r;
    }
}

// A decimator with its run objects, as Start makes them.
struct Chain {
    TSDR sdr;
    Relaxed<bool> restart{true};
    Relaxed<bool> rateLock{false};
    TDecimator decimator{sdr, restart, rateLock};
    std::unique_ptr<TDnSample> resampler = std::make_unique<TDnSample>();
    std::unique_ptr<TCRing> ring = std::make_unique<TCRing>(TDecimator::RingCapacity);
    std::vector<Cf32> out = std::vector<Cf32>(512);

    Chain() { decimator.AttachRun(resampler.get(), ring.get()); }

    bool Call(std::vector<Cf32> block) {
        const bool produced = decimator.Decimate(block.data(), out.data());
        restart = false;
        return produced;
    }
};

std::vector<Cf32> Tone(double freqHz, double amplitude, long long& n0, int count = 512) {
    std::vector<Cf32> b(count);
    for (int n = 0; n < count; ++n, ++n0) {
        const double ph = 2.0 * M_PI * freqHz * static_cast<double>(n0) / 192000.0;
        b[n] = Cf32(static_cast<float>(amplitude * std::cos(ph)),
                    static_cast<float>(amplitude * std::sin(ph)));
    }
    return b;
}

TEST(Decimator, FirstBlockComesOnTheTwelfthCall) {
    Chain c;
    long long n0 = 0;
    for (int call = 1; call <= 11; ++call) {
        EXPECT_FALSE(c.Call(Tone(1000, 0.1, n0))) << "call " << call;
        if (call == 6) {
            // The first prescaler output: positions 4.0 up to below 516 in steps of 4/3.
            EXPECT_EQ(c.resampler->Produced, 384);
            EXPECT_EQ(c.ring->Count(), 384);
        }
        if (call < 6) {
            EXPECT_EQ(c.ring->Count(), 0);
        }
    }
    EXPECT_TRUE(c.Call(Tone(1000, 0.1, n0)));
    EXPECT_EQ(c.ring->Count(), 384 + c.resampler->Produced - 512);
}

TEST(Decimator, RatioControlFollowsTheOutputQueue) {
    struct Case {
        int fill;
        bool lock;
    };
    for (const Case tc : {Case{7, false}, Case{9, false}, Case{400, false}, Case{0, false},
                          Case{9, true}}) {
        SCOPED_TRACE(testing::Message() << "fill " << tc.fill << " lock " << tc.lock);
        Chain c;
        c.rateLock = tc.lock;
        c.sdr.OutFill = tc.fill;
        const float nominal = static_cast<float>(8.0f / 6.0f);
        float integral = 0.0f;
        long long n0 = 0;
        for (int call = 1; call <= 2000; ++call) {
            c.Call(Tone(0, 0.0, n0));
            double expected = nominal;
            if (call > 101 && !tc.lock) {
                // The median of the last 11 fills is the fill itself from the 6th call on.
                const float e = static_cast<float>(tc.fill - 7);
                integral += e;
                expected = nominal + 0.0002 * e + 0.0000001 * integral;
                expected = std::max(expected, static_cast<double>(0.97f * nominal));
                expected = std::min(expected, static_cast<double>(1.03f * nominal));
            }
            ASSERT_NEAR(c.decimator.CurrentRatio(), expected, 1e-9) << "call " << call;
            ASSERT_EQ(c.resampler->Step, c.decimator.CurrentRatio());
        }
        if (tc.fill == 400) {
            EXPECT_NEAR(c.decimator.CurrentRatio(), 1.03f * nominal, 1e-6);
        }
    }
}

// A queue that jumps around: the control works from the median of the last 11 fills, with
// repeats and new extremes in every position of the history.
TEST(Decimator, RatioControlUsesTheMedianOfTheLastElevenFills) {
    Chain c;
    const float nominal = static_cast<float>(8.0f / 6.0f);
    std::vector<int32_t> history(11, 0);
    float integral = 0.0f;
    uint32_t seed = 9;
    long long n0 = 0;
    for (int call = 1; call <= 400; ++call) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t fill = static_cast<int32_t>(seed >> 28) % 13;  // 0 .. 12, many repeats
        c.sdr.OutFill = fill;
        history.erase(history.begin());
        history.push_back(fill);
        c.Call(Tone(0, 0.0, n0));
        double expected = nominal;
        if (call > 101) {
            std::vector<int32_t> sorted = history;
            std::sort(sorted.begin(), sorted.end());
            const float e = static_cast<float>(sorted[5] - 7);
            integral += e;
            expected = nominal + 0.0002 * e + 0.0000001 * integral;
            expected = std::clamp(expected, static_cast<double>(0.97f * nominal), static_cast<double>(1.03f * nominal));
        }
        ASSERT_NEAR(c.decimator.CurrentRatio(), expected, 1e-9) << "call " << call;
    }
}

TEST(Decimator, RatioReachesItsLowerBound) {
    // An empty output queue (error -7) lowers the ratio until 0.97 x nominal, after ~55000 blocks.
    Chain c;
    c.sdr.OutFill = 0;
    const std::vector<Cf32> silence(512);
    for (int call = 0; call < 60000; ++call) c.Call(silence);
    EXPECT_NEAR(c.decimator.CurrentRatio(), 0.97f * (8.0f / 6.0f), 1e-6);
    // At the bound the integral stops: when the queue turns (error +7) the ratio leaves the
    // bound as soon as the median has turned, instead of after the 5000 blocks that the
    // integral wound up beyond the bound would take to unwind.
    c.sdr.OutFill = 14;
    for (int call = 0; call < 8; ++call) c.Call(silence);
    EXPECT_GT(c.decimator.CurrentRatio(), 0.97f * (8.0f / 6.0f) + 1e-3);
}

// The integral stands still while the fill says nothing about the two clocks: before the card
// plays, while the fill is above 15 (input is being dropped) and while RateLock holds the
// ratio. When the queue is back at 7 the ratio is nominal again, not off by what was taken in.
TEST(Decimator, RatioControlDoesNotWindUp) {
    struct Case {
        const char* what;
        int fill;
        bool playing;
        bool lock;
    };
    for (const Case tc :
         {Case{"card not yet playing", 12, false, false},
          Case{"input being dropped", 16, true, false}, Case{"ratio locked", 12, true, true}}) {
        SCOPED_TRACE(tc.what);
        Chain c;
        const double nominal = 8.0f / 6.0f;
        long long n0 = 0;
        c.sdr.OutFill = tc.fill;
        c.decimator.OutputPlaying = tc.playing;
        c.rateLock = tc.lock;
        for (int call = 0; call < 3000; ++call) c.Call(Tone(0, 0.0, n0));
        EXPECT_EQ(c.decimator.Integral(), 0.0f);
        c.decimator.OutputPlaying = true;
        c.rateLock = false;
        c.sdr.OutFill = 7;
        for (int call = 0; call < 11; ++call) c.Call(Tone(0, 0.0, n0));
        // Only the few blocks in which the median was still above 7 have been integrated.
        EXPECT_NEAR(c.decimator.CurrentRatio(), nominal, 1e-5);
    }
}

TEST(Decimator, RestartResetsTheControlButKeepsTheFillHistory) {
    Chain c;
    c.sdr.OutFill = 12;
    long long n0 = 0;
    for (int call = 0; call < 300; ++call) c.Call(Tone(0, 0.0, n0));
    EXPECT_GT(c.decimator.CurrentRatio(), 8.0 / 6.0);
    c.restart = true;
    c.Call(Tone(0, 0.0, n0));
    EXPECT_EQ(c.decimator.BlockCounter(), 1);
    EXPECT_NEAR(c.decimator.CurrentRatio(), 8.0 / 6.0, 1e-6);
}

// Complex amplitude of a tone at freqHz in 24000 samples/s data (single-bin DFT).
std::complex<double> AmplitudeAt(const std::vector<Cf32>& x, double freqHz) {
    std::complex<double> acc = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        acc += std::complex<double>(x[n]) * std::polar(1.0, -2.0 * M_PI * freqHz * n / 24000.0);
    }
    return acc / static_cast<double>(x.size());
}

double Power(const std::vector<Cf32>& x) {
    double p = 0.0;
    for (Cf32 v : x) p += std::norm(std::complex<double>(v));
    return p / x.size();
}

// Runs a tone through the decimator with the ratio locked at nominal and returns 4096 settled
// output samples.
std::vector<Cf32> Decimated(double freqHz, double amplitude) {
    Chain c;
    c.rateLock = true;
    long long n0 = 0;
    std::vector<Cf32> result;
    int blocks = 0;
    while (result.size() < 4096) {
        if (c.Call(Tone(freqHz, amplitude, n0)) && ++blocks > 4) {
            result.insert(result.end(), c.out.begin(), c.out.end());
        }
    }
    return result;
}

TEST(Decimator, PassbandToneKeepsItsFrequencyAndTheFilterGains) {
    // The /6 stage and the final filter each store c as c(1 + j): x 2 in level, 90 degrees,
    // on top of the tables' passband gain (within their ripple: 1.0299 and 0.9737 at DC).
    // The 10-tap interpolator of the 4/3 resampler droops and leaves images of its own towards
    // the band edge (its kernel is short by design): they bound the last two rows.
    struct Case {
        double f, gainToleranceDb, imagesDb;
    };
    for (const Case c : {Case{0.0, 0.6, -60}, Case{1000.0, 0.6, -60}, Case{-3000.0, 0.6, -60},
                         Case{5000.0, 0.6, -60}, Case{-9000.0, 0.8, -35}, Case{11000.0, 1.0, -20}}) {
        SCOPED_TRACE(c.f);
        const std::vector<Cf32> y = Decimated(c.f, 0.1);
        const double level = std::abs(AmplitudeAt(y, c.f));
        EXPECT_NEAR(20.0 * std::log10(level / 0.1 / 2.0), 0.0, c.gainToleranceDb);
        const double rest = Power(y) - level * level;
        EXPECT_LT(10.0 * std::log10(std::max(rest, 1e-30) / (level * level)), c.imagesDb);
    }
    // At DC the gain is exactly the product of the tables' DC gains, and the turn 90 degrees.
    const std::vector<Cf32> dc = Decimated(0.0, 0.1);
    const std::complex<double> a = AmplitudeAt(dc, 0.0);
    EXPECT_NEAR(std::abs(a), 0.1 * 2.0 * 1.0299 * 0.9737, 0.1 * 2.0 * 0.002);
    EXPECT_NEAR(std::arg(a), M_PI / 2.0, 1e-3);
}

TEST(Decimator, ToneBeyondTheStopbandIsAttenuatedBy78dB) {
    const double reference = Power(Decimated(1000.0, 0.1));
    // From the final filter's 78 dB edge (0.3738 of 32000 Hz = 11962 Hz) to the /6 stage's
    // stopband and far out in the input band, both sides.
    for (double f : {12100.0, -12100.0, 14000.0, 20000.0, -33000.0, 60000.0, 95000.0}) {
        SCOPED_TRACE(f);
        const double p = Power(Decimated(f, 0.1));
        EXPECT_LT(10.0 * std::log10(std::max(p, 1e-30) / reference), -78.0);
    }
}

// The /6 stage runs as its two factors; it must give what the 378-tap table gives in the
// direct form, sample for sample (same output times, same c(1+j) taps), across runs.
TEST(Decimator, SixStageEqualsTheDirectFormOfItsTable) {
    TDecim6Stage stage;
    ASSERT_TRUE(stage.Init(3072));
    tvipp::FirDecimC32 direct;
    ASSERT_TRUE(direct.Init(Decim6Taps, 378, 6, tvipp::TapForm::OnePlusJ, 512));
    uint32_t seed = 5;
    for (int run = 0; run < 3; ++run) {
        std::vector<Cf32> x(3072);
        for (Cf32& v : x) {
            seed = seed * 1664525u + 1013904223u;
            const float re = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
            seed = seed * 1664525u + 1013904223u;
            v = Cf32(re, static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f);
        }
        std::vector<Cf32> a(512), b(512);
        stage.Process(x.data(), a.data());
        direct.Process(x.data(), b.data(), 512);
        for (int k = 0; k < 512; ++k) {
            ASSERT_NEAR(a[k].real(), b[k].real(), 2e-6) << run << " " << k;
            ASSERT_NEAR(a[k].imag(), b[k].imag(), 2e-6) << run << " " << k;
        }
    }
}

TEST(Resampler, ZeroFractionPicksTheSampleItself) {
    TDnSample r;
    r.SetStep(1.0);
    std::vector<Cf32> in(512), out(600);
    for (int n = 0; n < 512; ++n) in[n] = Cf32(static_cast<float>(n), static_cast<float>(-n));
    const int m = r.Process(in.data(), 512, out.data());
    // Position 4.0 in the history is input sample -5 (the zero history), so output k is input
    // k - 5.
    ASSERT_EQ(m, 512);
    for (int k = 5; k < m; ++k) {
        ASSERT_EQ(out[k], in[k - 5]) << k;
    }
    for (int k = 0; k < 5; ++k) EXPECT_EQ(out[k], Cf32(0, 0));
}

// The ten-tap sum, evaluated in double from the design's table, for the positions of a first
// call: the fast kernel must stay within float rounding of it.
TEST(Resampler, MatchesTheTableSumInDouble) {
    for (const double step : {4.0 / 3.0, 1.03 * 4.0 / 3.0, 0.97 * 4.0 / 3.0, 1.0 + 1.0 / 7.0}) {
        SCOPED_TRACE(step);
        long long n0 = 0;
        const std::vector<Cf32> in = Tone(3100, 0.7, n0, 512);
        std::vector<Cf32> history(9, Cf32(0, 0));
        history.insert(history.end(), in.begin(), in.end());
        TDnSample r;
        r.SetStep(step);
        std::vector<Cf32> out(600);
        const int m = r.Process(in.data(), 512, out.data());
        const double* table = InterpolationTable();
        double position = 4.0;
        int k = 0;
        for (; static_cast<int>(position) + 5 < 512 + 9; position += step, ++k) {
            const int whole = static_cast<int>(position);
            const int phase = static_cast<int>(50000.0 - 10000.0 * (position - whole) + 0.5);
            double re = 0.0, im = 0.0;
            for (int t = -4; t <= 5; ++t) {
                re += history[whole + t].real() * table[phase + 10000 * t];
                im += history[whole + t].imag() * table[phase + 10000 * t];
            }
            ASSERT_LT(k, m);
            ASSERT_NEAR(out[k].real(), re, 1e-6) << k;
            ASSERT_NEAR(out[k].imag(), im, 1e-6) << k;
        }
        EXPECT_EQ(m, k);
    }
}

TEST(Resampler, OneCallEqualsSeveralCalls) {
    std::vector<Cf32> in(2048);
    long long n0 = 0;
    in = Tone(7000, 0.5, n0, 2048);
    TDnSample whole, parts;
    whole.SetStep(4.0 / 3.0);
    parts.SetStep(4.0 / 3.0);
    std::vector<Cf32> a(2048), b;
    const int na = whole.Process(in.data(), 2048, a.data());
    std::vector<Cf32> tmp(600);
    for (int p = 0; p < 4; ++p) {
        const int m = parts.Process(in.data() + 512 * p, 512, tmp.data());
        b.insert(b.end(), tmp.begin(), tmp.begin() + m);
    }
    ASSERT_EQ(static_cast<int>(b.size()), na);
    for (int k = 0; k < na; ++k) ASSERT_EQ(a[k], b[k]) << k;
}

TEST(InterpolationTable, KernelShape) {
    const double* t = InterpolationTable();
    EXPECT_EQ(t[50000], 1.0);
    for (int u = 1; u <= 5; ++u) {
        EXPECT_NEAR(t[50000 + 10000 * u], 0.0, 1e-12);
        EXPECT_NEAR(t[50000 - 10000 * u], 0.0, 1e-12);
    }
    // Window ends: (alpha + 1)/2 - 0.5 - alpha/2 = 0 at both ends.
    EXPECT_NEAR(t[0], 0.0, 1e-15);
    EXPECT_NEAR(t[100000], 0.0, 1e-15);
    // Half-sample point: sinc(0.5) x window(0.55 of the way).
    const double x = 0.5, k = 55000.0 / 100000.0;
    const double w = (1.0 - 0.277) / 2.0 - 0.5 * std::cos(2 * M_PI * k) + 0.1385 * std::cos(4 * M_PI * k);
    EXPECT_NEAR(t[55000], std::sin(M_PI * x) / (M_PI * x) * w, 1e-12);
}

}  // namespace
