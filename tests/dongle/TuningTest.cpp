// The arithmetic and texts of tuning and the frequency correction: ZAP rounding, the field
// format and its parser, the calibration factor and its limits, and the label texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dongle/Tuning.h"

namespace {

// Checks the number and text functions behind the frequency field and the dongle's calibration
// against worked values. Rows of ZapCase and ParseCase feed the two parameterised tests, so a new
// rounding or parsing case is one more row; the other tests call the functions directly. The tests
// share no state and can run in any order.
struct ZapCase {
    double tuned;
    double expected;
};

class Zap : public ::testing::TestWithParam<ZapCase> {};

TEST_P(Zap, RoundsToTheNearestKilohertz) {
    EXPECT_EQ(ZapFrequency(GetParam().tuned), GetParam().expected);
}

// A float holds whole numbers exactly up to 2^24 = 16777216, so 7100499 and 7100500 stay apart and
// the half goes up. Near 100 MHz its step is 8, too coarse for the last 500.
INSTANTIATE_TEST_SUITE_P(Cases, Zap,
                         ::testing::Values(ZapCase{7099600.0, 7100000.0},
                                           ZapCase{7100499.0, 7100000.0},
                                           ZapCase{7100500.0, 7101000.0},
                                           ZapCase{145950400.0, 145950000.0},
                                           // A float holds 100000500 as 100000496: the rounding
                                           // works on that, so it goes down.
                                           ZapCase{100000500.0, 100000000.0}));

TEST(Thousands, GroupsOfThree) {
    EXPECT_EQ(GroupedThousands(0), "0");
    EXPECT_EQ(GroupedThousands(999), "999");
    EXPECT_EQ(GroupedThousands(1000), "1,000");
    EXPECT_EQ(GroupedThousands(10000000), "10,000,000");
    EXPECT_EQ(GroupedThousands(-1234), "-1,234");
    // The magnitude of INT64_MIN does not fit in an int64_t, so a plain negation before grouping
    // would overflow.
    EXPECT_EQ(GroupedThousands(INT64_MIN), "-9,223,372,036,854,775,808");
}

TEST(FrequencyField, TwelveCharactersRightAlignedWithSeparators) {
    EXPECT_EQ(FrequencyFieldText(10000000.0), "  10,000,000");
    EXPECT_EQ(FrequencyFieldText(7100000.4), "   7,100,000");
    // 7100000 is even, so rounding halves to even would give 7,100,000 here; the field needs
    // halves to go up.
    EXPECT_EQ(FrequencyFieldText(7100000.5), "   7,100,001");
    EXPECT_EQ(FrequencyFieldText(0.0), "           0");
    EXPECT_EQ(FrequencyFieldText(2100000000.0), "2,100,000,000");  // longer, not cut
    EXPECT_EQ(FrequencyFieldText(1e300).size(), 25u);              // held to the int64 range
}

struct ParseCase {
    const char* text;
    bool ok;
    int64_t value;
};

class ParseField : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseField, DropsSeparatorsAndTakesOnlyAnInteger) {
    // No row expects -77, so finding it afterwards shows that a refused text left the output
    // untouched.
    int64_t value = -77;
    EXPECT_EQ(ParseFrequencyField(GetParam().text, value), GetParam().ok) << GetParam().text;
    EXPECT_EQ(value, GetParam().ok ? GetParam().value : -77) << GetParam().text;
}

// Commas, points and blanks are dropped, so 10.000.200 is a whole number, not a fraction. Eighteen
// digits are the limit: 10^18 is refused although an int64_t could hold it. The dashes are the
// text for an unknown frequency, which must not parse.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseField,
    ::testing::Values(ParseCase{"  10,000,000", true, 10000000},
                      ParseCase{"10.000.200", true, 10000200},
                      ParseCase{"10 000 200", true, 10000200}, ParseCase{"-5", true, -5},
                      ParseCase{"+7", true, 7}, ParseCase{"", false, 0}, ParseCase{"   ", false, 0},
                      ParseCase{"------------", false, 0}, ParseCase{"12a", false, 0},
                      ParseCase{"1e6", false, 0}, ParseCase{"-", false, 0},
                      ParseCase{"999999999999999999", true, 999999999999999999},
                      ParseCase{"1000000000000000000", false, 0}));

