// AGC and S-meter: the peak detector that each amplitude demodulator runs per sample, the
// smoothing and gain correction of the S-meter, and the laws of the AGC controls (speed buttons
// and threshold gauge) for the main window to call.
//
// Levels are linear magnitudes of the demodulators' filtered samples, which carry the chain's
// filter gains (x 2 through the decimator, x sqrt(2) through the passband filter).
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/DspState.h"

class TSDR;

// --- S-meter ---------------------------------------------------------------------------------

// The dongle's front-end settings that the S-meter corrects for (TFCD's fields).
struct TFrontEndGains {
    int LNAGain = 1;    // non-zero: LNA gain on
    int MixerGain = 0;  // non-zero: mixer gain on
    int IFGain = 0;     // dB, 0 .. 59
};

// dB to add to the measured level: - IF gain, + 24 with the LNA off, - 19 with the mixer on.
float FrontEndCorrectionDb(const TFrontEndGains& gains);

// Step 1 of UpdateSMeter: attack (L = (99 L + x) 0.01) when x is above L, else decay by
// 0.99995.
// Both values are computed and one is picked (no branch: the comparison follows the signal and
// a branch on it would be mispredicted about every other sample).
inline void FeedSMeter(TSMeter& meter, float x) {
    const float level = meter.Level;
    const float attack = (99.0f * level + x) * 0.01f, decay = 0.99995f * level;
    meter.Level = level < x ? attack : decay;
}

// The dial position of a level: dB = 20 log10(294.11764315951456 L + 1e-16) + correctionDb,
// position = integer part of (dB 44/48 + 56 + 0.5), at least 0, no upper limit (the dial shows
// 0 .. 100). Level 0 gives -320 dB and position 0.
int32_t SMeterPosition(float level, float correctionDb);

// One level value x into the S-meter: FeedSMeter, then the new position into meter.Position.
// The demodulators feed every sample and publish the position once per block (the value the
// spectrum window's timer can read is the same at every block boundary).
void UpdateSMeter(TSMeter& meter, float x, float correctionDb);

// --- AGC ------------------------------------------------------------------------------------

// Divisor floor: with the threshold at 0 (gauge at 100) and digital silence the peak decays to
// 0, and d / p would be 0 / 0. Far below any level the chain can produce otherwise.
constexpr float AgcFloor = 1e-30f;

// One AGC step for magnitude m and demodulated sample d: the peak follows m up and restarts the
// hang count; the output is gain x d / max(p, thr); then, unless the hang count runs, the peak
// decays by `decay`. gain is 1.5 in AM and 1 in USB, LSB and CW.
inline float AgcStep(TAgcState& agc, float m, float d, float thr, int32_t hold, float decay,
                     float gain) {
    // Selects rather than branches, as in FeedSMeter; the same operations.
    const bool rise = agc.Peak < m;
    const float peak = rise ? m : agc.Peak;
    agc.Hang = rise ? hold : agc.Hang;
    const float out = gain * d / std::max(std::max(peak, thr), AgcFloor);
    const float decayed = peak * decay;
    agc.Peak = agc.Hang == 0 ? decayed : peak;
    return out;
}

// After the block's 512th sample: the hang time counts in blocks. A peak decayed below the
// floor becomes 0 (the same output; no subnormal arithmetic on long silence).
inline void AgcEndBlock(TAgcState& agc) {
    if (agc.Hang > 0) --agc.Hang;
    if (agc.Peak < AgcFloor) agc.Peak = 0.0f;
}

// The AGC of one amplitude demodulator as a stage: its peak detector, with the gain and initial
// peak it was built with. Process runs AgcStep over a block of magnitudes m and demodulated
// samples d into out (out may be d), then AgcEndBlock: the hang count is in blocks, so one call
// is one block. thr (the AGCThr gauge), hold (AgcHold, blocks) and decay (AgcDecay for USB and
// LSB, 0.999 in AM, 0.9999 in CW) come from the block's snapshot. The demodulators run the same
// AgcStep on State inside their own per-sample loop, fused with the S-meter feed (two
// independent chains from sample to sample, which the processor overlaps). Reset restores the
// initial peak and clears the hang count (the chain never calls it: the peak runs on across
// runs and mode changes). Input processing thread only.
class TAgc {
  public:
    // initialPeak: linear magnitude; gain: 1.5 in AM, 1 in USB, LSB and CW.
    TAgc(float initialPeak, float gain) : initialPeak_(initialPeak), gain_(gain) { Reset(); }

    void Reset() { State = TAgcState{initialPeak_}; }

    void Process(const float* m, const float* d, float* out, int n, float thr, int32_t hold,
                 float decay) {
        TAgcState agc = State;  // a local copy stays in registers across the loop
        for (int i = 0; i < n; ++i) out[i] = AgcStep(agc, m[i], d[i], thr, hold, decay, gain_);
        AgcEndBlock(agc);
        State = agc;
    }

    // --- state ------------------------------------------------------------------------------
    TAgcState State;

  private:
    // --- parameters -------------------------------------------------------------------------
    float initialPeak_;
    float gain_;
};

// --- AGC controls ----------------------------------------------------------------------------

// The three speed buttons: AgcType 1 fast, 2 medium, 3 slow.
struct TAgcSpeed {
    int32_t Type;
    const char* Caption;
    float Decay;   // AgcDecay: USB / LSB peak decay per sample
    int32_t Hold;  // AgcHold: hang time, blocks of 512 samples
};
// The row of the table for agcType; any value other than 1 or 2 gives Slow (the settings
// default 3).
const TAgcSpeed& AgcSpeed(int32_t agcType);
// What AGCFastClick / AGCMediumClick / AGCSlowClick set in TSDR: AgcType, AgcDecay, AgcHold.
void ApplyAgcSpeed(TSDR& sdr, int32_t agcType);

// Button colours as Windows RGB values (blue in the high byte): the chosen speed and the others.
constexpr uint32_t AgcChosenColour = 0x0A9106;
constexpr uint32_t AgcOtherColour = 0x5E4633;

// The threshold gauge: progress = integer part of (x 100 / width), kept within 0 .. 100 (the
// gauge's range; width <= 0 gives 0), and thr = 0.06 - 0.03 log10(0.99 progress + 1): 0.06 at
// 0, 0 at 100. The settings value "Threshold" (default 20) goes through the same law.
int32_t AgcThresholdProgress(double x, double width);
float AgcThreshold(double progress);
