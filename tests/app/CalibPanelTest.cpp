// The calibration panel of the Advanced window: opening and closing, reset, apply with the
// example of a 200 Hz error at 10 MHz, the cases that change nothing, and what the dongle got.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/CalibPanel.h"
#include "dongle/Tuning.h"

namespace {

// Drives the calibration panel against the emulated dongle and checks its fields, its labels, the
// correction factor and the reports sent. Each test starts with the dongle at 9952000 Hz and the
// receiver tuned 48 kHz higher, at 10 MHz. Enter opens the panel, resets it and fills in both
// fields; ApplyClick then takes the values or refuses them. All three outcomes of ApplyClick close
// the panel, which ExpectClosed confirms.
class Calib : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(fcd.SetDongleFrequency(9952000));
        sdr.TunedFreq = 10000000.0;
        sdr.CalDisplayed = 10000000;
        sdr.CalActual = 10000000;
        // Drops the reports of the set-up itself, so that the tests count just what the panel
        // sends.
        emu.resetObservation();
    }
    // Opens the panel after a reset, with the two fields as the user left them.
    void Enter(const std::string& displayed, const std::string& actual) {
        // The order matters: ResetClick makes the Apply button visible, but it also programs the
        // dongle and refills both fields. The record is therefore cleared, and the texts are set,
        // after it.
        panel.CalibClick();
        panel.ResetClick();
        emu.resetObservation();
        panel.DispFreq = displayed;
        panel.ActualFreq = actual;
    }
    void ExpectClosed() {
        EXPECT_FALSE(panel.PanelOpen);
        EXPECT_EQ(panel.CalibLeft, 480);
        EXPECT_EQ(panel.CalibCaption, "Calibrate");
        EXPECT_FALSE(panel.ApplyVisible);
    }

    // As a member of the derived class it is built after sdr, fcd and main, which it refers to,
    // and destroyed before them.
    TCalibPanel panel{sdr, fcd, main};
};

TEST_F(Calib, ToggleMovesAndCaptionsTheButton) {
    ExpectClosed();
    panel.CalibClick();
    EXPECT_TRUE(panel.PanelOpen);
    EXPECT_EQ(panel.CalibLeft, 275);
    EXPECT_EQ(panel.CalibCaption, "Close");
    EXPECT_FALSE(panel.ApplyVisible);
    EXPECT_EQ(panel.DispFreq, "  10,000,000");
    EXPECT_EQ(panel.ActualFreq, "  10,000,000");
    panel.CalibClick();
    ExpectClosed();

    fcd.CorrFactor = 1.00002;  // corrected already: the fields cannot show uncorrected Hz
    panel.CalibClick();
    EXPECT_EQ(panel.DispFreq, "------------");
    EXPECT_EQ(panel.ActualFreq, "------------");
    EXPECT_EQ(emu.written().size(), 0u);
}

TEST_F(Calib, ResetUndoesTheCorrection) {
    fcd.CorrFactor = 1.00002;
    sdr.TunedFreq = 10000200.0;
    panel.CalibClick();
    panel.ResetClick();
    EXPECT_EQ(fcd.CorrFactor, 1.0);
    // The tuned frequency is divided by the old factor before that becomes 1: 10000200 / 1.00002 =
    // 10000000, which is also what the fields show below.
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 10000200.0 / 1.00002);
    EXPECT_EQ(panel.LPPM, "0.0 ppm");
    EXPECT_EQ(panel.LcorrFac, "1.0000");
    EXPECT_EQ(panel.DispFreq, "  10,000,000");
    EXPECT_EQ(panel.ActualFreq, panel.DispFreq);
    EXPECT_TRUE(panel.ApplyVisible);
    EXPECT_TRUE(main.PllDisplayDirty);
    // The dongle is programmed again without correction.
    ASSERT_EQ(emu.written().size(), 1u);
    EXPECT_EQ(emu.written()[0].report[1], FcdCommand::SetFrequencyHz);
    EXPECT_EQ(Le32(emu.written()[0].report, 2), 9952000u);
}

