// TSDR: the receiver's single DSP-state object. It holds the settings the windows write and the
// DSP stages of Demod.h and Blankers.h, with the passband designer that all demodulators share.
//
// One instance lives from the first show of the main window to the end of the program. The GUI
// thread writes the settings, the input processing thread reads them once per block (see
// Demod.h) and owns the stages. Values that cross threads are Relaxed<T> (single values, no
// lock); the only handshake for DSP settings is the per-mode redesign flag (TModeFlags).
//
// Where the record's fields live: the settings and the values other threads share are plain
// members, in the record's order. The per-routine state, FFT contexts, filter spectra and work
// arrays are members of the stage that uses them, and every field of the record that moved
// into a stage stays reachable under its name as a reference member:
//   AMFft, AMFilter                        -> DemodAM.Fft, DemodAM.Filter
//   USBFft, USBFilter / LSBFft, LSBFilter  -> DemodUSB / DemodLSB .Fft, .Filter (ECSS's sidebands)
//   CWFft, CWFilter                        -> DemodCW.Fft, DemodCW.Filter
//   FMFft, FMFilter, FMAudioFilter, FMAudioTaps -> DemodFM.Fft, .Filter, .AudioFilter, .AudioTaps
//   PostPole, PostGain, PostLast           -> PostLowpass.Pole, .Gain, .Last
//   PeakA1, PeakA2, PeakGain               -> CWPeak.A1, .A2, .Gain
//   BinPower                               -> Denoiser.BinPower
//   NB1Write, NB1Read, NB1Count, NB1Delay, NB1Avg -> BlankNoise1.Write, .Read, .Count, .Delay,
//                                             .Average
//   NB2State, NB2Avg                       -> BlankNoise2.State, .Average
//   CarrierWideTaps, CarrierNarrowTaps, CarrierWide, CarrierNarrow -> CarrierTracker.WideTaps,
//                                             .NarrowTaps, .WideDirect, .NarrowDirect
// CarrierError and CarrierLocked stay members (the block chain and DemodulateBlock read them);
// the tracker writes them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "dsp/Blankers.h"
#include "dsp/Demod.h"
#include "dsp/DspState.h"
#include "platform/Shared.h"
#include "trevix_ipp/Ipp.h"

class TSDR {
  public:
    TSDR();
    TSDR(const TSDR&) = delete;
    TSDR& operator=(const TSDR&) = delete;

    // Makes every FFT plan and filter a run's demodulators can use, in every mode, on the
    // calling thread: the thread that starts the run, before the input thread starts (the
    // block chain's constructor calls it). The five demodulators' FFT contexts are made anew
    // (they belong to the run); the designer's context, the sideband demodulators' real
    // transforms, the carrier tracker's filters and the FM audio filter's plans are made once
    // and kept for the program's life. Afterwards no demodulator plans, designs a table filter
    // or allocates: a redesign computes taps into the arrays made here and transforms them with
    // plans made here. False when a plan cannot be made.
    // With onlyMode (one of the six modes) only what a run in that mode alone uses is made
    // (ECSS: the AM, USB and LSB demodulators and the tracker; AM: its demodulator and the
    // tracker), for a caller that runs the chain in one mode on its own thread (a tool): a
    // block in another mode makes its demodulator's plan on its first block, on that thread.
    static constexpr int32_t AllModes = 0;
    bool Prepare(int32_t onlyMode = AllModes);

    // Designs the passband filter of `mode` (the block's mode, as the block chain read it)
    // into spectrum (n complex bins, n = 2048 = 2^order): low-pass to `high` in AM and FM,
    // band-pass `low`..`high` otherwise; `high` and `low` are fractions of the 24000 Hz audio
    // rate and are limited first (see the .cpp). The taps are stored as h(1 - j) before the
    // forward FFT. Input thread only. False when the sizes are not 2048 / 11 or the FFT cannot
    // be planned (spectrum then untouched).
    bool DesignPassband(int32_t mode, tvipp::Cf32* spectrum, int n, double high, double low,
                        int order) {
        return Designer.Design(mode, spectrum, n, high, low, order);
    }

    // --- the DSP stages (declared first: the field references below name their members) ----
    TPassbandDesigner Designer;
    TSMeter SMeter;
    TDenoiser Denoiser;
    TPostLowpass PostLowpass;
    TCwPeak CWPeak{DemodRateHz};
    TDemodWork DemodWork;
    TNoiseBlanker1 BlankNoise1;
    TNoiseBlanker2 BlankNoise2;
    std::array<Relaxed<bool>, 8> InitPending{};  // first-use flag per mode number
    Relaxed<bool> CarrierLocked{false};
    Relaxed<float> CarrierError{0.0f};  // Hz per block
    TCarrierTracker CarrierTracker{DemodRateHz, 1200.0, 24.0, CarrierError, CarrierLocked};
    TSidebandDemod DemodUSB{TSideband::Upper, InitPending[ModeUSB], shared_()};
    TSidebandDemod DemodLSB{TSideband::Lower, InitPending[ModeLSB], shared_()};
    TSidebandDemod DemodCW{TSideband::CW, InitPending[ModeCW], shared_()};
    TAmDemod DemodAM{InitPending[ModeAM], shared_()};
    TEcssDemod DemodECSS{DemodUSB, DemodLSB, PostLowpass};
    TFmDemod DemodFM{InitPending[ModeFM], shared_()};

