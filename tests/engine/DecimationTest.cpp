// The decimation chain: planner, start-up timing, ratio control, and the signal path measured
// with tones (level, frequency, stopband).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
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
            // The first prescaler output: positions 11.0 up to below 523 in steps of 4/3.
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
    for (const Case tc :
         {Case{7, false}, Case{9, false}, Case{400, false}, Case{0, false}, Case{9, true}}) {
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
            expected = std::clamp(expected, static_cast<double>(0.97f * nominal),
                                  static_cast<double>(1.03f * nominal));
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
// output samples; the ratio it ran at in *ratio, if given.
std::vector<Cf32> Decimated(double freqHz, double amplitude, double* ratio = nullptr) {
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
    if (ratio != nullptr) *ratio = c.decimator.CurrentRatio();
    return result;
}

TEST(Decimator, PassbandToneKeepsItsFrequencyAndTheFilterGains) {
    // The /6 stage and the final filter each store c as c(1 + j): x 2 in level, 90 degrees,
    // on top of the tables' passband gain (within their ripple: 1.0299 and 0.9737 at DC).
    // The resampler adds neither droop nor images of its own (80 dB down at least) up to the
    // final filter's passband edge. The tone is measured where the ratio puts it (the nominal
    // ratio is 4/3 in float, 3e-8 above 4/3; at 11 kHz that alone leaves -80 dB of the tone
    // beside a measurement at exactly f).
    for (const double f : {0.0, 1000.0, -3000.0, 5000.0, -9000.0, 11000.0, -11500.0}) {
        SCOPED_TRACE(f);
        double ratio = 0.0;
        const std::vector<Cf32> y = Decimated(f, 0.1, &ratio);
        const double level = std::abs(AmplitudeAt(y, f * ratio * 0.75));
        EXPECT_NEAR(20.0 * std::log10(level / 0.1 / 2.0), 0.0, 0.6);
        const double rest = Power(y) - level * level;
        EXPECT_LT(10.0 * std::log10(std::max(rest, 1e-30) / (level * level)), -80.0);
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
    // Position 11.0 in the history is input sample -12 (the zero history), so output k is input
    // k - 12.
    ASSERT_EQ(m, 512);
    for (int k = 12; k < m; ++k) {
        ASSERT_EQ(out[k], in[k - 12]) << k;
    }
    for (int k = 0; k < 12; ++k) EXPECT_EQ(out[k], Cf32(0, 0));
}

// The 24-tap sum, evaluated in double from the kernel's table with the taps of each fraction
// interpolated between its two phases, for the positions of a first call: the fast kernel must
// stay within float rounding of it.
TEST(Resampler, MatchesTheTableSumInDouble) {
    for (const double step : {4.0 / 3.0, 1.03 * 4.0 / 3.0, 0.97 * 4.0 / 3.0, 1.0 + 1.0 / 7.0}) {
        SCOPED_TRACE(step);
        long long n0 = 0;
        const std::vector<Cf32> in = Tone(3100, 0.7, n0, 512);
        std::vector<Cf32> history(TDnSample::Kept, Cf32(0, 0));
        history.insert(history.end(), in.begin(), in.end());
        TDnSample r;
        r.SetStep(step);
        std::vector<Cf32> out(600);
        const int m = r.Process(in.data(), 512, out.data());
        const double* table = InterpolationTable();
        const int phases = InterpolationPhases;
        double position = 11.0;
        int k = 0;
        for (; static_cast<int>(position) + 12 < 512 + TDnSample::Kept; position += step, ++k) {
            const int whole = static_cast<int>(position);
            const double f = (position - whole) * phases;
            const int p = static_cast<int>(f);
            const double mu = f - p;
            double re = 0.0, im = 0.0;
            for (int t = -11; t <= 12; ++t) {
                // The kernel at offset t - fraction, between the phases p and p + 1.
                const int i = InterpolationCentre + t * phases - p;
                const double c = table[i] + mu * (table[i - 1] - table[i]);
                re += history[whole + t].real() * c;
                im += history[whole + t].imag() * c;
            }
            ASSERT_LT(k, m);
            ASSERT_NEAR(out[k].real(), re, 1e-6) << k;
            ASSERT_NEAR(out[k].imag(), im, 1e-6) << k;
        }
        EXPECT_EQ(m, k);
    }
}

// A tone of the final filter's band through the resampler alone (32000 samples/s in), across
// the ratio's whole control range: it comes out at its frequency times the step, with its level,
// and everything else (images of the kernel, of the interpolation between its phases, rounding)
// at least 80 dB below it.
TEST(Resampler, ToneComesOutAloneAtEveryRatio) {
    double worst = -300.0;
    for (const double ratio : {0.97, 1.0, 1.03}) {
        for (const double f : {300.0, 5000.0, -8000.0, 11000.0, -11600.0, 11960.0}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " x 4/3, " << f << " Hz");
            TDnSample r;
            r.SetStep(ratio * 4.0 / 3.0);
            std::vector<Cf32> y, out(600);
            long long n0 = 0;
            for (int call = 0; call < 16; ++call) {
                std::vector<Cf32> in(512);
                for (Cf32& v : in) {
                    const double ph = 2.0 * M_PI * f * static_cast<double>(n0++) / 32000.0;
                    v = Cf32(static_cast<float>(0.5 * std::cos(ph)),
                             static_cast<float>(0.5 * std::sin(ph)));
                }
                const int m = r.Process(in.data(), 512, out.data());
                y.insert(y.end(), out.begin(), out.begin() + m);
            }
            y.erase(y.begin(), y.begin() + 24);  // the start on the zero history
            // The tone at f / 32000 cycles per input sample, r.Step input samples per output.
            std::complex<double> acc = 0.0;
            for (size_t n = 0; n < y.size(); ++n)
                acc += std::complex<double>(y[n]) *
                       std::polar(1.0, -2.0 * M_PI * f / 32000.0 * r.Step * n);
            const double level = std::abs(acc) / y.size();
            EXPECT_NEAR(20.0 * std::log10(level / 0.5), 0.0, 0.001);
            double power = 0.0;
            for (Cf32 v : y) power += std::norm(std::complex<double>(v));
            const double rest = power / y.size() - level * level;
            const double restDb = 10.0 * std::log10(std::max(rest, 1e-30) / (level * level));
            EXPECT_LT(restDb, -80.0);
            worst = std::max(worst, restDb);
        }
    }
    std::printf("everything but the tone: %.1f dB at most\n", worst);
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
    // The same outputs; the positions only differ in their last bits (one call adds the steps to
    // larger positions), which moves a tap by 1e-13 at most.
    ASSERT_EQ(static_cast<int>(b.size()), na);
    for (int k = 0; k < na; ++k) {
        ASSERT_NEAR(a[k].real(), b[k].real(), 1e-6) << k;
        ASSERT_NEAR(a[k].imag(), b[k].imag(), 1e-6) << k;
    }
}

TEST(InterpolationTable, KernelShape) {
    const double* t = InterpolationTable();
    const int phases = InterpolationPhases, centre = InterpolationCentre;
    EXPECT_EQ(InterpolationTableSize, 24 * phases + 1);
    EXPECT_EQ(t[centre], 1.0);
    for (int u = 1; u <= 12; ++u) {
        EXPECT_EQ(t[centre + phases * u], 0.0);
        EXPECT_EQ(t[centre - phases * u], 0.0);
    }
    // Half-sample point: sinc(0.5) x the Kaiser window 0.5 samples from the centre.
    const double r = 0.5 / 12.0;
    const double w = std::cyl_bessel_i(0.0, InterpolationBeta * std::sqrt(1.0 - r * r)) /
                     std::cyl_bessel_i(0.0, InterpolationBeta);
    EXPECT_NEAR(t[centre + phases / 2], std::sin(M_PI * 0.5) / (M_PI * 0.5) * w, 1e-12);
    EXPECT_NEAR(t[centre - phases / 2], t[centre + phases / 2], 1e-15);
}

// The table comes from a power series of the Bessel function (cheap at start-up), not from the
// library's: every float the resampler's rows take from it, a tap and its step to the next phase,
// is the one the library's function gives, so the resampler's output is the same bit for bit.
TEST(InterpolationTable, RowFloatsMatchTheLibraryBessel) {
    const double* t = InterpolationTable();
    std::vector<double> library(InterpolationTableSize);
    for (int i = 0; i < InterpolationTableSize; ++i) {
        const int offset = i - InterpolationCentre;
        const double u = static_cast<double>(offset) / InterpolationPhases;
        const double r = u / (InterpolationTaps / 2);
        const double window =
            std::cyl_bessel_i(0.0, InterpolationBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) /
            std::cyl_bessel_i(0.0, InterpolationBeta);
        library[i] = offset == 0                         ? 1.0
                     : offset % InterpolationPhases == 0 ? 0.0
                                                         : std::sin(M_PI * u) / (M_PI * u) * window;
    }
    for (int i = 1; i < InterpolationTableSize; ++i) {
        ASSERT_EQ(static_cast<float>(t[i]), static_cast<float>(library[i])) << i;
        ASSERT_EQ(static_cast<float>(t[i - 1] - t[i]),
                  static_cast<float>(library[i - 1] - library[i]))
            << i;
        ASSERT_NEAR(t[i], library[i], 1e-14) << i;
    }
}

// The resampler's continuous kernel is the table interpolated linearly between its phases:
// its response at F cycles per input sample is the table's transform times sinc^2(F / phases).
// An input tone at f comes out with that response at f, and its images with the response at
// f + m (m = +-1, +-2, ...), wherever they fold at the output rate. With 32000 samples/s in:
// flat to the final filter's passband edge (11.6 kHz), and the images of everything the final
// filter passes (to its 78 dB edge, 11.96 kHz) at least 80 dB down, near the input rate and its
// multiples as well as around the phases' own images (m near the number of phases).
TEST(InterpolationTable, ResponseIsFlatAndRejectsTheImages) {
    const double* t = InterpolationTable();
    const int phases = InterpolationPhases;
    const auto response = [&](double f) {
        // sum of t[i] exp(-j 2 pi f u_i), u_i = (i - centre) / phases, by a rotating phasor
        const std::complex<double> turn = std::polar(1.0, -2.0 * M_PI * f / phases);
        std::complex<double> a = 0.0,
                             w = std::polar(1.0, 2.0 * M_PI * f * InterpolationCentre / phases);
        for (int i = 0; i < InterpolationTableSize; ++i, w *= turn) a += t[i] * w;
        const double x = M_PI * f / phases;
        const double droop = x == 0.0 ? 1.0 : std::sin(x) / x;
        return std::abs(a) / phases * droop * droop;
    };
    const double dc = response(0.0);
    EXPECT_NEAR(dc, 1.0, 1e-4);
    double ripple = 0.0;
    for (double f = 0.0; f <= 11600.0 / 32000.0; f += 0.001)
        ripple = std::max(ripple, std::abs(20.0 * std::log10(response(f) / dc)));
    std::printf("passband ripple to 11.6 kHz %.5f dB\n", ripple);
    EXPECT_LT(ripple, 0.01);
    const double edge = 11960.0 / 32000.0;
    double worst = -300.0;
    for (int m : {1, 2, 3, 4, 5, 6, phases - 1, phases, phases + 1, 2 * phases - 1, 2 * phases,
                  2 * phases + 1}) {
        for (double f = -edge; f <= edge; f += 0.0005)
            worst = std::max(worst, 20.0 * std::log10(response(m + f) / dc));
    }
    std::printf("images of the band to 11.96 kHz: %.1f dB at most\n", worst);
    EXPECT_LT(worst, -80.0);
}

}  // namespace
