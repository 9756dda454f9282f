// Decimation chain: 192000 samples/s down to 24000 samples/s.
//
// The overall ratio (8.0) splits into an integer part done by multirate FIR stages (the
// prescaler, /6 for the ratio 8), a final anti-alias FIR at the intermediate rate (32000
// samples/s for the ratio 8: passband to 11.6 kHz, 78 dB from 11.96 kHz), and a fractional part
// (4/3) done by a windowed-sinc interpolator, TDnSample. A slow control loop trims the fractional
// ratio by at most +-3 % so that the sound card's output queue stays near 7 buffers; that makes
// the audio production follow the output card's clock, which drifts against the dongle's.
//
// Every FIR coefficient c acts as the complex tap c(1 + j): each stage adds a gain of sqrt(2) and
// a 45 degree turn (x 2 and 90 degrees through /6 and the final filter), which the levels of the
// later stages include.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/Sdr.h"
#include "engine/Rings.h"
#include "platform/Shared.h"
#include "trevix_ipp/Ipp.h"

// How a ratio R splits into prescaler stages: k /8 stages, then at most one of /6, /4, /3, /2
// (or /6 then /2), D = the integer decimation, and the fractional remainder R / D for the
// resampler.
struct TDecimPlan {
    int K = 0;
    bool X6 = false, X4 = false, X3 = false, X2 = false, X6X2 = false;
    int D = 1;
    double Nominal = 1.0;  // R / D, computed in float as the design does
    int Needed = 512;      // input samples collected before the stages run: D * 512
};

// R is limited to [1, 4096] (the receiver uses 8.0).
TDecimPlan PlanDecimation(double ratio);

// The interpolation kernel: a Kaiser-windowed sinc (beta 9.5) cut off at half the input rate,
// 24 input samples long, tabulated at 256 phases per sample: entry InterpolationCentre + 256 u is
// the kernel at offset u samples, -12 <= u <= 12 (6145 doubles). The resampler interpolates the
// taps linearly between two phases, which multiplies the response by sinc^2(f / 256). With 32000
// samples/s in: flat within 0.0002 dB to 11.6 kHz (the final filter's passband); at least 94 dB
// down from 20.04 kHz on, where the first images of everything the final filter passes (to its
// 78 dB edge, 11.96 kHz) begin (32 - 11.96 kHz), and the images of the interpolation between
// phases, 256 x 32 kHz away, 113 dB down. The cutoff sits midway between 11.96 and 20.04 kHz. The
// images lie there, at f + m x 32 kHz, whatever the ratio (0.97 .. 1.03 x 4/3): the ratio only
// moves where they fold in the output (f - 8 kHz at 4/3, f - 8.70 kHz at 1.03 x, f - 7.26 kHz at
// 0.97 x), so the kernel is designed in the input's terms. (At 1.03 x the output's own band ends
// at 11.65 kHz in the input's terms: what the final filter leaves between that and 11.96 kHz, its
// transition band, folds to just below the output's band edge, far outside every passband.)
// Whole sample offsets give exactly 1 (u = 0) and 0, so a resampling position on a sample
// reproduces that sample bit for bit. Built once, on first use, kept for the program's life;
// safe to call from any thread.
constexpr int InterpolationTaps = 24;
constexpr int InterpolationPhases = 256;
constexpr int InterpolationTableSize = InterpolationTaps * InterpolationPhases + 1;
constexpr int InterpolationCentre = InterpolationTaps / 2 * InterpolationPhases;
constexpr double InterpolationBeta = 9.5;
static_assert(InterpolationTaps == tvipp::Interpolator24::Taps &&
              InterpolationPhases == tvipp::Interpolator24::Phases);
const double* InterpolationTable();

// Fractional resampler: windowed-sinc interpolation over 24 input samples per output (samples
// whole - 11 .. whole + 12 around the position), the taps of a fraction interpolated linearly
// between the two nearest of the kernel's 256 phases; position and 23 samples of history carried
// from call to call. The output lags the input by 12 input samples (half the kernel): at
// position p the output is the input at p - 23 of the current call's samples, the first call
// starting on the zero history at 11.0, so each call's positions span n input samples (384
// outputs for n = 512 and 4/3). One per run. Input thread only.
class TDnSample {
  public:
    static constexpr int Taps = InterpolationTaps;
    static constexpr int Kept = Taps - 1;  // history samples carried to the next call
    static constexpr int HistorySize = 4096;
    static constexpr int MaxInput = HistorySize - Kept;

    TDnSample();
    TDnSample(const TDnSample&) = delete;
    TDnSample& operator=(const TDnSample&) = delete;

    // Input samples per output sample; kept within [0.5, 4] (the chain uses 0.97 .. 1.03 x 4/3).
    void SetStep(double step);
    // Resamples n (<= MaxInput) samples into out, which has room for n / step + 2 samples.
    // Returns the number of outputs (384 on average for n = 512 and step 4/3).
    int Process(const tvipp::Cf32* in, int n, tvipp::Cf32* out);
    // Where Process takes its input from (room for MaxInput samples), for a producer that
    // writes there and passes this pointer as `in`: nothing is copied then.
    tvipp::Cf32* Input();

    // --- state, in the design's order ---
    double Position = Taps / 2 - 1;  // read position in the history, input samples
    double Step = 1.0;               // current fractional ratio
    int32_t Produced = 0;            // outputs of the last call
    int32_t WholePosition = -1;      // integer part of Position; -1 until the first call
    int32_t Phase = 0;               // kernel phase (0 .. 255) of the last output's fraction
  private:
    const tvipp::Interpolator24& rows_;       // the kernel by phase, in the interpolator's layout
    std::unique_ptr<tvipp::Cf32[]> history_;  // 23 samples of the previous call, then the input
};

