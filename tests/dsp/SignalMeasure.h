// Measuring demodulated audio: the power spectrum of a stretch of samples under a 4-term
// Blackman-Harris window (sidelobes 92 dB down, main lobe +-4 bins), and from it the power of
// tones and of everything else in a band. Power ratios of such sums are independent of the
// window's gain, for tones and for noise alike.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "trevix_ipp/Ipp.h"

namespace measure {

constexpr int Order = 14;
constexpr int Points = 1 << Order;  // 16384 samples: 0.68 s at 24000 Hz, 1.46 Hz per bin
constexpr double RateHz = 24000.0;
constexpr int LobeBins = 6;  // a tone's power is summed over +-6 bins

struct TSpectrum {
    std::vector<double> Power;  // bins 0 .. Points / 2
    double HzPerBin = RateHz / Points;

    int Bin(double hz) const { return static_cast<int>(std::lround(hz / HzPerBin)); }
    // Sum of the bins from loHz to hiHz, both included.
    double Band(double loHz, double hiHz) const {
        double sum = 0.0;
        for (int k = std::max(Bin(loHz), 0); k <= std::min(Bin(hiHz), Points / 2); ++k)
            sum += Power[k];
        return sum;
    }
    double Tone(double hz) const {
        return Band(hz - LobeBins * HzPerBin, hz + LobeBins * HzPerBin);
    }
    // The band loHz .. hiHz without the tones' lobes.
    double BandWithout(double loHz, double hiHz, const std::vector<double>& tonesHz) const {
        double sum = Band(loHz, hiHz);
        for (double t : tonesHz) {
            const double lo = std::max(loHz, t - LobeBins * HzPerBin),
                         hi = std::min(hiHz, t + LobeBins * HzPerBin);
            if (hi >= lo) sum -= Band(lo, hi);
        }
        return sum;
    }
    // Frequency of the strongest bin from loHz up.
    double PeakHz(double loHz) const {
        int best = Bin(loHz);
        for (int k = Bin(loHz); k <= Points / 2; ++k)
            if (Power[k] > Power[best]) best = k;
        return best * HzPerBin;
    }
};

inline TSpectrum Analyse(const std::vector<double>& audio, std::size_t start) {
    std::vector<tvipp::Cf32> x(Points);
    for (int n = 0; n < Points; ++n) {
        const double a = 2.0 * M_PI * n / (Points - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
        x[n] = tvipp::Cf32(static_cast<float>(audio.at(start + n) * w), 0.0f);
    }
    tvipp::FftPlan fft;
    fft.Create(Order, tvipp::FftPlan::Hint::Fast);
    std::vector<tvipp::Cf32> X(Points);
    fft.Forward(x.data(), X.data());
    TSpectrum s;
    s.Power.resize(Points / 2 + 1);
    for (int k = 0; k <= Points / 2; ++k) s.Power[k] = std::norm(std::complex<double>(X[k]));
    return s;
}

inline double Db(double powerRatio) { return 10.0 * std::log10(powerRatio); }

}  // namespace measure
