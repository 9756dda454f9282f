/*
 * Computes the S-meter reading and the settings behind the AGC controls. The meter smooths the
 * level first, then maps it with the front-end correction to a dial position; the AGC functions
 * turn a speed or gauge position into decay, hold and threshold values.
 */
#include "dsp/Agc.h"

#include <algorithm>
#include <cmath>

#include "dsp/Sdr.h"

float FrontEndCorrectionDb(const TFrontEndGains& gains) {
    float db = -static_cast<float>(gains.IFGain);
    if (gains.LNAGain == 0) db += 24.0f;
    if (gains.MixerGain != 0) db -= 19.0f;
    return db;
}

int32_t SMeterPosition(float level, float correctionDb) {
    // The added 1e-16 keeps the logarithm finite at level 0. A level of 0.0034 gives about 0 dB
    // and, uncorrected, position 56.
    double db = 20.0 * std::log10(294.11764315951456 * static_cast<double>(level) + 1e-16);
    db += correctionDb;
    const double v = db * 44.0 / 48.0 + 56.0;
    const int32_t position = TruncToInt32(v + 0.5);
    return std::max(position, 0);
}

void UpdateSMeter(TSMeter& meter, float x, float correctionDb) {
    FeedSMeter(meter, x);
    meter.Position = SMeterPosition(meter.Level, correctionDb);
}

const TAgcSpeed& AgcSpeed(int32_t agcType) {
    static constexpr TAgcSpeed speeds[3] = {
        {1, "Fast", 0.9995f, 10},
        {2, "Medium", 0.9998f, 50},
        {3, "Slow", 0.9999f, 150},
    };
    if (agcType == 1 || agcType == 2) return speeds[agcType - 1];
    return speeds[2];
}

void ApplyAgcSpeed(TSDR& sdr, int32_t agcType) {
    const TAgcSpeed& speed = AgcSpeed(agcType);
    sdr.AgcType = speed.Type;
    sdr.AgcDecay = speed.Decay;
    sdr.AgcHold = speed.Hold;
}

int32_t AgcThresholdProgress(double x, double width) {
    // Written so that a NaN width gives 0 too.
    if (!(width > 0.0)) return 0;
    return std::clamp(TruncToInt32(x * 100.0 / width), 0, 100);
}

float AgcThreshold(double progress) {
    // Adding 1 keeps the logarithm defined at progress 0; progress 20 gives about 0.0205.
    return static_cast<float>(0.06 - 0.03 * std::log10(0.99 * progress + 1.0));
}
