// The block chain as Start builds it, driven block by block on the test's thread: a carrier
// 5 kHz above the tuned frequency (and a weaker one 1.2 kHz above it) at 192000 samples/s in,
// ProcessBlock's audio out. The ratio is held at nominal, so two rigs fed alike give the same
// audio bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "display/SWF.h"
#include "dsp/Agc.h"
#include "engine/ProcessIn.h"

struct TBlockRig {
    static constexpr int32_t Dongle = 145000000;
    TSDR sdr;
    TSWState sw{sdr};
    TMainShared main;
    Relaxed<int32_t> pll{Dongle};
    TDecimator decimator{sdr, sw.RestartChain, main.RateLock};
    TDnSample resampler;
    TCRing ring{TDecimator::RingCapacity};
    std::unique_ptr<TProcessIn> chain;
    std::vector<int32_t> i = std::vector<int32_t>(512), q = std::vector<int32_t>(512);
    std::vector<int32_t> left = std::vector<int32_t>(512), right = std::vector<int32_t>(512);
    long block = 0;

    // mode with the spectrum window's default passband for it.
    explicit TBlockRig(int32_t mode) {
        decimator.AttachRun(&resampler, &ring);
        SetMode(mode);
        sdr.TunedFreq = Dongle + 20000.0;
        sdr.OutFill = 7;
        main.RateLock = true;
        main.VolumeLevel = 30.0f;
        sw.AutoDC = true;
        sw.RestartChain = true;
        for (auto& f : sdr.InitPending) f = true;
        ApplyAgcSpeed(sdr, 3);
        chain = std::make_unique<TProcessIn>(TChainLinks{
            .SDR = sdr, .SW = sw, .Main = main, .PLLfreq = pll, .Decimator = decimator});
    }
    // A mode click: the mode, its default passband and its redesign flag.
    void SetMode(int32_t mode) {
        struct Band {
            int32_t low, high;
        };
        static const Band bands[7] = {{0, 0},      {130, 6000}, {130, 6000}, {180, 6000},
                                      {220, 2800}, {220, 2800}, {130, 250}};
        sdr.Mode = mode;
        sdr.PassLow = bands[mode].low;
        sdr.PassHigh = bands[mode].high;
        sw.PassbandChanged[mode] = true;
    }
    // Runs input blocks until one produced audio (in left); at most 64.
    bool NextAudio() {
        for (int k = 0; k < 64; ++k, ++block) {
            for (int n = 0; n < 512; ++n) {
                const double t = static_cast<double>(block * 512 + n) / 192000.0;
                const double a = 2.0 * M_PI * 25000.0 * t, b = 2.0 * M_PI * 21200.0 * t;
                i[n] =
                    static_cast<int32_t>(std::lround(6000.0 * std::cos(a) + 900.0 * std::cos(b))) *
                    256;
                q[n] =
                    static_cast<int32_t>(std::lround(6000.0 * std::sin(a) + 900.0 * std::sin(b))) *
                    256;
            }
            if (chain->ProcessBlock(i.data(), q.data(), left.data(), right.data())) {
                ++block;
                return true;
            }
        }
        return false;
    }
};
