// The demodulators without the front end: blocks of 512 complex samples at 24000 samples/s go
// through the block chain's steps 12 to 14 (carrier tracker, overlap-save FFT of the last 2048
// samples, the demodulator of the mode, ECSS falling back to AM while unlocked).
#pragma once

#include <array>
#include <complex>
#include <vector>

#include "dsp/Agc.h"
#include "dsp/Demod.h"
#include "dsp/Sdr.h"
#include "tests/support/Passbands.h"

struct TDemodRig {
    TSDR sdr;
    TModeFlags flags;
    TDemodContext context{flags};
    tvipp::FftPlan fft;
    tvipp::AlignedArray<tvipp::Cf32> history{2048}, bins{2048};
    std::vector<float> audio = std::vector<float>(512);

    explicit TDemodRig(int32_t mode) {
        sdr.Mode = mode;
        sdr.PassLow = DefaultPassbands[mode].low;
        sdr.PassHigh = DefaultPassbands[mode].high;
        for (auto& f : sdr.InitPending) f = true;
        for (auto& f : flags) f = true;
        ApplyAgcSpeed(sdr, 3);
        context.Mode = mode;
        context.AgcThreshold = AgcThreshold(20.0);
        fft.Create(11, tvipp::FftPlan::Hint::Fast);
        EXPECT_TRUE(sdr.Prepare());  // as the block chain does before a run
    }

    // One block; false when the demodulator failed.
    bool Block(const tvipp::Cf32* x) {
        const int32_t mode = sdr.Mode;
        context.Mode = mode;
        if (mode == ModeAM || mode == ModeECSS) sdr.CarrierTracker.Process(mode, x);
        tvipp::Copy(history.data() + 512, history.data(), 1536);
        tvipp::Copy(x, history.data() + 1536, 512);
        fft.Forward(history.data(), bins.data());
        return DemodulateBlock(sdr, context, mode, bins.data(), audio.data());
    }
    // Complex noise of RMS magnitude `rms`, a new draw for every block index.
    static std::vector<tvipp::Cf32> Noise(double rms, long index) {
        std::vector<tvipp::Cf32> x(512);
        uint32_t state = 2654435761u * static_cast<uint32_t>(index + 1);
        const auto uniform = [&state] {
            state = state * 1664525u + 1013904223u;
            return (static_cast<double>(state) + 0.5) / 4294967296.0 - 0.5;
        };
        for (auto& v : x)
            v = tvipp::Cf32(static_cast<float>(rms * 2.449 * uniform()),
                            static_cast<float>(rms * 2.449 * uniform()));
        return x;
    }
    // A tone exp(j 2 pi hz n / 24000) of the given amplitude, block `index` of a continuous one.
    static std::vector<tvipp::Cf32> Tone(double hz, double amplitude, long index) {
        std::vector<tvipp::Cf32> x(512);
        for (int n = 0; n < 512; ++n) {
            const double t = 2.0 * M_PI * hz * static_cast<double>(index * 512 + n) / 24000.0;
            x[n] = tvipp::Cf32(static_cast<float>(amplitude * std::cos(t)),
                               static_cast<float>(amplitude * std::sin(t)));
        }
        return x;
    }
};