TEST(Calibration, FieldsStrictlyInsideTheRange) {
    EXPECT_FALSE(CalibrationFieldsValid(50000, 10000000));
    EXPECT_TRUE(CalibrationFieldsValid(50001, 10000000));
    EXPECT_TRUE(CalibrationFieldsValid(2099999999, 10000000));
    EXPECT_FALSE(CalibrationFieldsValid(2100000000, 10000000));
    EXPECT_FALSE(CalibrationFieldsValid(10000000, 50000));
    EXPECT_FALSE(CalibrationFieldsValid(10000000, 2100000000));
}

TEST(Calibration, FactorOfTheExample) {
    double factor = 0.0;
    ASSERT_TRUE(CalibrationFactor(9952000, 10000200, 10000000, factor));
    // The denominator is 9952000 - (10000200 - 10000000) = 9951800. The texts below show the
    // inverse, 9951800 / 9952000, so a factor above 1 reads as a negative ppm.
    EXPECT_DOUBLE_EQ(factor, 9952000.0 / 9951800.0);
    EXPECT_NEAR(factor, 1.0000201, 1e-7);
    EXPECT_TRUE(CalibrationFactorAcceptable(factor));
    EXPECT_FALSE(CalibrationFactorUnchanged(factor));
    EXPECT_EQ(CalibratedCorrFactorText(factor), "0.99997990354");
    EXPECT_EQ(CalibratedPpmText(factor), "-20.10 ppm");
    EXPECT_EQ(LoadedFactorText(factor), "0.9999799");
    EXPECT_EQ(LoadedFactorPpmText(factor), "-20.10 ppm");
}

TEST(Calibration, NoFactorWhenTheDenominatorVanishes) {
    double factor = 42.0;
    // 200 - (10000200 - 10000000) = 0: the call must report failure and keep the 42.0, not store
    // an infinity.
    EXPECT_FALSE(CalibrationFactor(200, 10000200, 10000000, factor));
    EXPECT_EQ(factor, 42.0);
}

TEST(Calibration, FactorLimits) {
    EXPECT_TRUE(CalibrationFactorUnchanged(1.0));
    EXPECT_TRUE(CalibrationFactorUnchanged(1.0 + 2.4e-8));
    EXPECT_FALSE(CalibrationFactorUnchanged(1.0 + 2.6e-8));
    EXPECT_FALSE(CalibrationFactorUnchanged(1.0 - 2.6e-8));
    EXPECT_FALSE(CalibrationFactorAcceptable(0.9));
    EXPECT_TRUE(CalibrationFactorAcceptable(0.9000001));
    EXPECT_TRUE(CalibrationFactorAcceptable(1.0999999));
    EXPECT_FALSE(CalibrationFactorAcceptable(1.1));
}

TEST(Calibration, PpmWithThousandsSeparatorsOnlyAfterACalibration) {
    // 1 / 0.95 - 1 = +52631.58 ppm; 1 / 1.05 - 1 = -47619.05 ppm.
    EXPECT_EQ(CalibratedPpmText(0.95), "52,631.58 ppm");
    EXPECT_EQ(CalibratedPpmText(1.05), "-47,619.05 ppm");
    EXPECT_EQ(LoadedFactorPpmText(1.05), "-47619.05 ppm");
    EXPECT_EQ(LoadedFactorText(1.0), "1.0000000");
    // Trailing zeros are dropped here, unlike the seven fixed decimals of the loaded factor.
    EXPECT_EQ(CalibratedCorrFactorText(1.0), "1");
}

TEST(Texts, AsTheProgramShowsThem) {
    EXPECT_STREQ(DongleAccessErrorText, "Error accessing the Funcube Dongle Pro+... now quitting");
    EXPECT_STREQ(DongleSetFrequencyErrorText,
                 "Trevix encountered a fatal error while setting the dongle frequency");
    // Twelve dashes, as wide as the padded frequency field.
    EXPECT_STREQ(UnknownFrequencyFieldText, "------------");
    EXPECT_STREQ(ResetPpmText, "0.0 ppm");
    EXPECT_STREQ(ResetCorrFactorText, "1.0000");
    EXPECT_STREQ(InvalidCalibrationText, "Invalid value(s) entered");
    EXPECT_STREQ(InvalidCalibrationCaption, "Trevix");
}

}  // namespace
