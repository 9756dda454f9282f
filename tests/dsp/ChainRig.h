// The receiver chain as Start builds it, fed from the shared test signals: input blocks of 512
// samples at 192000 samples/s in, ProcessBlock's 24000 samples/s audio out. The resampling ratio
// is held at nominal (RateLock) so that audio frequencies come out exact.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "display/SWF.h"
#include "dsp/Agc.h"
#include "engine/ProcessIn.h"
#include "tools/iqsignals/IqSignals.h"

struct TChainRig {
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
    std::vector<std::complex<float>> block = std::vector<std::complex<float>>(512);
    long audioBlocks = 0;

    // mode with its default passband (the spectrum window's defaults), AGC slow, tuned
    // `offsetHz` above the dongle's centre.
    TChainRig(int32_t mode, double offsetHz, const TFCD* fcd = nullptr) {
        struct Band {
            int32_t low, high;
        };
        static const Band bands[7] = {{0, 0},      {130, 6000}, {130, 6000}, {180, 6000},
                                      {220, 2800}, {220, 2800}, {130, 250}};
        decimator.AttachRun(&resampler, &ring);
        sdr.Mode = mode;
        sdr.PassLow = bands[mode].low;
        sdr.PassHigh = bands[mode].high;
        sdr.TunedFreq = Dongle + offsetHz;
        sdr.OutFill = 7;
        main.RateLock = true;
        main.VolumeLevel = 30.0f;
        sw.AutoDC = true;
        sw.RestartChain = true;
        for (auto& f : sdr.InitPending) f = true;
        ApplyAgcSpeed(sdr, 3);
        chain = std::make_unique<TProcessIn>(TChainLinks{.SDR = sdr,
                                                         .SW = sw,
                                                         .Main = main,
                                                         .PLLfreq = pll,
                                                         .Decimator = decimator,
                                                         .FCD = fcd});
    }

    // Runs `seconds` of the signal through the chain; audio at 24-bit scale, in units of full
    // scale, appended to `audio`. onBlock(rig) after each audio block, if given.
    template <class F>
    void Run(iqsignals::TIqGenerator& generator, double seconds, std::vector<double>& audio,
             F onBlock) {
        const long blocks = static_cast<long>(seconds * 192000.0 / 512.0);
        for (long b = 0; b < blocks; ++b) {
            generator.Generate(block.data(), 512);
            iqsignals::ToIqBlocks(block.data(), 512, i.data(), q.data());
            if (chain->ProcessBlock(i.data(), q.data(), left.data(), right.data())) {
                ++audioBlocks;
                for (int n = 0; n < 512; ++n) audio.push_back(left[n] / 8388607.0);
                onBlock(*this);
            }
        }
    }
    void Run(iqsignals::TIqGenerator& generator, double seconds, std::vector<double>& audio) {
        Run(generator, seconds, audio, [](TChainRig&) {});
    }
};