// The /6 prescaler stage as the two factors of its table: /2 by the 12-tap first factor (direct
// form), straight into the line of the /3 second factor (fast convolution at half the rate).
// The result is the 378-tap filter's, within float rounding.
class TDecim6Stage {
  public:
    bool Init(int blockIn);  // blockIn a multiple of 6; false when a factor cannot be made
    int BlockIn() const { return first_.BlockIn(); }
    tvipp::Cf32* Input() { return first_.Input(); }
    // blockIn inputs (in == Input() allowed) to blockIn / 6 outputs.
    void Process(const tvipp::Cf32* in, tvipp::Cf32* out);

  private:
    tvipp::FirDecim2C32 first_;
    tvipp::FastFirDecimC32 second_;
};

// The decimator: prescaler filters and final filter (kept for the program's life, delay lines
// carrying over between runs), the plan and buffers of the current chain, and the ratio control.
// Input thread only, except CurrentRatio and Integral (any thread).
class TDecimator {
  public:
    static constexpr int TargetFill = 7;
    static constexpr int FillHistory = 11;
    // Above this fill the input thread drops input blocks unprocessed (its DropAbove): the queue
    // is then held by that rule, not by the rate, and the control does not integrate it.
    static constexpr int DropFill = 15;
    static constexpr int RingCapacity = 32768;

    // restartChain: set when the chain must re-initialise on its next block; rateLock: hold
    // the ratio at nominal. Both written by other threads, read once per call.
    TDecimator(TSDR& sdr, const Relaxed<bool>& restartChain, const Relaxed<bool>& rateLock);
    TDecimator(const TDecimator&) = delete;
    TDecimator& operator=(const TDecimator&) = delete;

    // The run's resampler and ring (created at Start, released at Stop). Without them Decimate
    // produces nothing.
    void AttachRun(TDnSample* resampler, TCRing* ring);

    // Makes the prescaler filters and buffers of the plan for the current DecimRatio and the
    // final filter, on the calling thread (the one that starts the run, before the input thread
    // starts). A chain restart with that ratio then finds them made and plans and allocates
    // nothing; without a Prepare the restart and the first full accumulation make them. False
    // after a failure, which has been reported through FatalError.
    bool Prepare();

    // Takes 512 shifted input samples (block may be overwritten); when 512 output samples at
    // 24000 samples/s are ready, writes them to out and returns true. False otherwise, and after
    // a fatal error (already reported).
    bool Decimate(tvipp::Cf32* block, tvipp::Cf32* out);
    // Where the next 512 shifted samples collect (the first stage's line), for a caller that
    // writes them there and then passes that pointer to Decimate, which then copies nothing;
    // nullptr when there is no such place (no prescaler stage, no run attached, a failed
    // chain). Runs a pending chain restart first, so the place is that of the chain Decimate
    // will use (a second restart in Decimate, with the same ratio, keeps it).
    tvipp::Cf32* InputSlot();

    double CurrentRatio() const { return CurrentRatio_; }
    float Integral() const { return integral_; }  // any thread

    // Set by the input thread once per block: the output card has begun to play what was
    // queued (it was started and has handed a buffer back). Until then the fill grows with
    // what is written, whatever the rates, and the control does not integrate it. Stays true
    // where no card is attached (the ratio control then runs as soon as the chain does).
    bool OutputPlaying = true;
    const TDecimPlan& Plan() const { return Plan_; }
    int32_t BlockCounter() const { return BlockCounter_; }

  private:
    bool Restart();
    // The filters and buffers of `plan` that are not made yet; false when one cannot be made.
    bool MakeStages(const TDecimPlan& plan);
    bool MakeFinalFilter();
    void ControlRatio();

    // --- links ---
    TSDR& sdr_;
    const Relaxed<bool>& restartChain_;
    const Relaxed<bool>& rateLock_;
    TDnSample* resampler_ = nullptr;
    TCRing* ring_ = nullptr;

    // --- filters (program life) ---
    // Fast convolution: one call per stage and chain block, each filter made for the input
    // count its stage has in the plan; a restart with the same plan keeps the delay lines.
    bool failed_ = false;
    std::array<tvipp::FastFirDecimC32, 3> decim8_;
    TDecim6Stage decim6_;
    tvipp::FastFirDecimC32 decim4_, decim3_, decim2_;
    tvipp::FastFirDecimC32 final_;

    // --- chain of the current restart ---
    TDecimPlan Plan_;
    tvipp::Cf32* firstInput_ = nullptr;  // the first stage's line: the input accumulates there
    std::array<tvipp::AlignedArray<tvipp::Cf32>, 3> intermediate_;  // outputs of the /8 stages
    tvipp::AlignedArray<tvipp::Cf32> remainder_;  // between /6 and /2 of the /12 remainder
    tvipp::AlignedArray<tvipp::Cf32> resampled_;
    int accumulated_ = 0;

    // --- ratio control ---
    std::array<int32_t, FillHistory> fills_{};        // oldest first; carries over restarts
    std::array<int32_t, FillHistory> sortedFills_{};  // the same values in ascending order
    int32_t BlockCounter_ = 0;
    Relaxed<float> integral_{0.0f};  // read by other threads through Integral()
    float nominal_ = 1.0f;
    float lowBound_ = 0.97f;
    float highBound_ = 1.03f;
    Relaxed<double> CurrentRatio_{1.0};
};