TEST_F(Calib, ApplyTakesTheFactorOfTheExample) {
    Enter("10000000", "10,000,200");
    // Cleared here so that the flag found set below comes from ApplyClick and not from the steps
    // before it.
    main.FreqDisplayDirty = false;

    EXPECT_EQ(panel.ApplyClick(), TCalibPanel::TApplyResult::Applied);

    // The factor is dongle / (dongle - (actual - displayed)): 10000200 - 10000000 = 200, and
    // 9952000 - 200 = 9951800.
    const double factor = 9952000.0 / 9951800.0;
    EXPECT_DOUBLE_EQ(panel.CandidateFactor, factor);
    EXPECT_DOUBLE_EQ(fcd.CorrFactor, factor);
    // The label shows the reciprocal of CorrFactor: 9951800 / 9952000 = 0.99997990354. That is why
    // the ppm value is negative although the factor itself is above 1.
    EXPECT_EQ(panel.LcorrFac, "0.99997990354");
    EXPECT_EQ(panel.LPPM, "-20.10 ppm");
    EXPECT_EQ(sdr.CalDisplayed, 10000200);
    EXPECT_EQ(sdr.CalActual, 10000200);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 10000200.0);
    EXPECT_EQ(panel.DispFreq, "  10,000,200");
    EXPECT_EQ(panel.ActualFreq, "  10,000,200");
    EXPECT_TRUE(main.FreqDisplayDirty);
    ExpectClosed();
    // The dongle gets its own Hz: 9952000 / factor = 9951800; its confirmation, corrected, is
    // the same 9952000 again.
    EXPECT_EQ(SentFrequencies(), std::vector<uint32_t>{9951800});
    EXPECT_EQ(fcd.PLLfreq, 9952000);
    EXPECT_TRUE(sink.Warnings().empty());
}

TEST_F(Calib, EqualValuesCloseWithoutAnyChange) {
    Enter("10000000", "10000000");
    main.FreqDisplayDirty = false;
    EXPECT_EQ(panel.ApplyClick(), TCalibPanel::TApplyResult::Unchanged);
    EXPECT_EQ(fcd.CorrFactor, 1.0);
    EXPECT_EQ(sdr.CalDisplayed, 10000000);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 10000000.0);
    EXPECT_FALSE(main.FreqDisplayDirty);
    EXPECT_EQ(emu.written().size(), 0u);
    ExpectClosed();
}

struct InvalidCase {
    const char* name;
    const char* displayed;
    const char* actual;
    const char* displayedAfter;  // reformatted when it parsed
    const char* actualAfter;
};

class CalibInvalid : public Calib, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(CalibInvalid, WarnsAndChangesNothingButTheFields) {
    const InvalidCase& c = GetParam();
    Enter(c.displayed, c.actual);
    EXPECT_EQ(panel.ApplyClick(), TCalibPanel::TApplyResult::Invalid);
    EXPECT_EQ(panel.DispFreq, c.displayedAfter);
    // A field that doesn't parse keeps its text as typed, while the other one is still
    // reformatted.
    EXPECT_EQ(panel.ActualFreq, c.actualAfter);
    EXPECT_EQ(fcd.CorrFactor, 1.0);
    EXPECT_EQ(sdr.CalActual, 10000000);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 10000000.0);
    EXPECT_EQ(emu.written().size(), 0u);
    ExpectClosed();
}

// At the lower limit the factor would be acceptable, 9952000 / 9951900, so it is the limit alone
// that refuses 50000. In the last case 10012000 - 60000 = 9952000 makes the divisor zero.
// Reformatted texts are padded to twelve characters; 2,100,000,000 needs thirteen and gets no
// padding.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalibInvalid,
    ::testing::Values(
        InvalidCase{"NotANumber", "10000000", "10 MHz", "  10,000,000", "10 MHz"},
        InvalidCase{"Empty", "", "10000200", "", "  10,000,200"},
        InvalidCase{"AtTheLowerLimit", "50000", "50100", "      50,000", "      50,100"},
        InvalidCase{"AtTheUpperLimit", "10000000", "2100000000", "  10,000,000", "2,100,000,000"},
        // 9952000 / (9952000 - 1000000) = 1.1117: beyond 1.1.
        InvalidCase{"FactorTooLarge", "1000000", "2000000", "   1,000,000", "   2,000,000"},
        // actual - displayed = PLLfreq: no factor at all.
        InvalidCase{"NoFactor", "60000", "10012000", "      60,000", "  10,012,000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Calib, LoadedFactorLabels) {
    fcd.CorrFactor = 9952000.0 / 9951800.0;
    // The reciprocal again, but with seven decimals instead of the eleven that ApplyClick writes.
    panel.ShowLoadedFactor();
    EXPECT_EQ(panel.LcorrFac, "0.9999799");
    EXPECT_EQ(panel.LPPM, "-20.10 ppm");
}

TEST_F(Calib, EnterWritesTheTunedFrequencyAsPlainDigits) {
    // The fraction is rounded, not cut, and the text has neither separators nor padding.
    sdr.TunedFreq = 7100000.6;
    panel.EnterDisplayedFrequency();
    EXPECT_EQ(panel.DispFreq, "7100001");
}

}  // namespace
