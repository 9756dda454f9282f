// The demodulators as stage objects: USB, LSB and CW (one class, TSidebandDemod, three
// instances), AM, ECSS (the carrier tracker plus both, the lower or the upper sideband of the
// USB and LSB instances) and narrow-band FM with de-emphasis and its audio filter, plus the audio
// one-pole low-pass that AM and ECSS share. TSDR holds one of each for the program's life.
//
// Each demodulator takes the 2048 bins of the unscaled forward FFT of the last 2048 decimated
// samples at 24000 samples/s (the newest 512 in the last quarter), may change them in place,
// filters them with its own passband spectrum (overlap-save: samples 1536 .. 2047 of the
// inverse FFT are the clean ones) and writes 512 audio samples, scaled by its own AGC (FM has
// none). Baseband 0 Hz is the tuned frequency (+CWPitch in CW); positive frequencies lie above
// it. bins and audio are distinct arrays of 2048 and 512 values.
//
// First use and redesign: on its first block of a run (its InitPending flag) a demodulator
// resets its S-meter feed and the state its mode names, and designs its filter; its FFT plan
// has been made before the run by Prepare (TSDR::Prepare). DemodulateBlock takes the redesign
// flag of the block's demodulator (PassbandChanged of AM for DemodAM whatever the mode, else of
// the block's mode, so in ECSS the two sidebands design with the ECSS passband), and only then
// reads the passband edges, the CW pitch, the switches and the levels into
// TDemodContext::Settings: a change written during the design sets the flag again and is
// designed at the next block. When the flag was set (or on the first block) the demodulator
// designs its filter before demodulating. In ECSS a sideband filter is also redesigned when the
// edges it was last designed with are not the ECSS ones: the sideband switch changes which
// sidebands run without touching the flags, and a sideband that sat out a passband change (or
// was last used in its own mode) must not keep the old band.
//
// Threads: Prepare on the thread that starts a run, before the input thread starts; Process and
// Reset on the input processing thread only. The stages own their FFT plans, filter spectra and
// state and are non-copyable; all Process calls return false only when an FFT fails (the caller
// reports that as fatal); nothing is allocated or planned per block. Reset clears the state
// (AGC, S-meter feed, memories) and leaves plans and filters as they are.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/Agc.h"
#include "dsp/Blankers.h"
#include "dsp/DspState.h"

class TSDR;

// The settings of TSDR that other threads write and a demodulator designs and demodulates with,
// read once per block by DemodulateBlock after it has taken the block's redesign flag.
struct TDemodSettings {
    bool Redesign = false;   // the redesign flag was set (DemodulateBlock has cleared it)
    int32_t PassLow = 0;     // Hz from the carrier
    int32_t PassHigh = 0;    // Hz from the carrier
    float CWPitch = 600.0f;  // Hz
    bool DeEmphasisOn = true;
    bool DenoiserOn = false;
    float DenoiserLevel = 0.0f;  // 0 .. 0.05
    int32_t AgcHold = 0;         // blocks
    float AgcDecay = 0.0f;       // USB / LSB peak decay per sample
    float SquelchThr = 0.0f;     // FM squelch power threshold
    double PeakRadius = 0.0;     // CW peak pole radius, 0.947 .. 0.997
};

// What a demodulator reads besides its own state, snapshotted once per block by the block
// chain (Settings by DemodulateBlock).
struct TDemodContext {
    TModeFlags& PassbandChanged;      // the spectrum window's redesign flags
    int32_t Mode = ModeUSB;           // the block's mode (TSDR::Mode read once)
    float AgcThreshold = 0.0f;        // thr of the AGCThr gauge (AgcThreshold)
    bool SquelchOn = false;           // the advanced window's Squelch button is down
    int32_t EcssSideband = 0;         // 0 both, 1 lower, 2 upper
    float SMeterCorrectionDb = 0.0f;  // FrontEndCorrectionDb of the dongle's gains
    TDemodSettings Settings{};
};

