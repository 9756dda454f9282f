/*
 * Picks the requested mode's FFT plan, filter spectrum and band edges from TSDR, as fractions of
 * the audio rate. The FFT start-up step comes first, then a filter redesign if that step asks for
 * one, then zeroed audio. The remaining functions keep no state: one copies its block, the others
 * do nothing.
 */
#include "dsp/DemodPlaceholders.h"

#include <algorithm>

namespace {
constexpr double AudioRateHz = 24000.0;
}

bool PlaceholderDemod(TSDR& sdr, TModeFlags& passbandChanged, int flagMode,
                      tvipp::Cf32* spectrum, float* audio) {
    (void)spectrum;
    tvipp::FftPlan* fft = nullptr;
    tvipp::Cf32* filter = nullptr;
    double high = 0.0, low = 0.0;
    const double passHigh = sdr.PassHigh, passLow = sdr.PassLow, pitch = sdr.CWPitch;
    switch (flagMode) {
        case ModeAM:
            fft = &sdr.AMFft, filter = sdr.AMFilter.data();
            high = std::min(passHigh / AudioRateHz, 0.4999), low = 0.001;
            break;
        case ModeLSB:
            fft = &sdr.LSBFft, filter = sdr.LSBFilter.data();
            high = std::min(passHigh / AudioRateHz, 0.4999), low = passLow / AudioRateHz;
            break;
        case ModeUSB:
            fft = &sdr.USBFft, filter = sdr.USBFilter.data();
            high = std::min(passHigh / AudioRateHz, 0.4999), low = passLow / AudioRateHz;
            break;
        case ModeCW:
            fft = &sdr.CWFft, filter = sdr.CWFilter.data();
            // The band is centred on the pitch: pitch 600 and PassHigh 300 give 900 / 24000 =
            // 0.0375 and 300 / 24000 = 0.0125.
            high = std::min((passHigh + pitch) / AudioRateHz, 0.4999);
            // Goes negative once PassHigh exceeds the pitch; the designer raises it to 0.001.
            low = (pitch - passHigh) / AudioRateHz;
            break;
        case ModeFM:
            fft = &sdr.FMFft, filter = sdr.FMFilter.data();
            high = 5500.0 / AudioRateHz, low = 0.0;
            break;
        default:
            // ModeECSS ends here too: true is returned with audio left unwritten.
            return true;
    }
    TDemodStart start;
    // On failure audio keeps its old contents.
    if (!BeginDemodBlock(sdr, passbandChanged, flagMode, *fft, start)) return false;
    if (start.redesign) {
        sdr.DesignPassband(filter, DemodFftSize, high, low, DemodFftOrder);
        FinishRedesign(passbandChanged, flagMode);
    }
    tvipp::Zero(audio, DemodBlock);
    return true;
}

void PlaceholderTrackCarrier(TSDR& sdr, const tvipp::Cf32* block) {
    (void)sdr;
    (void)block;
}

void PlaceholderBlankNoise(TSDR& sdr, const tvipp::Cf32* in, tvipp::Cf32* out) {
    (void)sdr;
    tvipp::Copy(in, out, DemodBlock);
}

void PlaceholderCWPeak(TSDR& sdr, float* audio) {
    (void)sdr;
    (void)audio;
}
