// Runs the receiver chain headless on a generated signal and prints what came out: the signal
// the dongle would deliver (three carriers around the tuned frequency, one far outside the
// passband of the decimator, and noise), 10 seconds of it through ProcessBlock, then the
// strongest components of the decimated 24000 samples/s signal against what went in.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/ProcessIn.h"

namespace {
using tvipp::Cf32;

struct Carrier {
    double offsetHz;  // from the tuned frequency
    double level16;   // amplitude in 16-bit units
};
}  // namespace

int main() {
    TSDR sdr;
    TSWState sw(sdr);
    TMainShared main;
    Relaxed<int32_t> pll(145000000);
    TDecimator decimator(sdr, sw.RestartChain, main.RateLock);
    TDnSample resampler;
    TCRing ring(TDecimator::RingCapacity);
    decimator.AttachRun(&resampler, &ring);
    TProcessIn chain(TChainLinks{sdr, sw, main, pll, decimator, nullptr});

    const double tunedOffset = 25000.0;
    sdr.TunedFreq = pll + tunedOffset;
    sdr.OutFill = 7;
    sw.AutoDC = true;
    sw.RestartChain = true;
    for (auto& f : sdr.InitPending) f = true;

    const Carrier carriers[] = {{1000.0, 8000.0}, {-2500.0, 2000.0}, {6000.0, 500.0}, {40000.0, 8000.0}};
    std::printf("Trevix+ chain demo: dongle at %d Hz, tuned to %.0f Hz (offset %+.0f Hz)\n",
                static_cast<int>(pll), static_cast<double>(sdr.TunedFreq), tunedOffset);
    std::printf("input: 192000 samples/s I/Q, 10 s; carriers from the tuned frequency:\n");
    for (const Carrier& c : carriers) {
        std::printf("  %+8.0f Hz  %6.1f dBFS\n", c.offsetHz, 20 * std::log10(c.level16 / 32768.0));
    }

    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 20.0);
    std::vector<int32_t> i(512), q(512), left(512), right(512);
    std::vector<Cf32> decimated;
    long n = 0;
    int produced = 0;
    const long blocks = 10L * 192000 / 512;
    double elapsed = 0.0;  // in the chain only, not in making the signal
    for (long b = 0; b < blocks; ++b) {
        for (int k = 0; k < 512; ++k, ++n) {
            double re = noise(rng) + 300.0, im = noise(rng) - 200.0;  // with a DC offset to remove
            for (const Carrier& c : carriers) {
                const double ph = 2 * M_PI * (tunedOffset + c.offsetHz) * n / 192000.0;
                re += c.level16 * std::cos(ph);
                im += c.level16 * std::sin(ph);
            }
            i[k] = static_cast<int32_t>(std::lround(re)) * 256;
            q[k] = static_cast<int32_t>(std::lround(im)) * 256;
        }
        const auto t0 = std::chrono::steady_clock::now();
        const bool gotAudio = chain.ProcessBlock(i.data(), q.data(), left.data(), right.data());
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (gotAudio) {
            ++produced;
            if (produced > 8 && decimated.size() < 16384) {
                const Cf32* d = chain.DemodHistory.data() + 1536;
                decimated.insert(decimated.end(), d, d + 512);
            }
        }
    }
    std::printf("processed %ld blocks in %.2f s (%.0f x real time), %d audio blocks out at 24000 "
                "samples/s, resampling ratio %.4f\n",
                blocks, elapsed, 10.0 / elapsed, produced, decimator.CurrentRatio());

    // Spectrum of the decimated signal: 16384-point DFT by the library's FFT in two halves.
    tvipp::FftPlan fft;
    fft.Create(14);
    std::vector<Cf32> spectrum(16384);
    std::vector<Cf32> windowed(16384);
    for (size_t k = 0; k < windowed.size(); ++k) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / windowed.size());  // Hann
        windowed[k] = decimated[k] * static_cast<float>(w);
    }
    fft.Forward(windowed.data(), spectrum.data());
    std::vector<std::pair<double, double>> peaks;  // (dB, Hz)
    for (int k = 0; k < 16384; ++k) {
        const double m = std::abs(spectrum[k]);
        const double l = std::abs(spectrum[(k + 16383) % 16384]), r = std::abs(spectrum[(k + 1) % 16384]);
        if (m > l && m >= r) {
            // Hann: coherent gain 0.5; x 2 is the filters' (1 + j)^2; full scale 1.0.
            const double db = 20 * std::log10(m / (16384 * 0.5) / 2.0 + 1e-20);
            const double hz = (k < 8192 ? k : k - 16384) * 24000.0 / 16384;
            peaks.push_back({db, hz});
        }
    }
    std::sort(peaks.rbegin(), peaks.rend());
    std::printf("decimated signal, strongest components (filter gains removed):\n");
    for (size_t p = 0; p < 4 && p < peaks.size(); ++p) {
        std::printf("  %+8.1f Hz  %6.1f dBFS\n", peaks[p].second, peaks[p].first);
    }
    std::printf("(the carrier at +40000 Hz lies outside the 24000 samples/s band and is removed; "
                "the DC offset of the input is removed)\n");
    return produced > 0 ? 0 : 1;
}
