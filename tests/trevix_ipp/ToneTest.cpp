// ToneGenerator against magnitude * exp(j phase) computed in double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace {

using tvipp::Cf32;
using tvipp::ToneGenerator;
using Cd = std::complex<double>;

const double Pi = std::acos(-1.0);

// The expected samples of a tone of the given frequency starting at phase.
std::vector<Cd> Expected(double magnitude, double rFreq, double phase, int count) {
    std::vector<Cd> out(count);
    for (int n = 0; n < count; ++n) out[n] = std::polar(magnitude, 2 * Pi * rFreq * n + phase);
    return out;
}

double MaxError(const Cf32* actual, const std::vector<Cd>& expected) {
    double error = 0;
    for (std::size_t n = 0; n < expected.size(); ++n)
        error = std::max(error, std::abs(Cd(actual[n]) - expected[n]));
    return error;
}

// Difference of two phases as an angle in (-pi, pi].
double AngleBetween(double a, double b) { return std::abs(std::remainder(a - b, 2 * Pi)); }

TEST(ToneGenerator, MatchesExpAndAdvancesThePhase) {
    struct Case {
        double magnitude, rFreq, phase;
        int count;
        double sameAs;  // the frequency in [0, 1) that rFreq stands for
    };
    const Case cases[] = {
        {1.0, 0.1234567, 0.0, 512, 0.1234567},
        {1.0, 1 - 12345.0 / 192000, 2.0, 512, 1 - 12345.0 / 192000},  // ShiftToBaseband form
        {2.5, 0.9, 1.0, ToneGenerator::MaxBlock, 0.9},
        {1.0, 0.0, 0.7, 100, 0.0},
        {1.0, 1e-7, 6.2, 777, 1e-7},
        {1.0, -0.25, 0.0, 300, 0.75},
        {0.5, 1.3, 3.0, 65, 0.3},
        {1.0, 0.5, -1.0, 1, 0.5},  // negative starting phase
        {1.0, 0.3, 100.0, 64, 0.3},
    };
    ToneGenerator tone;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rFreq " << c.rFreq << " count " << c.count);
        std::vector<Cf32> out(c.count);
        double phase = c.phase;
        ASSERT_TRUE(tone.Generate(out.data(), c.count, c.magnitude, c.rFreq, phase));
        EXPECT_LT(MaxError(out.data(), Expected(c.magnitude, c.sameAs, c.phase, c.count)),
                  1e-6 * c.magnitude);
        EXPECT_GE(phase, 0.0);
        EXPECT_LT(phase, 2 * Pi);
        EXPECT_LT(AngleBetween(phase, c.phase + 2 * Pi * c.sameAs * c.count), 1e-9);
    }
}

TEST(ToneGenerator, BlocksContinueOneLongTone) {
    const double rFreq = 1 - 7321.5 / 192000;
    ToneGenerator tone;
    double phase = 0.4;
    std::vector<Cf32> blocks(8 * 512);
    for (int b = 0; b < 8; ++b)
        ASSERT_TRUE(tone.Generate(blocks.data() + 512 * b, 512, 1.0, rFreq, phase));

    ToneGenerator oneCall;
    double longPhase = 0.4;
    std::vector<Cf32> whole(8 * 512);
    ASSERT_TRUE(oneCall.Generate(whole.data(), 8 * 512, 1.0, rFreq, longPhase));

    const std::vector<Cd> expected = Expected(1.0, rFreq, 0.4, 8 * 512);
    EXPECT_LT(MaxError(blocks.data(), expected), 1e-6);
    EXPECT_LT(MaxError(whole.data(), expected), 1e-6);
    EXPECT_LT(AngleBetween(phase, longPhase), 1e-10);
}

// A long run of chain blocks: the value each call carries to the next (and the resync from the
// phase every few hundred calls) stays on the exact tone. The phase handed back is also
// changed by the caller in between once, which must not reuse the carried value.
TEST(ToneGenerator, LongRunOfBlocksStaysOnTheTone) {
    const double rFreq = 1 - 10987.25 / 192000, magnitude = 1.0;
    ToneGenerator tone;
    double phase = 1.1;
    std::vector<Cf32> block(512);
    double worst = 0.0;
    for (long b = 0; b < 1200; ++b) {
        if (b == 700) phase = std::fmod(phase + 1.0, 2 * Pi);  // the caller moves the phase
        const double start = phase;
        ASSERT_TRUE(tone.Generate(block.data(), 512, magnitude, rFreq, phase));
        if (b % 50 == 0 || (b >= 699 && b <= 701) || b >= 1190) {
            worst = std::max(worst, MaxError(block.data(), Expected(magnitude, rFreq, start, 512)));
        }
    }
    EXPECT_LT(worst, 1e-6);
}

