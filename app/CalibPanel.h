// The logic half of the Advanced window's calibration panel (CalibPanel): it measures the
// frequency correction factor from a signal of known frequency.
//
// The user resets the correction, tunes exactly onto the signal and presses Enter in the main
// window (DispFreq gets the tuned frequency), types the true frequency into ActualFreq and
// applies. The factor is PLLfreq / (PLLfreq - (actual - displayed)); TFCD then programs the
// dongle with hz / CorrFactor, so every frequency outside TFCD is in true Hz.
//
// The panel's texts live here as plain strings; the window shows them, moves and captions the
// Calib button from CalibLeft / CalibCaption, and shows the warning box ApplyClick asks for.
// GUI thread only.
#pragma once

#include <string>

#include "app/MainState.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"

class TCalibPanel {
  public:
    static constexpr int OpenCalibLeft = 275;    // x of the Calib button while the panel is open
    static constexpr int ClosedCalibLeft = 480;  // and while it is closed

    enum class TApplyResult {
        Applied,    // CorrFactor, the tuned frequency and the calibration pair were set
        Unchanged,  // the factor is within 2.5e-8 of 1: the panel closed, nothing changed
        Invalid,    // show InvalidCalibrationText with caption InvalidCalibrationCaption
    };

    // All three outlive this object.
    TCalibPanel(TSDR& sdr, TFCD& fcd, TMainState& main);

    // Toggles the panel. Opening shows the tuned frequency in both fields when CorrFactor is
    // exactly 1.0, else UnknownFrequencyFieldText. Apply is hidden either way.
    void CalibClick();
    // Undoes the correction: the tuned frequency back to uncorrected Hz, CorrFactor 1.0, the
    // dongle programmed again (its result ignored; not while LoFrozen), the labels "0.0 ppm" /
    // "1.0000", both fields the tuned frequency, Apply shown.
    void ResetClick();
    // Reads both fields (separators ignored), writes them back formatted, and takes the factor
    // when both lie inside (50000, 2100000000) Hz and the factor inside (0.9, 1.1). Closes the
    // panel in every case.
    TApplyResult ApplyClick();
    // The Enter key of the main window: the tuned frequency, rounded to whole Hz, as plain
    // digits into DispFreq.
    void EnterDisplayedFrequency();
    // The labels from a loaded CorrFactor (seven decimals, and ppm with two decimals).
    void ShowLoadedFactor();

    // --- panel state
    bool PanelOpen = false;
    bool ApplyVisible = false;
    int CalibLeft = ClosedCalibLeft;
    std::string CalibCaption = "Calibrate";
    std::string DispFreq;    // "Displayed Frequency", read-only
    std::string ActualFreq;  // "Actual Frequency", typed by the user
    std::string LcorrFac;
    std::string LPPM;
    double CandidateFactor = 1.0;  // the last factor computed by ApplyClick

  private:
    void ShowFields(double hz);
    void ClosePanel();
    // The dongle programmed again with the new factor, unless LoFrozen.
    void ReprogramDongle();

    TSDR& sdr_;
    TFCD& fcd_;
    TMainState& main_;
};
