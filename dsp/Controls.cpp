/*
 * Gauge and pitch input becomes DSP parameters and caption text here, with no state kept between
 * calls. Mouse positions pass through Fraction, which limits them to 0 .. 1; stored progress
 * values are used as given, so the caller keeps them within the gauge's range. AskCWPitch repeats
 * until ParseCWPitch accepts the answer, while SetCWPitch does no range check itself. Only
 * ApplyBlankerLevel and SetCWPitch write to TSDR.
 */
#include "dsp/Controls.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "dsp/Blankers.h"

namespace {
constexpr double AudioRateHz = 24000.0;
constexpr double Pi = 3.14159265358979323846;

double Fraction(double x, double width) {
    // Written as a negated test so that a NaN width also gives 0.
    if (!(width > 0.0)) return 0.0;
    return std::clamp(x, 0.0, width) / width;
}
}  // namespace

int32_t GaugeProgress(double x, double width, int32_t max) {
    // Adding 0.5 before truncating rounds to nearest: x 2 of width 3 with max 100 gives 67.17, so
    // 67.
    return TruncToInt32(max * Fraction(x, width) + 0.5);
}

double VolumeFromPosition(double x, double width) { return 100.0 * Fraction(x, width); }

TBlankerFactors BlankerFactors(int32_t progress) {
    const double p = progress / 100.0;
    return {static_cast<float>(3.3 - 2.0 * p), static_cast<float>(3.0 - 2.0 * p)};
}

void ApplyBlankerLevel(TSDR& sdr, int32_t progress) {
    const TBlankerFactors f = BlankerFactors(progress);
    sdr.NB1Factor = f.NB1Factor;
    sdr.NB2Factor = f.NB2Factor;
}

float DenoiserLevelFromProgress(double progress) {
    return static_cast<float>(progress / 1000.0 * 0.05);
}

float SquelchThreshold(double x, double width) {
    // The 15th power spreads very small thresholds over the gauge: half way gives about 3.1e-5.
    // The added 2e-7 keeps the threshold above zero at the left end.
    return static_cast<float>(std::pow(std::min(Fraction(x, width), 1.0), 15.0) + 2e-7);
}

float SquelchThresholdFromProgress(int32_t progress) {
    return static_cast<float>(std::pow(progress / 1000.0, 15.0) + 2e-7);
}

double PeakRadiusFromPosition(double x, double width) { return 0.947 + 0.05 * Fraction(x, width); }

// The product is evaluated in double from the left, so no integer division occurs: 550 gives
// 0.9745.
double PeakRadiusFromProgress(int32_t progress) { return 0.947 + 0.05 * progress / 1000.0; }

double CWPeakBandwidthHz(double peakRadius) {
    return (1.0 - peakRadius) * 2.0 * AudioRateHz / (2.0 * Pi);
}

std::string QfactorCaption(double peakRadius) {
    char text[64];
    std::snprintf(text, sizeof text, "Bandwidth = %5.1f Hz", CWPeakBandwidthHz(peakRadius));
    return text;
}

std::string CWPitchMenuCaption(int32_t pitch) {
    char text[64];
    std::snprintf(text, sizeof text, "Specify CW Pitch (now %d Hz)...", static_cast<int>(pitch));
    return text;
}

bool ParseCWPitch(const std::string& text, int32_t& pitch) {
    // The cast matters because std::isspace is undefined for negative char values.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    bool negative = false;
    if (begin < end && (text[begin] == '+' || text[begin] == '-')) {
        negative = text[begin] == '-';
        ++begin;
    }
    if (begin == end) return false;
    long value = 0;
    for (std::size_t k = begin; k < end; ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
        value = value * 10 + (text[k] - '0');
        if (value > 1000000) return false;  // far out of range already; no overflow
    }
    if (negative) value = -value;
    // A minus sign parses, but the lower limit then refuses the number: "-300" fails here.
    if (value < MinCWPitch || value > MaxCWPitch) return false;
    pitch = static_cast<int32_t>(value);
    return true;
}

bool AskCWPitch(const TInputBox& inputBox, int32_t currentPitch, int32_t& pitch) {
    const std::string current = std::to_string(currentPitch);
    std::string text = current;
    if (!inputBox(CWPitchTitle, CWPitchPrompt, text)) return false;
    int32_t value = 0;
    while (!ParseCWPitch(text, value)) {
        text = current;
        if (!inputBox(CWPitchTitle, CWPitchInvalidPrompt, text)) return false;
    }
    pitch = value;
    return true;
}

void SetCWPitch(TSDR& sdr, TModeFlags& passbandChanged, int32_t pitch) {
    // The pitch is stored before the flag is raised. DemodulateBlock takes the flag first and
    // reads the pitch afterwards; in the opposite order a block could use up the flag and design
    // with the old pitch.
    sdr.CWPitch = static_cast<float>(pitch);
    passbandChanged[ModeCW] = true;
    DesignCWPeak(sdr);
}
