// TSDR: the receiver's single DSP-state object, and the passband designer shared by all
// demodulators.
//
// One instance lives from the first show of the main window to the end of the program. The GUI
// thread writes the settings, the input processing thread reads them once or more per block (the
// mode and the passband settings once, see Demod.h) and owns everything below "DSP state". Values
// that cross threads are Relaxed<T> (single values, no lock); the only handshake for DSP settings
// is the per-mode redesign flag (TModeFlags).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "dsp/DspState.h"
#include "platform/Shared.h"
#include "trevix_ipp/Ipp.h"

// Mode numbers shared by the receiver state, the mode buttons, the spectrum window and the
// settings file. Mode 7 exists only in the spectrum window's passband tables (no demodulator).
enum TMode : int32_t { ModeAM = 1, ModeECSS = 2, ModeFM = 3, ModeLSB = 4, ModeUSB = 5, ModeCW = 6 };

// Truncation toward zero that stays defined for any double: saturates at the int32 range,
// NaN gives 0.
inline int32_t TruncToInt32(double x) {
    if (x != x) return 0;
    if (x <= -2147483648.0) return INT32_MIN;
    if (x >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(x);
}

constexpr bool IsDemodMode(int32_t mode) { return mode >= ModeAM && mode <= ModeCW; }

// The redesign flag of one mode. Whoever changes the mode's passband, the CW pitch or the FM
// de-emphasis writes the new values and then sets the flag (a release store); the input thread
// takes it (clears it and learns whether it was set, in one atomic exchange) before it reads
// those values. A change that lands while the input thread designs therefore sets the flag
// again and is designed at the next block, and the values read after taking a set flag are at
// least those written before that set.
class TRedesignFlag {
  public:
    TRedesignFlag() noexcept = default;
    TRedesignFlag(const TRedesignFlag& other) noexcept : value_(other.load()) {}
    TRedesignFlag& operator=(const TRedesignFlag& other) noexcept {
        store(other.load());
        return *this;
    }
    TRedesignFlag& operator=(bool set) noexcept {
        store(set);
        return *this;
    }
    operator bool() const noexcept { return load(); }  // NOLINT: implicit by design

    bool load() const noexcept { return value_.load(std::memory_order_acquire); }
    void store(bool set) noexcept { value_.store(set, std::memory_order_release); }
    // Clears the flag; true when it was set.
    bool Take() noexcept { return value_.exchange(false, std::memory_order_acq_rel); }

  private:
    std::atomic<bool> value_{false};
};

// One redesign flag per mode, indexed by the mode number (index 0 unused).
using TModeFlags = std::array<TRedesignFlag, 8>;

constexpr int DemodFftOrder = 11;
constexpr int DemodFftSize = 1 << DemodFftOrder;  // 2048 bins per demodulated block
constexpr int DemodBlock = 512;                   // audio samples per block
constexpr int PassbandTaps = DemodFftSize - 511;  // 1537: overlap-save keeps 512 clean outputs
constexpr int CarrierFilterTaps = 512;

class TSDR {
  public:
    TSDR();
    TSDR(const TSDR&) = delete;
    TSDR& operator=(const TSDR&) = delete;

    // Makes every FFT plan and filter a run's demodulators can use, in every mode, on the
    // calling thread: the thread that starts the run, before the input thread starts (the
    // block chain's constructor calls it). The five demodulators' FFT contexts are made anew
    // (they belong to the run); the designer's context, the sideband demodulators' real
    // transforms and the FM audio filter's plans are made once and kept for the program's
    // life. Afterwards no demodulator plans, designs a table filter or allocates: a redesign
    // computes taps into the arrays made here and transforms them with plans made here. False
    // when a plan cannot be made.
    bool Prepare();

    // Designs the passband filter of `mode` (the block's mode, as the block chain read it)
    // into spectrum (n complex bins, n = 2048 = 2^order): low-pass to `high` in AM and FM,
    // band-pass `low`..`high` otherwise; `high` and `low` are fractions of the 24000 Hz audio
    // rate and are limited first (see the .cpp). The taps are stored as h(1 - j) before the
    // forward FFT. Input thread only. False when the sizes are not 2048 / 11 or the FFT cannot
    // be planned (spectrum then untouched).
    bool DesignPassband(int32_t mode, tvipp::Cf32* spectrum, int n, double high, double low,
                        int order);
    // Tests only: runs at the start of every DesignPassband, on its thread, standing in for a
    // change that another thread writes while the input thread designs.
    std::function<void()> DesignPassbandHook;

    // --- fields, in the design's order -----------------------------------------------------
    std::array<Relaxed<bool>, 8> InitPending{};  // first-use flag per mode number
    Relaxed<bool> CWPeakOn{false};
    Relaxed<bool> DenoiserOn{false};
    Relaxed<bool> CarrierLocked{false};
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
    Relaxed<double> PeakA1{0.0};
    Relaxed<double> PeakA2{0.0};
    Relaxed<double> PeakGain{0.0};
    Relaxed<double> DecimRatio{8.0};
    Relaxed<double> PeakRadius{0.0};
    Relaxed<float> CWPitch{600.0f};  // Hz
    Relaxed<float> Skew{0.0f};
    Relaxed<float> Qmult{1.0f};
    Relaxed<float> PeakLevel{0.0f};     // dB + 160
    Relaxed<float> CarrierError{0.0f};  // Hz per block
    float PostPole = 0.0f;
    float PostGain = 0.0f;
    float PostLast = 0.0f;
    // Running phase of the baseband shift, radians. Carried in double precision so that hours
    // of blocks add no phase noise.
    double ShiftPhase = 0.0;
    Relaxed<float> SquelchThr{0.0f};
    Relaxed<float> DenoiserLevel{0.0f};
    Relaxed<float> AgcDecay{0.0f};
    std::array<float, DemodFftSize> BinPower{};
    Relaxed<float> NB1Factor{3.3f};
    Relaxed<float> NB2Factor{2.5f};
    Relaxed<double> TunedFreq{0.0};  // Hz
    Relaxed<int32_t> NBSelect{0};
    Relaxed<int32_t> AgcType{0};

    // Demodulator FFT contexts (one per demodulator; made anew for each run by Prepare).
    tvipp::FftPlan AMFft, USBFft, LSBFft, CWFft, FMFft;
    // FM audio band-pass: the 512 double taps, run by fast convolution on the float audio.
    tvipp::FastFirF32 FMAudioFilter;
    std::array<double, 512> FMAudioTaps{};
    // Passband filters in the frequency domain, 2048 bins each.
    tvipp::AlignedArray<tvipp::Cf32> AMFilter, USBFilter, LSBFilter, CWFilter, FMFilter;

    Relaxed<int32_t> Mode{ModeUSB};

    // Noise blanker states.
    int32_t NB1Write = 0;
    int32_t NB1Read = 2;
    int32_t NB1Count = 0;
    std::array<tvipp::Cf32, 32> NB1Delay{};
    tvipp::Cf32 NB2State{0.0f, 0.0f};
    float NB1Avg = 1.0f;
    float NB2Avg = 2.0f;

    // ECSS carrier filters: 512-tap Bartlett low-passes at 0.05 (1200 Hz) and 0.001 (24 Hz) of
    // the audio rate, unity gain at DC, each tap h stored as (h, h).
    std::array<tvipp::Cf32, CarrierFilterTaps> CarrierWideTaps{};
    std::array<tvipp::Cf32, CarrierFilterTaps> CarrierNarrowTaps{};
    tvipp::FirC32 CarrierWide, CarrierNarrow;

    // --- state of the audio DSP routines, kept for the program's life (dsp/DspState.h) ---
    TAmState AMState;
    TSidebandState USBState, LSBState, CWState;
    TFmState FMState;
    TCarrierTrackState Tracker;
    TDenoiseState Denoiser;
    TCWPeakStages PeakStages;
    TSMeter SMeter;
    TEcssWork EcssWork;
    TDemodWork DemodWork;

  private:
    tvipp::FftPlan designFft_;  // the designer's own context, made by Prepare (or its first call)
    tvipp::AlignedArray<tvipp::Cf32> designTaps_;
    std::array<double, PassbandTaps> realTaps_{};
};

// The first-use step every demodulator takes at the start of its block. On its first block of
// the run (InitPending[initMode]) it clears InitPending and sets `firstBlock`, so that the
// caller resets its own state. `redesign` is set on the first block and whenever
// `flagTaken`, the block's redesign flag as DemodulateBlock took it: the caller then designs
// its filter. The FFT context comes from Prepare; a caller that never prepared (a benchmark or a
// test driving the demodulators on one thread) has it made here. False only when the FFT cannot
// be created.
struct TDemodStart {
    bool firstBlock = false;
    bool redesign = false;
};
bool BeginDemodBlock(TSDR& sdr, int initMode, bool flagTaken, tvipp::FftPlan& fft,
                     TDemodStart& start);
