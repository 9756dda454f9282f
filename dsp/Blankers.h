// The optional stages: the two impulse-noise blankers on the raw input (192000 samples/s), the
// spectral denoiser inside the SSB, CW and FM demodulators, and the CW peak filter on the CW
// audio. Each is a stage object that TSDR holds for the program's life; their state is never
// reset by the chain (it runs on across Stop and Start and across mode changes). Process runs on
// the input processing thread only; the trigger factors and the denoiser level are passed per
// call from the block's snapshot. Non-copyable where they own arrays.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/DspState.h"

class TSDR;

// Noise blanker 1 (BlankNoise1): a two-sample delay line through which the input passes; an
// input sample whose magnitude exceeds factor x the running mean magnitude (0.9999 / 0.0001)
// blanks 7 output samples, the 2 inputs before the impulse to the 4 after it. A new trigger is
// possible only after the blanking has ended. Any n >= 0; in == out allowed.
class TNoiseBlanker1 {
  public:
    TNoiseBlanker1() { Reset(); }
    TNoiseBlanker1(const TNoiseBlanker1&) = delete;
    TNoiseBlanker1& operator=(const TNoiseBlanker1&) = delete;

    // Indices 0 and 2, no blanking, zero delay line, mean magnitude 1.
    void Reset();
    // factor: NB1Factor (1.3 .. 3.3 from the level gauge).
    void Process(const tvipp::Cf32* in, tvipp::Cf32* out, int n, float factor);

    // --- state (TSDR's NB1Write, NB1Read, NB1Count, NB1Delay, NB1Avg) -------------------
    int32_t Write = 0;
    int32_t Read = 2;
    int32_t Count = 0;
    std::array<tvipp::Cf32, 32> Delay{};
    float Average = 1.0f;
};

// Noise blanker 2 (BlankNoise2): every sample whose magnitude exceeds factor x the running mean
// magnitude (updated with that sample) is replaced by a one-pole smoothed value (0.95 / 0.05,
// which includes the sample itself); samples below the trigger pass untouched. Any n >= 0;
// in == out allowed.
class TNoiseBlanker2 {
  public:
    TNoiseBlanker2() { Reset(); }

    // Zero smoothed value, mean magnitude 2.
    void Reset();
    // factor: NB2Factor (1.0 .. 3.0 from the level gauge, 2.5 at construction).
    void Process(const tvipp::Cf32* in, tvipp::Cf32* out, int n, float factor);

    // --- state (TSDR's NB2State, NB2Avg) ---------------------------------------------------
    tvipp::Cf32 State{0.0f, 0.0f};
    float Average = 2.0f;
};

// The spectral gate (Denoise). A bin is kept in proportion to how many of the 8 bins k-4 .. k+3
// had a power above the threshold of the previous call (weight 0 .. 0.6825); the noise average
// follows the lower quartile of the powers and sets the next threshold level^2 x N x 10000.
// level: DenoiserLevel, 0 .. 0.05.
class TDenoiser {
  public:
    TDenoiser() { Reset(); }
    TDenoiser(const TDenoiser&) = delete;
    TDenoiser& operator=(const TDenoiser&) = delete;

    // Noise average 0, threshold 0.001.
    void Reset();
    // n (1 .. 2048) bins, in place; other n leave the bins and the state untouched. Uses
    // BinPower as its work array.
    void Process(tvipp::Cf32* bins, int n, float level);
    // For the sideband demodulators, on the spectrum their selection makes of the 2048 bins:
    // bins 1 .. 1023 (upper) or 1025 .. 2047 (lower) mirrored onto the other half. The same
    // state updates as Process on that Hermitian spectrum, with the powers, the marks and the
    // quartile taken from its 1025 distinct bins, given as kept[0 .. 1024]: bins[k] (upper) or
    // bins[2048 - k] (lower; kept[0] = bins[0]), conjugated or not. kept stays unchanged, and
    // gains (2048 floats, not kept) gets the factors (39 x weight) that Process would multiply
    // the mirrored bins by.
    void ProcessMirrored(const tvipp::Cf32* kept, float* gains, float level);

    // --- state -------------------------------------------------------------------------------
    float NoiseAverage = 0.0f;  // N
    float Threshold = 0.001f;   // T, for the next call
    // --- work arrays (nothing carries from one call to the next) ------------------------------
    std::array<float, DemodFftSize> BinPower{};  // |X[k]|^2 (TSDR's BinPower)
    std::array<float, DemodFftSize> Marks{};     // M
    std::array<float, DemodFftSize> Weights{};   // the bins' factors, 39 x weight
    std::array<float, DemodFftSize> Scratch{};   // the powers, reordered by the quartile selection

  private:
    void FollowQuartile(float q, float level);
};

// The CW peak filter (DesignCWPeak, ApplyCWPeak): two two-pole resonators in series at the CW
// pitch, computed in double precision.
class TCwPeak {
  public:
    explicit TCwPeak(double sampleRateHz) : sampleRateHz_(sampleRateHz) {}
    TCwPeak(const TCwPeak&) = delete;
    TCwPeak& operator=(const TCwPeak&) = delete;

    // The resonator at pitchHz (200 .. 1000) with pole radius poleRadius (0.947 .. 0.997):
    // A1 = -2R cos(psi), A2 = R^2 with cos(psi) = cos(theta) 2R / (1 + R^2),
    // Gain = (1 - R) sqrt(1 + R^2 - 2R cos(2 theta)) 1.3. The peak lies exactly at the pitch;
    // the gain there approaches 1.3 per stage as R approaches 1 (1.2999 at R 0.997). Any thread
    // (the CW pitch dialog and the Q factor gauge call it on the GUI thread while the input
    // thread may filter: a block can then see a mix of old and new coefficients).
    void Design(double pitchHz, double poleRadius);
    // Clears the two stages' memories; the coefficients stay.
    void Reset();
    // n audio samples in place (in == out is the only form). Input processing thread only.
    void Process(float* audio, int n);

    // --- coefficients (TSDR's PeakA1, PeakA2, PeakGain), written by Design ------------------
    Relaxed<double> A1{0.0};
    Relaxed<double> A2{0.0};
    Relaxed<double> Gain{0.0};
    // --- state: y1, y2 of stage 1 and stage 2 ------------------------------------------------
    double Y1[2] = {0.0, 0.0};
    double Y2[2] = {0.0, 0.0};

  private:
    // --- parameters ---------------------------------------------------------------------------
    double sampleRateHz_;
};

// The CW peak design from TSDR's CWPitch and PeakRadius into its CWPeak stage: what the CW
// pitch dialog and the Q factor gauge call (GUI thread).
void DesignCWPeak(TSDR& sdr);
