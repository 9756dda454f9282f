// TSDR: the receiver's single DSP-state object, and the passband designer shared by all
// demodulators.
//
// One instance lives from the first show of the main window to the end of the program. The GUI
// thread writes the settings, the input processing thread reads them once or more per block and
// owns everything below "DSP state". Values that cross threads are Relaxed<T> (single values, no
// lock); the only handshake for DSP settings is the per-mode redesign flag (TModeFlags).
#pragma once

#include <array>
#include <cstdint>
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

// One boolean per mode, indexed by the mode number (index 0 unused).
using TModeFlags = std::array<Relaxed<bool>, 8>;

constexpr int DemodFftOrder = 11;
constexpr int DemodFftSize = 1 << DemodFftOrder;      // 2048 bins per demodulated block
constexpr int DemodBlock = 512;                       // audio samples per block
constexpr int PassbandTaps = DemodFftSize - 511;      // 1537: overlap-save keeps 512 clean outputs
constexpr int CarrierFilterTaps = 512;

class TSDR {
public:
    TSDR();
    TSDR(const TSDR&) = delete;
    TSDR& operator=(const TSDR&) = delete;

    // Designs the passband filter of the current Mode into spectrum (n complex bins, n = 2048 =
    // 2^order): low-pass to `high` in AM and FM, band-pass `low`..`high` otherwise; `high` and
    // `low` are fractions of the 24000 Hz audio rate and are limited first (see the .cpp).
    // The taps are stored as h(1 - j) before the forward FFT. Input thread only. False when the
    // sizes are not 2048 / 11 or the FFT cannot be planned (spectrum then untouched).
    bool DesignPassband(tvipp::Cf32* spectrum, int n, double high, double low, int order);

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
    Relaxed<int32_t> PassLow{0};    // Hz from the carrier
    Relaxed<int32_t> PassHigh{0};   // Hz from the carrier
    Relaxed<int32_t> PeakPixel{0};
    Relaxed<int32_t> AgcHold{0};    // blocks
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
    Relaxed<float> PeakLevel{0.0f};   // dB + 160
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

    // Demodulator FFT contexts (one per demodulator; created on its first block of a run).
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
    tvipp::FftPlan designFft_;  // the designer's own context, made on its first call
    tvipp::AlignedArray<tvipp::Cf32> designTaps_;
    std::array<double, PassbandTaps> realTaps_{};
};

// The first-use and redesign protocol every demodulator follows at the start of its block.
// flagMode is the mode whose InitPending / PassbandChanged flags the demodulator uses (ECSS uses
// the AM, LSB and USB ones). On a first block of the run it (re)creates fft, sets the redesign
// flag and clears InitPending, and sets `firstBlock` so the caller resets its own state. Then, if
// the redesign flag is set, it sets `redesign`; the caller designs its filter and clears the flag
// with FinishRedesign. False only when the FFT cannot be created.
struct TDemodStart {
    bool firstBlock = false;
    bool redesign = false;
};
bool BeginDemodBlock(TSDR& sdr, TModeFlags& passbandChanged, int flagMode, tvipp::FftPlan& fft,
                     TDemodStart& start);
// The same with the two indices apart, as the demodulators need them in ECSS: initMode selects
// the InitPending flag (the demodulator's own), redesignMode the PassbandChanged flag that is
// set on first use and then tested (the current Mode for USB, LSB and CW; always AM for DemodAM).
bool BeginDemodBlock(TSDR& sdr, TModeFlags& passbandChanged, int initMode, int redesignMode,
                     tvipp::FftPlan& fft, TDemodStart& start);
inline void FinishRedesign(TModeFlags& passbandChanged, int flagMode) {
    passbandChanged[flagMode] = false;
}
