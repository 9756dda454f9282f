/*
 * Squares the volume into a gain, then scales and clips the audio in place before integer
 * conversion.
 */
#include "engine/OutputStage.h"

#include "trevix_ipp/Ipp.h"

float OutputGain(float volumeLevel, bool fm, bool muted) {
    const float v = volumeLevel * 0.010101010101010102f;
    // Volume 50 gives about 0.765 here.
    float g = v * v * 3.0f;
    if (fm) g *= 3.0f;
    return muted ? 0.0f : g;
}

void RunOutputStage(float* audio, int n, float gain, int32_t* left, int32_t* right) {
    tvipp::MulCI(gain * FullScale24, audio, n);
    // Gains above 1 can pass full scale, so clipping precedes conversion.
    tvipp::ThresholdGtAbsI(audio, n, FullScale24);
    tvipp::ConvertRoundNearest(audio, left, n);
    tvipp::Copy(left, right, n);
}
