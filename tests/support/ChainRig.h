// The receiver chain of a start, driven block by block on the test's thread: a TReceiver with
// its own state, prepared as Start prepares a run (TReceiver::PrepareOffline), fed input blocks
// of 512 samples at 192000 samples/s at 24-bit scale, ProcessBlock's 24000 samples/s audio out
// in left and right. The one chain rig of the tests.
//
// Two set-ups: the receiver state as a new TSDR leaves it, tuned to the dongle's centre (for
// tests of the chain's steps), or a mode with the spectrum window's default passband, AGC slow,
// volume 30, DC removal on and the resampling ratio held at nominal (RateLock), tuned offsetHz
// above the centre, so that audio frequencies come out exact and two rigs fed alike give the
// same audio bit for bit (signal tests).
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/Agc.h"
#include "engine/Receiver.h"
#include "tests/support/Passbands.h"
#include "tools/iqsignals/IqSignals.h"

struct TChainRig {
    static constexpr int32_t Dongle = 145000000;

    TReceiver receiver;
    TSDR& sdr = receiver.SDR;
    TSWState& sw = receiver.SW;
    TMainShared& main = receiver.Main;
    Relaxed<int32_t>& pll = receiver.PLLfreq;
    TDecimator& decimator = receiver.Decimator;
    std::vector<int32_t> i = std::vector<int32_t>(512), q = std::vector<int32_t>(512);
    std::vector<int32_t> left = std::vector<int32_t>(512), right = std::vector<int32_t>(512);
    long audioBlocks = 0;  // blocks Run produced

    // The defaults, tuned to the dongle's centre; the run's recorders from `links`.
    explicit TChainRig(const TRunLinks& links = {}) : receiver(TReceiverLinks{}, links) {
        pll = Dongle;
        sdr.TunedFreq = Dongle;
        receiver.PrepareOffline();
    }

    // mode with its default passband, tuned offsetHz above the dongle's centre (see the top);
    // the default puts NextAudio's carriers 5 kHz and 1.2 kHz above the tuned frequency.
    explicit TChainRig(int32_t mode, double offsetHz = 20000.0, const TFCD* fcd = nullptr)
        : receiver(TReceiverLinks{}, TRunLinks{.FCD = fcd}) {
        pll = Dongle;
        SetMode(mode);
        sdr.TunedFreq = Dongle + offsetHz;
        sdr.OutFill = 7;
        main.RateLock = true;
        main.VolumeLevel = 30.0f;
        sw.AutoDC = true;
        ApplyAgcSpeed(sdr, 3);
        receiver.PrepareOffline();
    }

    TProcessIn& Chain() { return *receiver.ProcessIn(); }

    // A mode click: the mode, the spectrum window's default passband for it and its redesign
    // flag.
    void SetMode(int32_t mode) {
        sdr.Mode = mode;
        sdr.PassLow = DefaultPassbands[mode].low;
        sdr.PassHigh = DefaultPassbands[mode].high;
        sw.PassbandChanged[mode] = true;
    }

    // One block of I and Q through the chain; true when it produced audio (in left, right).
    bool Process(const std::vector<int32_t>& iBlock, const std::vector<int32_t>& qBlock) {
        return receiver.ProcessBlock(iBlock.data(), qBlock.data(), left.data(), right.data());
    }

    // Runs `seconds` of the signal through the chain; audio at 24-bit scale, in units of full
    // scale, appended to `audio`. onBlock(rig) after each audio block, if given.
    template <class F>
    void Run(iqsignals::TIqGenerator& generator, double seconds, std::vector<double>& audio,
             F onBlock) {
        const long blocks = static_cast<long>(seconds * 192000.0 / 512.0);
        for (long b = 0; b < blocks; ++b) {
            generator.Generate(signal_.data(), 512);
            iqsignals::ToIqBlocks(signal_.data(), 512, i.data(), q.data());
            if (Process(i, q)) {
                ++audioBlocks;
                for (int n = 0; n < 512; ++n) audio.push_back(left[n] / 8388607.0);
                onBlock(*this);
            }
        }
    }
    void Run(iqsignals::TIqGenerator& generator, double seconds, std::vector<double>& audio) {
        Run(generator, seconds, audio, [](TChainRig&) {});
    }

    // Runs input blocks until one produced audio (in left); at most 64. The input: a carrier
    // 25 kHz above the dongle's centre and a weaker one 21.2 kHz above it, 16-bit samples at
    // 6000 and 900, continuing from block to block. Allocates nothing.
    bool NextAudio() {
        for (int k = 0; k < 64; ++k, ++nextBlock_) {
            for (int n = 0; n < 512; ++n) {
                const double t = static_cast<double>(nextBlock_ * 512 + n) / 192000.0;
                const double a = 2.0 * M_PI * 25000.0 * t, b = 2.0 * M_PI * 21200.0 * t;
                i[n] =
                    static_cast<int32_t>(std::lround(6000.0 * std::cos(a) + 900.0 * std::cos(b))) *
                    256;
                q[n] =
                    static_cast<int32_t>(std::lround(6000.0 * std::sin(a) + 900.0 * std::sin(b))) *
                    256;
            }
            if (Process(i, q)) {
                ++nextBlock_;
                return true;
            }
        }
        return false;
    }

  private:
    std::vector<std::complex<float>> signal_ = std::vector<std::complex<float>>(512);
    long nextBlock_ = 0;
};
