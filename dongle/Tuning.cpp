/*
 * Turns frequencies and correction factors into display text, reads a typed frequency back, and
 * derives a new factor from a measured frequency error. The calibration functions build on each
 * other: two frequencies within range give a candidate factor, which is then tested for being too
 * close to 1 to matter or too far from it to accept. The labels show the reciprocal of the factor,
 * so a factor above 1 reads as negative ppm.
 */
#include "dongle/Tuning.h"

#include <cmath>
#include <cstdio>

namespace {

// Inserts "," between the groups of three digits of an unsigned digit string.
std::string GroupDigits(const std::string& digits) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A comma goes in where the number of digits left is a multiple of three: 1234567 gets one
        // before the 2 (six left) and one before the 5 (three left). The test on i prevents a
        // leading comma.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A fixed-point text with `decimals` decimals and thousands separators in its integer part.
std::string FixedThousandsText(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text(buffer);
    std::string sign;
    // The sign is taken off first because it would count as a digit and turn -123 into -,123.
    if (!text.empty() && text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point);
    return sign + GroupDigits(whole) + fraction;
}

std::string Printf(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

double ZapFrequency(double tunedHz) {
    const float t = static_cast<float>(tunedHz);
    // 7074499 becomes 7074.999 before the truncation and gives 7074000.
    return 1000.0 * std::trunc(static_cast<double>(t) * 0.001 + 0.5);
}

std::string GroupedThousands(int64_t value) {
    // The magnitude as unsigned, so INT64_MIN has one too.
    const uint64_t magnitude =
        value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string text(value < 0 ? "-" : "");
    text += GroupDigits(std::to_string(magnitude));
    return text;
}

std::string FrequencyFieldText(double hz) {
    const double rounded = std::trunc(hz + 0.5);
    int64_t value = 0;
    // The limits lie just inside the int64 range, as casting a value beyond it is undefined. NaN
    // fails all three tests and shows as 0.
    if (rounded >= 9.2e18) {
        value = INT64_MAX;
    } else if (rounded <= -9.2e18) {
        value = INT64_MIN;
    } else if (rounded == rounded) {
        value = static_cast<int64_t>(rounded);
    }
    std::string text = GroupedThousands(value);
    if (text.size() < 12) text.insert(0, 12 - text.size(), ' ');
    return text;
}

bool ParseFrequencyField(const std::string& text, int64_t& value) {
    std::string kept;
    for (char c : text) {
        if (c != ',' && c != '.' && c != ' ') kept += c;
    }
    std::size_t at = 0;
    bool negative = false;
    if (at < kept.size() && (kept[at] == '+' || kept[at] == '-')) {
        negative = kept[at] == '-';
        ++at;
    }
    const std::size_t digits = kept.size() - at;
    // Eighteen digits stay below 10^18, so the loop cannot overflow; leading zeros count as digits
    // too.
    if (digits == 0 || digits > 18) return false;
    int64_t parsed = 0;
    for (; at < kept.size(); ++at) {
        const char c = kept[at];
        if (c < '0' || c > '9') return false;
        parsed = parsed * 10 + (c - '0');
    }
    value = negative ? -parsed : parsed;
    return true;
}

bool CalibrationFieldsValid(int64_t actualHz, int64_t displayedHz) {
    return actualHz > CalibrationFieldMin && actualHz < CalibrationFieldMax &&
           displayedHz > CalibrationFieldMin && displayedHz < CalibrationFieldMax;
}

bool CalibrationFactor(int32_t pllHz, int64_t actualHz, int64_t displayedHz, double& factor) {
    // A pllHz of 100000000, actualHz 100002010 and displayedHz 100000000 give 100000000 /
    // 99997990, about 1.0000201.
    const int64_t denominator = int64_t{pllHz} - (actualHz - displayedHz);
    if (denominator == 0) return false;
    factor = static_cast<double>(pllHz) / static_cast<double>(denominator);
    return true;
}

bool CalibrationFactorUnchanged(double factor) {
    return std::fabs(factor - 1.0) < CalibrationUnchangedLimit;
}

bool CalibrationFactorAcceptable(double factor) {
    // A pllHz of 0 gives a factor of 0, which is refused here; the label texts divide by the
    // factor.
    return factor > CalibrationFactorMin && factor < CalibrationFactorMax;
}

std::string CalibratedCorrFactorText(double candidateFactor) {
    return Printf("%.11g", 1.0 / candidateFactor);
}

std::string CalibratedPpmText(double candidateFactor) {
    // A factor of 1.0000201 gives -20.10 ppm, and 0.95 gives 52,631.58 ppm.
    return FixedThousandsText((1.0 / candidateFactor - 1.0) * 1000000.0, 2) + " ppm";
}

std::string LoadedFactorText(double corrFactor) { return Printf("%.7f", 1.0 / corrFactor); }

std::string LoadedFactorPpmText(double corrFactor) {
    return Printf("%.2f", (1.0 / corrFactor - 1.0) * 1000000.0) + " ppm";
}
