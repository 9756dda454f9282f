#include "dsp/IQBalance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace iqbalance {

namespace {

// Rounded half away from zero, limited to lo ... hi (a NaN gives lo).
int RoundInto(double x, int lo, int hi) {
    if (!(x >= lo)) return lo;
    if (x > hi) return hi;
    return int(std::lround(x));
}

// x with at least one and at most `decimals` decimals, as the picture "0.0##" (decimals 3)
// formats it; negative values carry "-" unless they round to zero.
std::string Decimals(double x, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(x));
    std::string s = text;
    const std::size_t point = s.find('.');
    std::size_t end = s.size();
    while (end > point + 2 && s[end - 1] == '0') --end;
    s.resize(end);
    const bool zero = s.find_first_not_of("0.") == std::string::npos;
    return (x < 0 && !zero) ? "-" + s : s;
}

}  // namespace

double SkewFromSliders(int phaseSlider, int finePhase) {
    return phaseSlider * RawPhaseStep + finePhase * FinePhaseStep;
}

double QmultFromSliders(int levEq, int levEqFine) {
    return levEq * RawLevelStep + LevelBase + (levEqFine - LevelMiddle) * FineLevelStep;
}

TSkewSliders SlidersFor(double skew, double qmult) {
    TSkewSliders s;
    // Scaled by the steps' inverses (500, 50000, 1000, 100000).
    s.LevEq = RoundInto((qmult - LevelBase) * 500.0, LevelMin, LevelMax);
    s.LevEqFine = RoundInto((qmult - LevelBase - s.LevEq * RawLevelStep) * 50000.0 + LevelMiddle,
                            LevelMin, LevelMax);
    s.PhaseSlider = RoundInto(skew * 1000.0, PhaseMin, PhaseMax);
    s.FinePhase = RoundInto((skew - s.PhaseSlider * RawPhaseStep) * 100000.0, PhaseMin, PhaseMax);
    return s;
}

std::string PhaseText(double skew) {
    return Decimals(std::atan(skew) * DegreesPerRadian, 3) + " Deg.";
}

std::string AmplitudeText(double qmult) { return Decimals(qmult, 5); }

}  // namespace iqbalance
