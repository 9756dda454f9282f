// Stand-ins for the demodulators until they are built: each follows the real first-use and
// redesign protocol (FFT context, filter design into its spectrum, flags) and produces silence.
#pragma once

#include "dsp/Sdr.h"

// Demodulates one block of 2048 bins into 512 silent samples. flagMode selects the filter,
// FFT context and flags exactly as the demodulator of that mode will. False only when its FFT
// cannot be created.
bool PlaceholderDemod(TSDR& sdr, TModeFlags& passbandChanged, int flagMode,
                      tvipp::Cf32* spectrum, float* audio);

// Carrier tracker stand-in: measures nothing and leaves the lock state as it is.
void PlaceholderTrackCarrier(TSDR& sdr, const tvipp::Cf32* block);

// Noise blanker stand-in: passes the block through.
void PlaceholderBlankNoise(TSDR& sdr, const tvipp::Cf32* in, tvipp::Cf32* out);

// CW peak filter stand-in: leaves the audio as it is.
void PlaceholderCWPeak(TSDR& sdr, float* audio);