// The first-use step every demodulator takes at the start of its block. On its first block of
// the run (initPending) it clears initPending and sets `firstBlock`, so that the caller resets
// its own state. `redesign` is set on the first block and whenever `flagTaken`, the block's
// redesign flag as DemodulateBlock took it: the caller then designs its filter. The FFT plan
// comes from Prepare; a caller that never prepared (a benchmark or a test driving the
// demodulators on one thread) has it made here. False only when the FFT cannot be created.
struct TDemodStart {
    bool firstBlock = false;
    bool redesign = false;
};
// The one transform a demodulator's FFT context runs: the inverse, out of place, on aligned
// arrays (the filtered bins into the shared work array).
constexpr unsigned DemodFftUses = tvipp::FftPlan::UseInverse | tvipp::FftPlan::UseOutOfPlace;
bool BeginDemodBlock(Relaxed<bool>& initPending, bool flagTaken, tvipp::FftPlan& fft,
                     TDemodStart& start);

// The audio one-pole low-pass of AM and ECSS, carried across blocks:
// a[n] = a[n] Gain + a[n-1] Pole, cut-off at 0.7 of the passband's high edge.
class TPostLowpass {
  public:
    // Pole = exp(-2 pi 0.7 high), Gain = 1 - Pole; high: the passband's high edge as a
    // fraction of 24000 Hz (0 .. 0.5).
    void SetCutoff(double high);
    // Clears the memory only.
    void Reset() { Last = 0.0f; }
    // n samples in place.
    void Process(float* audio, int n);

    // --- coefficients and state (TSDR's PostPole, PostGain, PostLast) -----------------------
    float Pole = 0.0f;
    float Gain = 0.0f;
    float Last = 0.0f;
};

// The collaborators the demodulators share, all owned by TSDR: the passband designer, the one
// S-meter, the denoiser, the AM / ECSS post low-pass, the CW peak filter (designed after each CW
// redesign) and the scratch arrays.
struct TDemodShared {
    TPassbandDesigner& Designer;
    TSMeter& SMeter;
    TDenoiser& Denoiser;
    TPostLowpass& PostLowpass;
    TCwPeak& CWPeak;
    TDemodWork& Work;
};

enum class TSideband { Upper, Lower, CW };

// USB (Upper), LSB (Lower) and CW: band-pass PassLow .. PassHigh of the upper or lower side, or
// CWPitch - PassHigh .. CWPitch + PassHigh of the upper side for CW; sideband selection by
// conjugate mirroring, the denoiser when on, the AGC (decay AgcDecay, 0.9999 in CW) and the
// S-meter (moving sum x 1.5, the magnitude itself in CW). A USB or LSB redesign also sets the
// post low-pass (ECSS uses it); a CW redesign designs the CW peak filter. The USB and LSB
// instances are ECSS's two sidebands, with the same filter, AGC and S-meter feed.
class TSidebandDemod {
  public:
    // initPending: TSDR::InitPending of USB, LSB or CW (ECSS uses those of USB and LSB).
    TSidebandDemod(TSideband side, Relaxed<bool>& initPending, const TDemodShared& shared);
    TSidebandDemod(const TSidebandDemod&) = delete;
    TSidebandDemod& operator=(const TSidebandDemod&) = delete;

    // The FFT plan anew (it belongs to the run) and the real inverse transform once.
    bool Prepare();
    void Reset();
    // reversedReady (both ECSS sidebands on one block): true once the shared work's Reversed
    // holds these bins backwards, set by whichever sideband computes it first. The bins are
    // only read.
    bool Process(const TDemodContext& context, tvipp::Cf32* bins, float* audio,
                 bool* reversedReady = nullptr);

    // --- plan and filter ----------------------------------------------------------------------
    tvipp::FftPlan Fft;                       // TSDR's USBFft, LSBFft, CWFft
    tvipp::AlignedArray<tvipp::Cf32> Filter;  // 2048 bins: TSDR's USBFilter, LSBFilter, CWFilter
    // Without the denoiser the filtered block is real but for two constants, so it comes from a
    // real inverse transform of half the spectrum: Half is the filter spectrum without its
    // factor 1 - j and with the transform's 1/2048, bins 0 .. 1024; Inverse the 2048-point real
    // transform.
    tvipp::AlignedArray<tvipp::Cf32> Half;
    tvipp::RealFftPlan Inverse;
    // --- state ----------------------------------------------------------------------------------
    TAgc Agc;
    TMovingSum Sum;
    TDesignedBand Band;  // the edges of the filter's last design

