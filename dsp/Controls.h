// The laws that turn the positions of the blanker, denoiser, squelch, Q factor and CW pitch
// controls into DSP parameters, and the texts those controls show: plain functions for the main
// and advanced windows to call from their handlers (GUI thread). The AGC controls are in Agc.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dsp/Sdr.h"

// Progress of a gauge of range 0 .. max for the mouse at x over a gauge `width` pixels wide:
// integer part of (max x / width + 0.5), x limited to 0 .. width first (width <= 0 gives 0).
int32_t GaugeProgress(double x, double width, int32_t max);

// --- volume (Volume, 0 .. 100; settings "Volume", default 30) ---
// The volume for the mouse at x over a gauge `width` pixels wide: x 100 / width, not rounded,
// with x held within 0 .. width (width <= 0 gives 0, no division).
double VolumeFromPosition(double x, double width);

// --- noise blanker level (BlankLevel, 0 .. 100; settings "NoiseBlankerLevel", default 0) ---
struct TBlankerFactors {
    float NB1Factor;  // 3.3 - 2 progress / 100
    float NB2Factor;  // 3.0 - 2 progress / 100
};
TBlankerFactors BlankerFactors(int32_t progress);
void ApplyBlankerLevel(TSDR& sdr, int32_t progress);

// Label texts of LBlanker for NBSelect 0 and 1, and the On/Off captions of the buttons.
inline constexpr char BlankerLabel1[] = "Noise Blk 1";
inline constexpr char BlankerLabel2[] = "Noise Blk 2";
inline constexpr char OnCaption[] = "ON";
inline constexpr char OffCaption[] = "OFF";
inline const char* BlankerLabel(int32_t nbSelect) {
    return nbSelect ? BlankerLabel2 : BlankerLabel1;
}

// --- denoiser level (DenLevel, 0 .. 1000; settings "DenoiserLevel", default 310) ---
// DenoiserLevel = progress / 1000 x 0.05.
float DenoiserLevelFromProgress(double progress);

// --- squelch level (SQLevel, 0 .. 1000; settings [AdvForm] "SQLevel", default 300) ---
// From the mouse: min(x / width, 1)^15 + 2e-7 (x limited to 0 .. width); from a stored
// progress: (progress / 1000)^15 + 2e-7.
float SquelchThreshold(double x, double width);
float SquelchThresholdFromProgress(int32_t progress);

// --- CW peak selectivity (Qfactor, 0 .. 1000; settings [AdvForm] "Qfactor", default 550) ---
// PeakRadius = 0.947 + 0.05 x / width (x limited to 0 .. width), or 0.947 + 0.05 progress / 1000.
double PeakRadiusFromPosition(double x, double width);
double PeakRadiusFromProgress(int32_t progress);
// The resonator's bandwidth (1 - R) 2 fs / (2 pi), fs = 24000: 404.9 Hz at R 0.947, 22.9 Hz
// at 0.997; and the gauge caption "Bandwidth = %5.1f Hz" with it.
double CWPeakBandwidthHz(double peakRadius);
std::string QfactorCaption(double peakRadius);

// --- CW pitch (menu item CWPitch, dialog) ---
constexpr int32_t MinCWPitch = 200;
constexpr int32_t MaxCWPitch = 1000;
inline constexpr char CWPitchTitle[] = "Change the CW pitch frequency";
inline constexpr char CWPitchPrompt[] = "Please enter the new value for the CW pitch in Hz";
inline constexpr char CWPitchInvalidPrompt[] =
    "Invalid value, please re-enter the new value for the CW pitch in Hz";

// "Specify CW Pitch (now %d Hz)..." with the pitch.
std::string CWPitchMenuCaption(int32_t pitch);

// A whole number (optional sign, decimal digits, nothing else; spaces around it are allowed)
// from 200 to 1000 inclusive. Anything else is refused and `pitch` is left alone.
bool ParseCWPitch(const std::string& text, int32_t& pitch);

// The input box: shows `prompt` under `title` with `text` as the value, lets the user edit it,
// and returns false on Cancel.
using TInputBox =
    std::function<bool(const std::string& title, const std::string& prompt, std::string& text)>;

// The dialog of CWPitchClick: asks with the current pitch; while the answer is not a valid
// pitch, puts the current pitch back and asks again with the invalid-value prompt. True with the
// new pitch in `pitch`; false on Cancel (pitch untouched).
bool AskCWPitch(const TInputBox& inputBox, int32_t currentPitch, int32_t& pitch);

// Step 3 of CWPitchClick: CWPitch = pitch, the CW redesign flag, DesignCWPeak.
void SetCWPitch(TSDR& sdr, TModeFlags& passbandChanged, int32_t pitch);
