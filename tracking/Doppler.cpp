/*
 * Turns each downlink frequency into a step from the one before and adds it to the tuned
 * frequency; CanApply tests the very sum that Apply then hands to Retune.
 */
#include "tracking/Doppler.h"

#include <cmath>

#include "display/SpanModel.h"
#include "dsp/Sdr.h"

namespace tracking {

double THostTuning::TunedFreq() const { return sdr_.TunedFreq; }

void THostTuning::Retune(double hz) {
    // The old frequency is saved before it is overwritten, and TuningChanged comes last so that
    // the host finds both values in place.
    host_.PrevTunedFreq = sdr_.TunedFreq;
    sdr_.TunedFreq = hz;
    host_.TuningChanged();
}

void TDopplerFollower::Start(double tunedHz) {
    // Whole Hz toward zero; the tuned frequency is always inside the receiver's range.
    lastDownlink_ = std::isfinite(tunedHz) ? static_cast<int64_t>(tunedHz) : 0;
    step_ = 0;
}

bool TDopplerFollower::CanApply(int64_t downlinkHz, bool tracking,
                                const TTrackerTuning& tuning) const {
    const int64_t step = tracking ? downlinkHz - lastDownlink_ : 0;
    const double result = tuning.TunedFreq() + static_cast<double>(step);
    return result >= MinTunedHz && result <= MaxTunedHz;
}

void TDopplerFollower::Apply(int64_t downlinkHz, bool tracking, TTrackerTuning& tuning) {
    step_ = tracking ? downlinkHz - lastDownlink_ : 0;
    lastDownlink_ = downlinkHz;
    tuning.Retune(tuning.TunedFreq() + static_cast<double>(step_));
}

}  // namespace tracking
