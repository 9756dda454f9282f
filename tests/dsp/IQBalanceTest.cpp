// The I/Q balancing window's arithmetic: values to slider positions and back, and the label
// texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dsp/IQBalance.h"

using namespace iqbalance;

namespace {

// The values are float, so 0.0123f carries float rounding into SlidersFor and must still land on
// exactly 12 and 30.
struct SliderCase {
    const char* what;
    float skew, qmult;
    TSkewSliders sliders;
};

TEST(IQBalance, SlidersForValues) {
    const SliderCase cases[] = {
        {"defaults", 0.0f, 1.0f, {0, 0, 50, 50}},
        {"0.0123 as the window shows it", 0.0123f, 1.0f, {12, 30, 50, 50}},
        {"a negative skew mirrors the positive one", -0.0123f, 1.0f, {-12, -30, 50, 50}},
        {"a negative half step rounds away from zero", -0.0125f, 1.0f, {-13, 50, 50, 50}},
        {"a positive half step", 0.0125f, 1.0f, {13, -50, 50, 50}},
        {"the reach's ends", -0.1212f, 0.899f, {-120, -120, 0, 0}},
        {"", 0.1212f, 1.101f, {120, 120, 100, 100}},
        {"beyond the reach: the ends", 0.5f, 2.0f, {120, 120, 100, 100}},
        {"", -0.5f, 0.5f, {-120, -120, 0, 0}},
        {"between the fine steps of the amplitude", 0.0f, 1.0123456f, {0, 0, 56, 67}},
        {"below the middle", 0.0f, 0.987654f, {0, 0, 44, 33}},
    };
    for (const SliderCase& c : cases) {
        EXPECT_EQ(SlidersFor(c.skew, c.qmult), c.sliders)
            << c.what << " " << c.skew << " " << c.qmult;
    }
    // NaN has no nearest position; it must give the same lower ends as values below the reach,
    // still a valid setting for all four sliders.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(SlidersFor(nan, nan), (TSkewSliders{-120, -120, 0, 0}));
}

// Every phase value the sliders make (fine within half a raw step, where the two are one value)
// comes back to the same positions, and its negative to the negated positions.
TEST(IQBalance, PhaseSlidersRoundTripAndMirror) {
    // Fine stops at 49 because half a raw step has two spellings: 12 with 50 and 13 with -50 both
    // make 0.0125.
    for (int raw = -119; raw <= 119; ++raw) {
        for (int fine = -49; fine <= 49; ++fine) {
            // The cast drops the value to float precision; a fine step is 0.00001, far wider than
            // that rounding, so the positions must survive it.
            const float skew = float(SkewFromSliders(raw, fine));
            const TSkewSliders s = SlidersFor(skew, 1.0);
            ASSERT_EQ(s.PhaseSlider, raw) << fine;
            ASSERT_EQ(s.FinePhase, fine) << raw;
            const TSkewSliders m = SlidersFor(-skew, 1.0);
            ASSERT_EQ(m.PhaseSlider, -raw) << fine;
            ASSERT_EQ(m.FinePhase, -fine) << raw;
        }
    }
    // Fine runs from 1 to 99 because its ends coincide with a neighbour: 50 with 100 and 51 with 0
    // both make 1.001.
    for (int raw = 0; raw <= 100; ++raw) {
        for (int fine = 1; fine <= 99; ++fine) {
            const TSkewSliders s = SlidersFor(0.0, float(QmultFromSliders(raw, fine)));
            ASSERT_EQ(s.LevEq, raw) << fine;
            ASSERT_EQ(s.LevEqFine, fine) << raw;
        }
    }
}

// Skew is raw * 0.001 + fine * 0.00001, so 12 and 30 give 0.012 + 0.0003. The amplitude is 0.899 +
// raw * 0.002 + fine * 0.00002, so 50 and 50 give 0.899 + 0.1 + 0.001 = 1.0.
TEST(IQBalance, ValuesFromSliders) {
    EXPECT_DOUBLE_EQ(SkewFromSliders(12, 30), 0.0123);
    EXPECT_DOUBLE_EQ(SkewFromSliders(-120, -120), -0.1212);
    EXPECT_DOUBLE_EQ(QmultFromSliders(50, 50), 1.0);
    EXPECT_DOUBLE_EQ(QmultFromSliders(0, 0), 0.899);
    EXPECT_DOUBLE_EQ(QmultFromSliders(100, 100), 1.101);
    EXPECT_DOUBLE_EQ(QmultFromSliders(50, 51), 1.00002);
}

TEST(IQBalance, LabelTexts) {
    struct Text {
        double value;
        const char* phase;
        const char* amplitude;
    };
    // The phase text is the arctangent in degrees to three decimals, the amplitude text the value
    // to five. Trailing zeros go, but one decimal stays: 1.0 gives 45.0 and 1.0.
    const Text texts[] = {
        {0.0123f, "0.705 Deg.", "0.0123"}, {-0.0123f, "-0.705 Deg.", "-0.0123"},
        {0.0, "0.0 Deg.", "0.0"},          {-1e-7, "0.0 Deg.", "0.0"},  // rounds to zero: no sign
        {0.1212, "6.911 Deg.", "0.1212"},  {0.0261859, "1.5 Deg.", "0.02619"},
        {1.0, "45.0 Deg.", "1.0"},         {1.00002f, "45.001 Deg.", "1.00002"},
        {0.899f, "41.956 Deg.", "0.899"},  {12.5, "85.426 Deg.", "12.5"},
    };
    for (const Text& t : texts) {
        EXPECT_EQ(PhaseText(t.value), t.phase) << t.value;
        EXPECT_EQ(AmplitudeText(t.value), t.amplitude) << t.value;
    }
}

}  // namespace
