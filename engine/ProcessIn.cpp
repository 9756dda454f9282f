#include "engine/ProcessIn.h"

#include <cmath>
#include <cstdlib>

#include "display/SWF.h"
#include "dsp/Blankers.h"
#include "dsp/Demod.h"
#include "engine/OutputStage.h"
#include "platform/Messages.h"

using tvipp::Cf32;

TProcessIn::TProcessIn(const TChainLinks& links)
    : MP3Branch(links.SW.MP3RecState, links.MP3Writer, links.SW.AudioRate),
      links_(links),
      sdr_(links.SDR),
      sw_(links.SW),
      main_(links.Main) {
    DemodHistory.Allocate(DemodFftSize);
    DemodSpectrum.Allocate(DemodFftSize);
    spectrumCopy_.Allocate(DemodFftSize);
    // The run's demodulation FFT is made here rather than at each chain restart: a playback
    // pause or end restarts the chain on the input thread, which must not plan.
    // It only runs forward, out of place, on aligned arrays.
    const int order = static_cast<int>(std::log(2048.0) / std::log(2.0) + 0.0001);
    if (!demodFft_.Create(order, tvipp::FftPlan::Hint::Accurate,
                          tvipp::FftPlan::UseForward | tvipp::FftPlan::UseOutOfPlace) ||
        !sdr_.Prepare(links.PrepareModes)) {
        failed_ = true;
        FatalError("Errors while allocating FFT structure in ProcessIn");
        return;
    }
    // The decimator reports its own failure.
    if (!links.Decimator.Prepare()) failed_ = true;
}

void TProcessIn::Restart() {
    dcState_ = Cf32(0.0f, 0.0f);
    sdr_.CarrierError = 0.0f;
    sdr_.ShiftPhase = 0.0;
    tvipp::Zero(DemodHistory.data(), DemodFftSize);
}

bool TProcessIn::ProcessBlock(const int32_t* iBlock, const int32_t* qBlock, int32_t* left,
                              int32_t* right) {
    // The block's mode, read once: a mode click during the block takes effect at the next one,
    // never halfway (the shift, the demodulator, the CW peak filter and FM's gain all follow it).
    const int32_t mode = sdr_.Mode;
    if (!DecimateBlock(iBlock, qBlock, mode)) return false;

    if (mode == ModeAM || mode == ModeECSS) {
        sdr_.CarrierTracker.Process(mode, decimated_.data());
    } else {
        sdr_.CarrierError = 0.0f;
    }

    // Overlap-save: the demodulators see the four latest blocks, the newest in the last quarter.
    tvipp::Copy(DemodHistory.data() + BlockSize, DemodHistory.data(), DemodFftSize - BlockSize);
    tvipp::Copy(decimated_.data(), DemodHistory.data() + DemodFftSize - BlockSize, BlockSize);
    if (!demodFft_.Forward(DemodHistory.data(), DemodSpectrum.data())) {
        failed_ = true;
        FatalError("Errors while doing the direct complex FFT in ProcessIn");
        return false;
    }

    if (!Demodulate(mode, audio_.data())) return false;

    if (sdr_.CWPeakOn && mode == ModeCW) sdr_.CWPeak.Process(audio_.data(), BlockSize);

    const float gain = OutputGain(main_.VolumeLevel, mode == ModeFM, sw_.Muted);
    RunOutputStage(audio_.data(), BlockSize, gain, left, right);
    MP3Branch.Run(left, BlockSize);
    return true;
}