  private:
    // --- parameters -----------------------------------------------------------------------------
    TSideband side_;
    Relaxed<bool>& initPending_;
    TDemodShared shared_;
};

// AM (DemodAM): low-pass to PassHigh (both sidebands; a band-pass from 24 Hz when designed in an
// ECSS block, as the designer picks by the block's mode), envelope, DC blocker (pole 0.9), AGC
// x 1.5 with decay 0.999, S-meter (moving sum), then the post low-pass, whose cut-off its
// redesign sets.
class TAmDemod {
  public:
    TAmDemod(Relaxed<bool>& initPending, const TDemodShared& shared);
    TAmDemod(const TAmDemod&) = delete;
    TAmDemod& operator=(const TAmDemod&) = delete;

    bool Prepare();
    void Reset();
    bool Process(const TDemodContext& context, tvipp::Cf32* bins, float* audio);

    // --- plan and filter ----------------------------------------------------------------------
    tvipp::FftPlan Fft;                       // TSDR's AMFft
    tvipp::AlignedArray<tvipp::Cf32> Filter;  // TSDR's AMFilter
    // --- state ----------------------------------------------------------------------------------
    TAgc Agc;
    TMovingSum Sum;
    float DcMemory = 0.0f;  // w of the envelope's DC blocker

  private:
    Relaxed<bool>& initPending_;
    TDemodShared shared_;
};

// The ECSS carrier tracker (TrackCarrier), once per decimated block in AM and ECSS, on the 512
// new samples before they enter the FFT window: through the narrow (24 Hz, when locked) or the
// wide (1200 Hz) carrier filter, phase steps averaged into CarrierError (Hz per input block) and
// CarrierLocked = |CarrierError| < 0.055. In AM it clears both. The two filters are 512-tap
// Bartlett low-passes, unity gain at DC, each tap h stored as (h, h), run by fast convolution;
// the direct forms made with them (WideDirect, NarrowDirect) are the reference. The taps and the
// direct forms are made at construction, the fast forms' plans by Prepare (TSDR::Prepare for
// the runs in AM and ECSS), else by the first Process.
class TCarrierTracker {
  public:
    // error and locked: TSDR's CarrierError and CarrierLocked, which the tracker writes (the
    // block chain adds the error to the tuned frequency; DemodulateBlock reads the lock).
    TCarrierTracker(double sampleRateHz, double wideCutoffHz, double narrowCutoffHz,
                    Relaxed<float>& error, Relaxed<bool>& locked);
    TCarrierTracker(const TCarrierTracker&) = delete;
    TCarrierTracker& operator=(const TCarrierTracker&) = delete;

    // Makes the fast forms once (their plans); false when they cannot be made.
    bool Prepare();
    // Clears the loop's phases and averages and the filters' delay lines.
    void Reset();
    // mode: the block's mode; block: 512 complex samples at 24000 samples/s. Without the fast
    // forms (Prepare failed) it tracks nothing: error and lock stay cleared.
    void Process(int32_t mode, const tvipp::Cf32* block);

    // --- filters (TSDR's CarrierWideTaps, CarrierNarrowTaps, CarrierWide, CarrierNarrow) ------
    std::array<tvipp::Cf32, CarrierFilterTaps> WideTaps{};
    std::array<tvipp::Cf32, CarrierFilterTaps> NarrowTaps{};
    tvipp::FirC32 WideDirect, NarrowDirect;
    tvipp::FastFirDecimC32 Wide, Narrow;  // the same filters by 1024-point fast convolution
    // --- state: phase of the last sample of the previous block, its last-but-one phase P, the
    // averaged phase step f1 and the averaged phase f2 ----------------------------------------
    float LastPhase = 0.0f;
    double PrevPhase = 0.0;
    double StepAverage = 0.0;
    double PhaseAverage = 0.0;
    // --- work arrays: the filtered block and its phases ------------------------------------------
    std::array<tvipp::Cf32, AudioBlock> Filtered{};
    std::array<float, AudioBlock> Phases{};

