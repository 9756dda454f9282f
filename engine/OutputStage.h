// The audio output stage: volume, mute, hard clip and conversion of one demodulated block to the
// 24-bit-scale integers that go to the sound card (mono, the same samples left and right).
#pragma once

#include <cstdint>

constexpr float FullScale24 = 8388607.0f;

// Gain of the volume control: (volume / 99)^2 x 3 (so 99 gives 3, 100 a little more), x 3 more
// in FM, 0 when muted.
float OutputGain(float volumeLevel, bool fm, bool muted);

// audio (512 floats, full scale about 1.0; overwritten) -> left and right, rounded to nearest
// and clipped to +-8388607.
void RunOutputStage(float* audio, int n, float gain, int32_t* left, int32_t* right);