bool TProcessIn::DecimateBlock(const int32_t* iBlock, const int32_t* qBlock, int32_t mode) {
    if (sw_.RestartChain) Restart();
    if (failed_) return false;

    if (sw_.IQRecState == 2 && !sw_.IQWriteFailed && links_.IQWriter != nullptr) {
        if (!links_.IQWriter->WriteIQ(iBlock, qBlock, BlockSize)) sw_.IQWriteFailed = true;
    }

    // 24-bit scale to full scale 1.0, I as the real part; then the first-order DC blocker on I
    // and on Q (zero at 0 Hz, pole at 0.998: about 500 samples), in the same pass.
    if (sw_.AutoDC) {
        tvipp::ConvertDcBlock(iBlock, qBlock, InputScale, DCPole, dcState_, combined_.data(),
                              BlockSize);
    } else {
        tvipp::ConvertToComplex(iBlock, qBlock, InputScale, combined_.data(), BlockSize);
    }

    const float skew = sdr_.Skew, qmult = sdr_.Qmult;
    if (skew != 0.0f) {
        for (Cf32& v : combined_) v = Cf32(v.real() + skew * v.imag(), v.imag());
    }
    if (qmult != 1.0f) {
        for (Cf32& v : combined_) v = Cf32(v.real(), v.imag() * qmult);
    }

    const Cf32* conditioned = combined_.data();
    if (main_.NBlankerOn) {
        if (sdr_.NBSelect != 0) {
            sdr_.BlankNoise2.Process(combined_.data(), blanked_.data(), BlockSize, sdr_.NB2Factor);
        } else {
            sdr_.BlankNoise1.Process(combined_.data(), blanked_.data(), BlockSize, sdr_.NB1Factor);
        }
        conditioned = blanked_.data();
    }

    if (FeedsDisplay) {
        std::lock_guard<TCriticalSection> lock(sw_.SampleWindowLock);
        sw_.SampleWindow.Append(conditioned, BlockSize);
    }

    // Shifted straight into the decimator's input where it collects them.
    tvipp::Cf32* slot = links_.Decimator.InputSlot();
    tvipp::Cf32* shifted = slot != nullptr ? slot : shifted_.data();
    ShiftToBaseband(conditioned, shifted, mode);

    const bool produced = links_.Decimator.Decimate(shifted, decimated_.data());
    sw_.RestartChain = false;
    return produced;
}

bool TProcessIn::Demodulate(int32_t m, float* audio) {
    TDemodContext context{sw_.PassbandChanged};
    context.Mode = m;
    context.AgcThreshold = main_.AgcThreshold;
    context.SquelchOn = main_.SquelchOn;
    context.EcssSideband = main_.EcssSideband;
    if (links_.FCD != nullptr) {
        context.SMeterCorrectionDb = FrontEndCorrectionDb(
            TFrontEndGains{links_.FCD->LNAGain, links_.FCD->MixerGain, links_.FCD->IFGain});
    }
    if (m < ModeAM || m > ModeCW) return false;
    const bool ok = DemodulateBlock(sdr_, context, m, DemodSpectrum.data(), audio);
    if (!ok) {
        failed_ = true;
        FatalError("Errors while allocating FFT structure in ProcessIn");
    }
    return ok;
}

void TProcessIn::ShiftToBaseband(const Cf32* conditioned, Cf32* shifted, int32_t mode) {
    if (main_.ZapPending) {
        if (mode == ModeCW) {
            sdr_.TunedFreq =
                sw_.ViewLeftFreq + sdr_.PeakPixel * static_cast<double>(sw_.HzPerPixel);
            sdr_.PeakLevel = 0.0f;
        }
        main_.ZapPending = false;
    }

    // After a retune sets EcssHold to 300 the ECSS correction pauses for 300 blocks (0.8 s).
    if (main_.EcssHold.fetch_sub(1, std::memory_order_relaxed) == 0) {
        if (mode == ModeECSS) sdr_.TunedFreq = sdr_.TunedFreq + sdr_.CarrierError;
        int32_t expected = -1;
        main_.EcssHold.compare_exchange_strong(expected, 0, std::memory_order_relaxed);
    }

    const double tuned = sdr_.TunedFreq;
    const double hzPerPixel = sw_.HzPerPixel;
    if (hzPerPixel > 0.0)
        sw_.TunedPixel = TruncToInt32((tuned - sw_.ViewLeftFreq) / hzPerPixel + 0.5);

    const float offset = static_cast<float>(tuned - links_.PLLfreq);
    sw_.ShiftOffset = offset;
    if (TruncToInt32(offset + 0.5) != TruncToInt32(sw_.LastShiftOffset + 0.5)) {
        sw_.LastShiftOffset = offset;
        main_.FreqDisplayDirty = true;
        sw_.UpdatePassbandDisplay();
    }

    double f = offset;
    if (mode == ModeCW) f -= sdr_.CWPitch;
    // The tone turns at -f: |f| / rate, expressed in 0 .. 1 as 1 - r for positive f.
    double r = std::abs(f) / sw_.InputRate;
    if (f > 0.0) r = 1.0 - r;
    tone_.Mix(conditioned, shifted, BlockSize, 1.0, r, sdr_.ShiftPhase);
}