    // Tests only: runs at the start of every DesignPassband, on its thread, standing in for a
    // change that another thread writes while the input thread designs.
    std::function<void()>& DesignPassbandHook = Designer.Hook;

    // --- fields, in the design's order -----------------------------------------------------
    // InitPending and CarrierLocked: above, with the stages.
    Relaxed<bool> CWPeakOn{false};
    Relaxed<bool> DenoiserOn{false};
    Relaxed<bool> DeEmphasisOn{true};
    Relaxed<int32_t> InDevice{0};
    Relaxed<int32_t> OutDevice{-1};
    // Sound-queue counters: InPending is raised by the input callback (or the file pacing) and
    // lowered by the input thread, OutQueued raised by the input thread and lowered by the output
    // callback; two writers each, hence real atomic read-modify-writes.
    std::atomic<int32_t> InPending{0};
    std::atomic<int32_t> OutQueued{0};
    Relaxed<int32_t> OutFill{0};
    Relaxed<int32_t> PassLow{0};   // Hz from the carrier
    Relaxed<int32_t> PassHigh{0};  // Hz from the carrier
    Relaxed<int32_t> PeakPixel{0};
    Relaxed<int32_t> AgcHold{0};  // blocks
    std::array<int32_t, 16> ZoomLO{};
    std::string OutCardName;
    std::string InCardName;
    int32_t CalDisplayed = 0;
    int32_t CalActual = 0;
    Relaxed<double>& PeakA1 = CWPeak.A1;
    Relaxed<double>& PeakA2 = CWPeak.A2;
    Relaxed<double>& PeakGain = CWPeak.Gain;
    Relaxed<double> DecimRatio{8.0};
    Relaxed<double> PeakRadius{0.0};
    Relaxed<float> CWPitch{600.0f};  // Hz
    Relaxed<float> Skew{0.0f};
    Relaxed<float> Qmult{1.0f};
    Relaxed<float> PeakLevel{0.0f};  // dB + 160
    // CarrierError: above, with the stages.
    float& PostPole = PostLowpass.Pole;
    float& PostGain = PostLowpass.Gain;
    float& PostLast = PostLowpass.Last;
    // Running phase of the baseband shift, radians. Carried in double precision so that hours
    // of blocks add no phase noise.
    double ShiftPhase = 0.0;
    Relaxed<float> SquelchThr{0.0f};
    Relaxed<float> DenoiserLevel{0.0f};
    Relaxed<float> AgcDecay{0.0f};
    std::array<float, DemodFftSize>& BinPower = Denoiser.BinPower;
    Relaxed<float> NB1Factor{3.3f};
    Relaxed<float> NB2Factor{2.5f};
    Relaxed<double> TunedFreq{0.0};  // Hz
    Relaxed<int32_t> NBSelect{0};
    Relaxed<int32_t> AgcType{0};

    // Demodulator FFT contexts (one per demodulator; made anew for each run by Prepare).
    tvipp::FftPlan& AMFft = DemodAM.Fft;
    tvipp::FftPlan& USBFft = DemodUSB.Fft;
    tvipp::FftPlan& LSBFft = DemodLSB.Fft;
    tvipp::FftPlan& CWFft = DemodCW.Fft;
    tvipp::FftPlan& FMFft = DemodFM.Fft;
    // FM audio band-pass: the 512 double taps, run by fast convolution on the float audio.
    tvipp::FastFirF32& FMAudioFilter = DemodFM.AudioFilter;
    std::array<double, 512>& FMAudioTaps = DemodFM.AudioTaps;
    // Passband filters in the frequency domain, 2048 bins each.
    tvipp::AlignedArray<tvipp::Cf32>& AMFilter = DemodAM.Filter;
    tvipp::AlignedArray<tvipp::Cf32>& USBFilter = DemodUSB.Filter;
    tvipp::AlignedArray<tvipp::Cf32>& LSBFilter = DemodLSB.Filter;
    tvipp::AlignedArray<tvipp::Cf32>& CWFilter = DemodCW.Filter;
    tvipp::AlignedArray<tvipp::Cf32>& FMFilter = DemodFM.Filter;

    Relaxed<int32_t> Mode{ModeUSB};

    // Noise blanker states.
    int32_t& NB1Write = BlankNoise1.Write;
    int32_t& NB1Read = BlankNoise1.Read;
    int32_t& NB1Count = BlankNoise1.Count;
    std::array<tvipp::Cf32, 32>& NB1Delay = BlankNoise1.Delay;
    tvipp::Cf32& NB2State = BlankNoise2.State;
    float& NB1Avg = BlankNoise1.Average;
    float& NB2Avg = BlankNoise2.Average;

    // ECSS carrier filters: 512-tap Bartlett low-passes at 0.05 (1200 Hz) and 0.001 (24 Hz) of
    // the audio rate, unity gain at DC, each tap h stored as (h, h).
    std::array<tvipp::Cf32, CarrierFilterTaps>& CarrierWideTaps = CarrierTracker.WideTaps;
    std::array<tvipp::Cf32, CarrierFilterTaps>& CarrierNarrowTaps = CarrierTracker.NarrowTaps;
    tvipp::FirC32& CarrierWide = CarrierTracker.WideDirect;
    tvipp::FirC32& CarrierNarrow = CarrierTracker.NarrowDirect;

  private:
    TDemodShared shared_() {
        return TDemodShared{Designer, SMeter, Denoiser, PostLowpass, CWPeak, DemodWork};
    }
};
