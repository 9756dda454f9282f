// The state that the audio DSP routines carry from block to block. It lives in TSDR for the
// whole program (not per run): a return to a mode resumes with its old AGC peak, the carrier
// tracker and the blankers run on across Stop and Start. Input processing thread only, except
// TSMeter::Position (read by the spectrum window's timer).
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "platform/Shared.h"
#include "trevix_ipp/Ipp.h"

constexpr int AudioBlock = 512;  // audio samples per demodulated block

// Peak detector of one demodulator's AGC.
struct TAgcState {
    float Peak;        // p: linear magnitude
    int32_t Hang = 0;  // h: blocks left before the peak decays
};

// Moving sum of the last 511 magnitudes, the S-meter's feed (AM, USB, LSB, FM).
struct TMovingSum {
    std::array<float, AudioBlock> Ring{};
    float Sum = 0.0f;
    void Reset() {
        Ring.fill(0.0f);
        Sum = 0.0f;
    }
};

// The one S-meter of the program: the smoothed level L, shared by all modes, and the dial
// position the spectrum window shows.
struct TSMeter {
    float Level = 0.0f;            // L, never reset
    Relaxed<int32_t> Position{0};  // dial position, 0 .. (no upper limit; the dial shows 0 .. 100)
};

// The edges a filter was last designed with (fractions of 24000 Hz); NaN: never designed.
struct TDesignedBand {
    double High = std::numeric_limits<double>::quiet_NaN();
    double Low = std::numeric_limits<double>::quiet_NaN();
    bool Matches(double high, double low) const { return high == High && low == Low; }
};

// USB, LSB and CW: AGC, S-meter feed, and the edges of their filter's last design. Without the
// denoiser the filtered block is real but for two constants (see DemodSideband), so it comes from
// a real inverse transform of half the spectrum: Half is the filter spectrum without its factor
// 1 - j and with the transform's 1/2048, bins 0 .. 1024; Inverse the 2048-point real transform.
struct TSidebandState {
    TAgcState Agc{0.02f};
    TMovingSum Sum;
    TDesignedBand Band;
    tvipp::AlignedArray<tvipp::Cf32> Half{1025};
    tvipp::RealFftPlan Inverse;
};

struct TAmState {
    TAgcState Agc{0.001f};
    TMovingSum Sum;
    float DcMemory = 0.0f;  // w of the envelope's DC blocker
};

// TrackCarrier: phase of the last sample of the previous block, its last-but-one phase P, the
// averaged phase step f1 and the averaged phase f2.
struct TCarrierTrackState {
    // The wide and narrow carrier filters by fast convolution (1024-point transforms): the same
    // 512-tap (h, h) filters as TSDR's CarrierWide / CarrierNarrow, made with them at
    // construction, at a tenth of the direct form's cost. Each keeps its own delay line.
    tvipp::FastFirDecimC32 Wide, Narrow;
    float LastPhase = 0.0f;
    double PrevPhase = 0.0;
    double StepAverage = 0.0;
    double PhaseAverage = 0.0;
    std::array<tvipp::Cf32, AudioBlock> Filtered{};
    std::array<float, AudioBlock> Phases{};
};

struct TFmState {
    std::array<tvipp::Cf32, 6> History{};                // x[506 .. 511] of the previous block
    std::array<float, 3> Normalisers{1.0f, 1.0f, 1.0f};  // q[n-1], q[n-2], q[n-3]
    float AveragePower = 0.0f;                           // P-bar
    float DcMemory = 0.0f;                               // w
    TMovingSum Sum;
    // De-emphasis memories: previous inputs x1, x2 and outputs y1, y2.
    float X1 = 0.0f, X2 = 0.0f, Y1 = 0.0f, Y2 = 0.0f;
    std::array<tvipp::Cf32, AudioBlock + 6> Work{};  // history then the block
};

struct TDenoiseState {
    float NoiseAverage = 0.0f;        // N
    float Threshold = 0.001f;         // T, for the next call
    std::array<float, 2048> Marks{};  // M
    std::array<float, 2048> Weights{};  // the bins' factors, 39 x weight
    std::array<float, 2048> Scratch{};  // the powers, reordered by the quartile selection
};

// ApplyCWPeak's two resonator stages.
struct TCWPeakStages {
    double Y1[2] = {0.0, 0.0};
    double Y2[2] = {0.0, 0.0};
};

// The 2048 samples of a demodulator's inverse FFT (out of place: faster than in place here), and
// the sideband demodulators' work arrays: the product spectrum (2048 bins with the denoiser, the
// half of 1025 without), the real transform's output, the denoiser's factors, and the block's
// samples and magnitudes ahead of the AGC.
struct TDemodWork {
    tvipp::AlignedArray<tvipp::Cf32> Output{2048};
    tvipp::AlignedArray<tvipp::Cf32> Input{2048};
    tvipp::AlignedArray<tvipp::Cf32> Half{1025};
    tvipp::AlignedArray<tvipp::Cf32> Reversed{2048};  // the bins backwards (with the denoiser)
    tvipp::AlignedArray<float> Real{2048};
    tvipp::AlignedArray<float> Gains{2048};
    std::array<float, AudioBlock> Samples{};
    std::array<float, AudioBlock> Magnitudes{};
};

// ECSS with both sidebands: the second copy of the bins and the second sideband's audio.
struct TEcssWork {
    tvipp::AlignedArray<tvipp::Cf32> Bins{2048};
    std::array<float, AudioBlock> Audio{};
};