  private:
    Relaxed<float>& error_;
    Relaxed<bool>& locked_;
};

// ECSS while locked (DemodECSS): both sidebands summed (EcssSideband 0), the lower (1) or the
// upper (2), of the USB and LSB demodulators, then the post low-pass. DemodulateBlock calls
// DemodAM instead while CarrierLocked is false.
class TEcssDemod {
  public:
    TEcssDemod(TSidebandDemod& upper, TSidebandDemod& lower, TPostLowpass& postLowpass);
    TEcssDemod(const TEcssDemod&) = delete;
    TEcssDemod& operator=(const TEcssDemod&) = delete;

    bool Process(const TDemodContext& context, tvipp::Cf32* bins, float* audio);

    // --- work array: the lower sideband's audio when both run ---------------------------------
    std::array<float, AudioBlock> LowerAudio{};

  private:
    TSidebandDemod& upper_;
    TSidebandDemod& lower_;
    TPostLowpass& postLowpass_;
};

// FM de-emphasis: second-order low-pass, unity gain at DC, -3 dB near 1.8 kHz at 24000 Hz.
class TDeEmphasis {
  public:
    void Reset() { X1 = X2 = Y1 = Y2 = 0.0f; }
    // n samples in place.
    void Process(float* audio, int n);

    // --- state: previous inputs x1, x2 and outputs y1, y2 -------------------------------------
    float X1 = 0.0f, X2 = 0.0f, Y1 = 0.0f, Y2 = 0.0f;
};

// Narrow-band FM (DemodFM): the denoiser when on, 5500 Hz channel filter, normalised
// discriminator over 7 samples, squelch gate (SquelchOn, SquelchThr), DC blocker, S-meter
// (moving sum of the discriminator input magnitude), de-emphasis when DeEmphasisOn, 512-tap
// audio band-pass PassLow (or 2.4 Hz without de-emphasis) .. PassHigh. No AGC.
class TFmDemod {
  public:
    TFmDemod(Relaxed<bool>& initPending, const TDemodShared& shared);
    TFmDemod(const TFmDemod&) = delete;
    TFmDemod& operator=(const TFmDemod&) = delete;

    // The FFT plan anew; the audio filter's plans once, with the sizes of every later design
    // (until the first design it passes the audio unchanged).
    bool Prepare();
    void Reset();
    bool Process(const TDemodContext& context, tvipp::Cf32* bins, float* audio);

    // --- plans and filters ----------------------------------------------------------------------
    tvipp::FftPlan Fft;                       // TSDR's FMFft
    tvipp::AlignedArray<tvipp::Cf32> Filter;  // the channel filter, TSDR's FMFilter
    tvipp::FastFirF32 AudioFilter;            // TSDR's FMAudioFilter
    std::array<double, 512> AudioTaps{};      // TSDR's FMAudioTaps
    TDeEmphasis DeEmphasis;
    // --- state ----------------------------------------------------------------------------------
    std::array<tvipp::Cf32, 6> History{};                // x[506 .. 511] of the previous block
    std::array<float, 3> Normalisers{1.0f, 1.0f, 1.0f};  // q[n-1], q[n-2], q[n-3]
    float AveragePower = 0.0f;                           // P-bar
    float DcMemory = 0.0f;                               // w
    TMovingSum Sum;
    // --- work array: the history then the block ------------------------------------------------
    std::array<tvipp::Cf32, AudioBlock + 6> Work{};

  private:
    Relaxed<bool>& initPending_;
    TDemodShared shared_;
};

// The demodulator of `mode` (AM ... CW, the block's mode, context.Mode) on one block's
// spectrum, ECSS going to DemodAM while CarrierLocked is false: takes that demodulator's
// redesign flag, then reads its settings (context.Settings is ignored), then demodulates. False
// when the demodulator fails or the mode is none of the six (nothing is then taken or changed).
// Input processing thread only.
bool DemodulateBlock(TSDR& sdr, const TDemodContext& context, int32_t mode, tvipp::Cf32* bins,
                     float* audio);
