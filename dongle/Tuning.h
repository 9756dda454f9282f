// The arithmetic and the texts of tuning and of the frequency correction: the ZAP rounding, the
// calibration factor measured from a displayed and an actual frequency, its limits, and the
// texts of the calibration panel's fields and labels.
//
// Plain functions on numbers and strings, no state and no I/O; any thread. The operations that
// act on the receiver (TuningChanged, RetuneDongle, ZAPClick, the calibration panel's clicks)
// are the main window's and the Advanced window's logic in app/, which use these.
//
// Thousands separators are always "," and the decimal separator "."; a field that is read back
// drops ",", "." and " " before it is parsed, so either way of writing a number is accepted.
#pragma once

#include <cstdint>
#include <string>

// What ends the program when the dongle refuses a command while it is in use.
inline constexpr char DongleAccessErrorText[] =
    "Error accessing the Funcube Dongle Pro+... now quitting";
// The same, raised by the right click on the spectrum that recentres the dongle.
inline constexpr char DongleSetFrequencyErrorText[] =
    "Trevix encountered a fatal error while setting the dongle frequency";

// ZAP: the tuned frequency rounded to the nearest kHz, 1000 x trunc(t x 0.001 + 0.5), where t is
// tunedHz taken at single precision (above 16.7 MHz a float keeps the frequency to 2 Hz or
// coarser, which the kHz rounding swallows).
double ZapFrequency(double tunedHz);

// --- calibration ------------------------------------------------------------------------------

// Both calibration frequencies must lie strictly between these (Hz).
inline constexpr int64_t CalibrationFieldMin = 50000;
inline constexpr int64_t CalibrationFieldMax = 2100000000;
// A candidate factor this close to 1 changes nothing: the panel just closes.
inline constexpr double CalibrationUnchangedLimit = 2.5e-8;
// A candidate factor must lie strictly between these to be taken.
inline constexpr double CalibrationFactorMin = 0.9;
inline constexpr double CalibrationFactorMax = 1.1;

// The field text while the correction is not 1.0: twelve dashes.
inline constexpr char UnknownFrequencyFieldText[] = "------------";
// The labels right after a reset of the correction.
inline constexpr char ResetPpmText[] = "0.0 ppm";
inline constexpr char ResetCorrFactorText[] = "1.0000";
// The warning box of a calibration that cannot be taken, and its caption.
inline constexpr char InvalidCalibrationText[] = "Invalid value(s) entered";
inline constexpr char InvalidCalibrationCaption[] = "Trevix";

// value with "," between groups of three digits: 10000000 -> "10,000,000", -1234 -> "-1,234".
std::string GroupedThousands(int64_t value);

// A frequency field ("%12.0n"): hz rounded to whole Hz (integer part of hz + 0.5, held to the
// int64 range), with thousands separators, right-aligned in 12 characters; a longer number is
// not cut ("2,100,000,000" has 13).
std::string FrequencyFieldText(double hz);

// Reads a field back: every ",", "." and " " removed, then an optional sign and 1 to 18 digits
// and nothing else. False (value untouched) for anything else, the empty text included.
bool ParseFrequencyField(const std::string& text, int64_t& value);

// Both fields strictly inside (CalibrationFieldMin, CalibrationFieldMax).
bool CalibrationFieldsValid(int64_t actualHz, int64_t displayedHz);

// The candidate correction factor pllHz / (pllHz - (actualHz - displayedHz)). False when the
// denominator is 0 (no factor exists; the input counts as invalid).
bool CalibrationFactor(int32_t pllHz, int64_t actualHz, int64_t displayedHz, double& factor);

// Whether a candidate factor is taken (strictly between 0.9 and 1.1) or changes nothing (within
// 2.5e-8 of 1).
bool CalibrationFactorUnchanged(double factor);
bool CalibrationFactorAcceptable(double factor);

// The labels after an accepted calibration with candidate factor c: LcorrFac = 1 / c in general
// format with up to 11 significant digits ("0.99997990354"), LPPM = (1 / c - 1) x 1000000 with
// two decimals and thousands separators, then " ppm" ("-20.10 ppm"). c must not be 0.
std::string CalibratedCorrFactorText(double candidateFactor);
std::string CalibratedPpmText(double candidateFactor);

// The labels set from a loaded correction factor f: LcorrFac = 1 / f with seven decimals
// ("0.9999799"), LPPM = (1 / f - 1) x 1000000 with two decimals, then " ppm". f must not be 0.
std::string LoadedFactorText(double corrFactor);
std::string LoadedFactorPpmText(double corrFactor);
