// The tuning a link drives, recorded: the tuned frequency and every retune asked for.
#pragma once

#include <vector>

#include "tracking/Doppler.h"

struct FakeTuning final : tracking::TTrackerTuning {
    explicit FakeTuning(double tuned = 145900000.0) : Tuned(tuned) {}
    double TunedFreq() const override { return Tuned; }
    void Retune(double hz) override {
        Tuned = hz;
        Retunes.push_back(hz);
    }
    double Tuned;
    std::vector<double> Retunes;
};