TEST(ToneGenerator, FrequencyChangeMidStreamKeepsThePhaseContinuous) {
    ToneGenerator tone;
    double phase = 0.0;
    std::vector<Cf32> first(512), second(512), third(512);
    ASSERT_TRUE(tone.Generate(first.data(), 512, 1.0, 0.01, phase));
    ASSERT_TRUE(tone.Generate(second.data(), 512, 1.0, 0.37, phase));
    ASSERT_TRUE(tone.Generate(third.data(), 512, 1.0, 0.01, phase));  // tables rebuilt again
    const double afterFirst = 2 * Pi * 0.01 * 512;
    const double afterSecond = afterFirst + 2 * Pi * 0.37 * 512;
    EXPECT_LT(MaxError(first.data(), Expected(1.0, 0.01, 0.0, 512)), 1e-6);
    EXPECT_LT(MaxError(second.data(), Expected(1.0, 0.37, afterFirst, 512)), 1e-6);
    EXPECT_LT(MaxError(third.data(), Expected(1.0, 0.01, afterSecond, 512)), 1e-6);
}

// Mix against the product of each sample with the exact tone: counts that end inside a run of
// the kernel's four samples and inside a run of 64, in place and into another array, with the
// phase advanced as Generate advances it.
TEST(ToneGenerator, MixMultipliesByTheTone) {
    struct Case {
        double magnitude, rFreq, phase;
        int count;
    };
    const Case cases[] = {{1.0, 0.1234567, 0.3, 512},
                          {2.0, 0.9, 5.0, 777},
                          {1.0, 0.37, 1.0, 65},
                          {1.0, 0.01, 0.0, 3},
                          {0.5, 0.6, 2.0, 1}};
    ToneGenerator tone, reference;
    for (const bool inPlace : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "count " << c.count << (inPlace ? " in place" : ""));
            std::vector<Cf32> src(c.count), out(c.count);
            for (int n = 0; n < c.count; ++n)
                src[n] = Cf32(std::cos(0.7 * n) * 0.8f, std::sin(1.9 * n + 0.2) * 0.6f);
            const std::vector<Cf32> original = src;
            double phase = c.phase, referencePhase = c.phase;
            Cf32* dst = inPlace ? src.data() : out.data();
            ASSERT_TRUE(tone.Mix(src.data(), dst, c.count, c.magnitude, c.rFreq, phase));
            std::vector<Cf32> generated(c.count);
            ASSERT_TRUE(reference.Generate(generated.data(), c.count, c.magnitude, c.rFreq,
                                           referencePhase));
            EXPECT_EQ(phase, referencePhase);
            const std::vector<Cd> expected = Expected(c.magnitude, c.rFreq, c.phase, c.count);
            double error = 0.0;
            for (int n = 0; n < c.count; ++n)
                error = std::max(error, std::abs(Cd(dst[n]) - Cd(original[n]) * expected[n]));
            EXPECT_LT(error, 1e-6 * c.magnitude);
        }
    }
}

TEST(ToneGenerator, RefusesTooLongBlocks) {
    ToneGenerator tone;
    std::vector<Cf32> out(ToneGenerator::MaxBlock + 1, Cf32{9.0f, 9.0f});
    double phase = 1.5;
    EXPECT_FALSE(tone.Generate(out.data(), ToneGenerator::MaxBlock + 1, 1.0, 0.1, phase));
    EXPECT_FALSE(tone.Generate(out.data(), -1, 1.0, 0.1, phase));
    EXPECT_FALSE(tone.Generate(nullptr, 16, 1.0, 0.1, phase));
    EXPECT_EQ(phase, 1.5);
    EXPECT_EQ(out, std::vector<Cf32>(ToneGenerator::MaxBlock + 1, Cf32(9.0f, 9.0f)));
    EXPECT_TRUE(tone.Generate(out.data(), 0, 1.0, 0.1, phase));
    EXPECT_EQ(phase, 1.5);
}

}  // namespace
