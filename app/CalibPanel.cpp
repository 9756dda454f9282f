/*
 * Keeps the calibration panel's state as plain texts and flags, and carries its results into the
 * shared TFCD, TSDR and TMainState objects. Opening fills both fields, a reset goes back to
 * uncorrected Hz, and an apply derives a new factor from the two fields and the current PLLfreq.
 * Reset and apply both store CorrFactor before the dongle is programmed again, because that step
 * works with the stored factor.
 */
#include "app/CalibPanel.h"

#include <cmath>

#include "dongle/Tuning.h"

TCalibPanel::TCalibPanel(TSDR& sdr, TFCD& fcd, TMainState& main)
    : sdr_(sdr), fcd_(fcd), main_(main) {}

void TCalibPanel::ShowFields(double hz) {
    DispFreq = FrequencyFieldText(hz);
    ActualFreq = DispFreq;
}

void TCalibPanel::CalibClick() {
    PanelOpen = !PanelOpen;
    CalibLeft = PanelOpen ? OpenCalibLeft : ClosedCalibLeft;
    CalibCaption = PanelOpen ? "Close" : "Calibrate";
    ApplyVisible = false;
    // Closing ends here, so both fields keep their texts.
    if (!PanelOpen) return;
    if (fcd_.CorrFactor == 1.0) {
        ShowFields(sdr_.TunedFreq);
    } else {
        DispFreq = UnknownFrequencyFieldText;
        ActualFreq = UnknownFrequencyFieldText;
    }
}

void TCalibPanel::ReprogramDongle() {
    // Frozen (an I/Q recording runs or a file plays): the dongle stays where it is, and the
    // band with it; the new factor applies from the next retune.
    if (fcd_.LoFrozen) return;
    fcd_.SetDongleFrequency(static_cast<uint32_t>(int32_t{fcd_.PLLfreq}));
}

void TCalibPanel::ClosePanel() {
    // CalibClick toggles, so without this test a call on a closed panel would open it.
    if (PanelOpen) CalibClick();
}

void TCalibPanel::ResetClick() {
    // A factor that is not a positive number has corrected nothing that could be undone.
    const double factor = fcd_.CorrFactor;
    // Needs the factor as it was before the next line sets it to 1.0; a NaN fails the comparison
    // too.
    if (factor > 0.0) sdr_.TunedFreq = sdr_.TunedFreq / factor;
    fcd_.CorrFactor = 1.0;
    ReprogramDongle();
    main_.PllDisplayDirty = true;
    LPPM = ResetPpmText;
    LcorrFac = ResetCorrFactorText;
    ShowFields(sdr_.TunedFreq);
    ApplyVisible = true;
}

TCalibPanel::TApplyResult TCalibPanel::ApplyClick() {
    int64_t actual = 0, displayed = 0;
    const bool actualRead = ParseFrequencyField(ActualFreq, actual);
    const bool displayedRead = ParseFrequencyField(DispFreq, displayed);
    if (actualRead) ActualFreq = FrequencyFieldText(static_cast<double>(actual));
    if (displayedRead) DispFreq = FrequencyFieldText(static_cast<double>(displayed));

    double factor = 0.0;
    // With PLLfreq and displayed at 100000000 and actual at 100001000, the factor is 100000000 /
    // 99999000, about 1.00001.
    if (!actualRead || !displayedRead || !CalibrationFieldsValid(actual, displayed) ||
        !CalibrationFactor(fcd_.PLLfreq, actual, displayed, factor)) {
        ClosePanel();
        return TApplyResult::Invalid;
    }
    // Stored before the checks below, so a refused factor stays here while CorrFactor keeps its
    // old value.
    CandidateFactor = factor;
    if (CalibrationFactorUnchanged(factor)) {
        ClosePanel();
        return TApplyResult::Unchanged;
    }
    if (!CalibrationFactorAcceptable(factor)) {
        ClosePanel();
        return TApplyResult::Invalid;
    }

    const int32_t a = static_cast<int32_t>(actual);  // inside (50000, 2100000000)
    // Both take the actual value: once corrected, the displayed frequency is the true one.
    sdr_.CalDisplayed = a;
    sdr_.CalActual = a;
    LcorrFac = CalibratedCorrFactorText(factor);
    LPPM = CalibratedPpmText(factor);
    fcd_.CorrFactor = factor;
    ReprogramDongle();
    ShowFields(a);
    sdr_.TunedFreq = a;
    main_.FreqDisplayDirty = true;
    // The dongle's confirmation, taken with the new factor, is the new PLLfreq.
    main_.PllDisplayDirty = true;
    ClosePanel();
    return TApplyResult::Applied;
}

void TCalibPanel::EnterDisplayedFrequency() {
    const double tuned = sdr_.TunedFreq;
    // Adding 0.5 before truncating rounds: 7100000.6 gives 7100001.
    DispFreq = std::to_string(static_cast<long long>(TruncToInt32(tuned + 0.5)));
}

void TCalibPanel::ShowLoadedFactor() {
    const double factor = fcd_.CorrFactor;
    // Zero, negative and NaN factors leave the labels as they were.
    if (!(factor > 0.0)) return;
    LcorrFac = LoadedFactorText(factor);
    LPPM = LoadedFactorPpmText(factor);
}
