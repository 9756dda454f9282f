// What the demo tests share: tuning the emulated dongle as the program does (a set-frequency
// report through its HID handles), and the band's power spectrum.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "demo/DemoBand.h"
#include "platform/Hid.h"
#include "trevix_ipp/Ipp.h"

// Command 101 to the emulator, as TFCD sends it; true when the dongle took it.
inline bool TuneDongle(HidEmulator& hid, uint32_t hz, uint8_t ifGain = 15) {
    auto writer = hid.openPath(hid.path(), HidAccess::Write);
    auto reader = hid.openPath(hid.path(), HidAccess::Read);
    if (!writer || !reader) return false;
    auto exchange = [&](HidReport report) {
        HidReport reply{};
        return writer->writeReport(report) &&
               reader->readReport(reply, 100).status == HidReadStatus::Report && reply[2] != 0;
    };
    HidReport set{};
    set[1] = 101;
    for (int k = 0; k < 4; ++k) set[2 + k] = uint8_t(hz >> (8 * k));
    HidReport gain{};
    gain[1] = 117;
    gain[2] = ifGain;
    return exchange(set) && exchange(gain);
}

// Average power spectrum (dB re full scale per bin, Blackman-Harris window) of `frames` FFTs of
// 2^15 samples of the band as the card delivers it (16-bit), from sample `first` on; bin k is
// k x 192000 / 32768 Hz from the centre (negative frequencies in the upper half, as the FFT
// has them: use At()).
struct TBandSpectrum {
    static constexpr int N = 1 << 15;
    std::vector<double> power = std::vector<double>(N, 0.0);

    TBandSpectrum(TDemoBand& band, int64_t first, int frames) {
        tvipp::FftPlan plan;
        plan.Create(15, tvipp::FftPlan::Hint::Fast);
        std::vector<int16_t> stereo(2 * N);
        std::vector<std::complex<float>> x(N), y(N);
        for (int f = 0; f < frames; ++f) {
            band.Fill(first + int64_t(f) * N, stereo.data(), N);
            for (int n = 0; n < N; ++n) {
                const double a = 2 * M_PI * n / N;
                const double w = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) -
                                 0.01168 * std::cos(3 * a);
                x[n] = std::complex<float>(float(w * stereo[2 * n] / 32767.0),
                                           float(w * stereo[2 * n + 1] / 32767.0));
            }
            plan.Forward(x.data(), y.data());
            for (int k = 0; k < N; ++k) power[k] += std::norm(y[k]) / frames;
        }
        // Window gain: a carrier of amplitude a reads a^2.
        const double g = 0.35875 * N;
        for (double& p : power) p = 10.0 * std::log10(p / (g * g) + 1e-30);
    }
    int Bin(double hz) const { return int((std::lround(hz / 192000.0 * N) % N + N) % N); }
    // Strongest bin within +-halfHz of hz.
    double At(double hz, double halfHz = 20.0) const {
        double best = -400.0;
        const int lo = int(std::floor((hz - halfHz) / 192000.0 * N)),
                  hi = int(std::ceil((hz + halfHz) / 192000.0 * N));
        for (int k = lo; k <= hi; ++k) best = std::max(best, power[((k % N) + N) % N]);
        return best;
    }
    // Mean power (dB of the mean) over lowHz .. highHz.
    double MeanOver(double lowHz, double highHz) const {
        double sum = 0.0;
        int count = 0;
        for (int k = int(lowHz / 192000.0 * N); k <= int(highHz / 192000.0 * N); ++k, ++count)
            sum += std::pow(10.0, power[((k % N) + N) % N] / 10.0);
        return 10.0 * std::log10(sum / std::max(count, 1));
    }
    double Floor() const {
        std::vector<double> p = power;
        std::nth_element(p.begin(), p.begin() + N / 2, p.end());
        return p[N / 2];
    }
};
