// The optional stages: the two impulse-noise blankers on the raw input (192000 samples/s), the
// spectral denoiser inside the SSB, CW and FM demodulators, and the CW peak filter on the CW
// audio. All of them run on the input processing thread; their state lives in TSDR and is never
// reset (it runs on across Stop and Start and across mode changes).
#pragma once

#include "dsp/Sdr.h"

constexpr int BlankerBlock = 512;  // complex input samples per blanker call

// Noise blanker 1: a two-sample delay line through which the input passes; an input sample
// whose magnitude exceeds NB1Factor x the running mean magnitude (0.9999 / 0.0001) blanks 7
// output samples, the 2 inputs before the impulse to the 4 after it. A new trigger is possible
// only after the blanking has ended. in and out: 512 samples each; in == out allowed.
void BlankNoise1(TSDR& sdr, const tvipp::Cf32* in, tvipp::Cf32* out);

// Noise blanker 2: every sample whose magnitude exceeds NB2Factor x the running mean magnitude
// (updated with that sample) is replaced by a one-pole smoothed value (0.95 / 0.05, which
// includes the sample itself); samples below the trigger pass untouched. in == out allowed.
void BlankNoise2(TSDR& sdr, const tvipp::Cf32* in, tvipp::Cf32* out);

// Spectral gate on n (1 .. 2048) bins, in place: a bin is kept in proportion to how many of the
// 8 bins k-4 .. k+3 had a power above the threshold of the previous call (weight 0 .. 0.6825);
// the noise average follows the lower quartile of the powers and sets the next threshold
// DenoiserLevel^2 x N x 10000. Uses BinPower as its work array.
void Denoise(TSDR& sdr, tvipp::Cf32* bins, int n);

// Denoise for the sideband demodulators, on the spectrum their selection makes of the 2048 bins:
// bins 1 .. 1023 (upper) or 1025 .. 2047 (lower) mirrored onto the other half. The same state
// updates as Denoise on that Hermitian spectrum, with the powers, the marks and the quartile
// taken from its 1025 distinct bins, given as kept[0 .. 1024]: bins[k] (upper) or bins[2048 - k]
// (lower; kept[0] = bins[0]), conjugated or not. kept stays unchanged, and gains gets the 2048
// factors (39 x weight) that Denoise would multiply the mirrored bins by.
void DenoiseMirrored(TSDR& sdr, const tvipp::Cf32* kept, float* gains);

// Two-pole resonator at CWPitch with pole radius PeakRadius (24000 Hz audio):
// PeakA1 = -2R cos(psi), PeakA2 = R^2 with cos(psi) = cos(theta) 2R / (1 + R^2),
// PeakGain = (1 - R) sqrt(1 + R^2 - 2R cos(2 theta)) 1.3. The peak lies exactly at the pitch;
// the gain there approaches 1.3 per stage as R approaches 1 (1.2999 at R 0.997).
// Called by DemodCW after each redesign, by the CW pitch dialog and the Q factor gauge (GUI
// thread; a block can then see a mix of old and new coefficients).
void DesignCWPeak(TSDR& sdr);

// Two resonator stages in series on 512 audio samples, in place, in double precision.
void ApplyCWPeak(TSDR& sdr, float* audio);
