// The arithmetic of the I/Q balancing window (TSkewForm): the two corrections of TSDR, Skew
// (a fraction of Q added to I, the phase correction) and Qmult (the factor on Q, the amplitude
// correction), to and from the positions of its four sliders, and the texts of its two labels.
// Plain functions for the window's handlers (GUI thread).
//
// Sliders: PhaseSlider and FinePhase -120 ... 120, LevEq and LevEqFine 0 ... 100.
//   Skew  = PhaseSlider x 0.001 + FinePhase x 0.00001           (reach +-0.1212, about +-6.9 deg)
//   Qmult = LevEq x 0.002 + 0.9 + (LevEqFine - 50) x 0.00002   (reach 0.899 ... 1.101)
#pragma once

#include <string>

namespace iqbalance {

constexpr int PhaseMin = -120;
constexpr int PhaseMax = 120;
constexpr int LevelMin = 0;
constexpr int LevelMax = 100;
constexpr int LevelMiddle = LevelMax / 2;

constexpr double RawPhaseStep = 0.001;
constexpr double FinePhaseStep = 0.00001;
constexpr double RawLevelStep = 0.002;
constexpr double FineLevelStep = 0.00002;
constexpr double LevelBase = 0.9;
constexpr double DegreesPerRadian = 57.29577951308232;

struct TSkewSliders {
    int PhaseSlider = 0;
    int FinePhase = 0;
    int LevEq = LevelMiddle;
    int LevEqFine = LevelMiddle;
    bool operator==(const TSkewSliders&) const = default;
};

double SkewFromSliders(int phaseSlider, int finePhase);
double QmultFromSliders(int levEq, int levEqFine);

// The slider positions that show skew and qmult: the raw slider at the nearest raw step, the
// fine one at the nearest fine step of what is left. Rounded half away from zero (so a negative
// Skew lands on the mirror of the positive one) and limited to the sliders' ranges, so a value
// beyond their reach shows as the end it lies beyond.
TSkewSliders SlidersFor(double skew, double qmult);

// LPhase: atan(skew) in degrees, at least one decimal and at most three ("0.705 Deg.",
// "-1.5 Deg.", "0.0 Deg."); a value that rounds to zero carries no sign.
std::string PhaseText(double skew);
// LAmpl: qmult with at least one decimal and at most five ("1.0", "1.00002", "0.899").
std::string AmplitudeText(double qmult);

}  // namespace iqbalance
