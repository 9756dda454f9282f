#include "dsp/Sdr.h"

#include <algorithm>
#include <cstring>

using tvipp::Cf32;

// The stages design what they own (the carrier filters, once for the program's life) in their
// constructors; the defaults of the record are its member initialisers.
TSDR::TSDR() = default;

bool TSDR::Prepare(int32_t onlyMode) {
    // The demodulators a run in onlyMode reaches: ECSS runs AM until the carrier locks, then
    // the two sidebands; AM and ECSS track the carrier.
    const auto used = [onlyMode](int32_t mode) {
        return onlyMode == AllModes || onlyMode == mode ||
               (onlyMode == ModeECSS && (mode == ModeAM || mode == ModeUSB || mode == ModeLSB));
    };
    bool ok = Designer.Prepare();
    if (used(ModeAM)) ok = DemodAM.Prepare() && CarrierTracker.Prepare() && ok;
    if (used(ModeUSB)) ok = DemodUSB.Prepare() && ok;
    if (used(ModeLSB)) ok = DemodLSB.Prepare() && ok;
    if (used(ModeCW)) ok = DemodCW.Prepare() && ok;
    if (used(ModeFM)) ok = DemodFM.Prepare() && ok;
    return ok;
}

TPassbandDesigner::TPassbandDesigner() { taps_.Allocate(DemodFftSize); }

bool TPassbandDesigner::Prepare() {
    return fft_.Valid() || fft_.Create(DemodFftOrder, tvipp::FftPlan::Hint::Accurate, FftUses);
}

bool TPassbandDesigner::Design(int32_t mode, Cf32* spectrum, int n, double high, double low,
                               int order) {
    if (Hook) Hook();
    if (spectrum == nullptr || order != DemodFftOrder || n != DemodFftSize) return false;
    if (!fft_.Valid() && !fft_.Create(order, tvipp::FftPlan::Hint::Accurate, FftUses)) return false;

    // A low edge beyond the top of the band can only come from a bad setting; keep the band
    // inside the audio band instead of designing above the Nyquist limit. In range this changes
    // nothing.
    low = std::min(low, 0.499 - 0.0001);
    low = std::max(low, 0.001);
    high = std::min(high, 0.499);
    high = std::max(high, 0.002);
    if (!(high > low + 0.0001)) high = low + 0.0001;

    const int taps = n - 511;
    bool designed;
    if (mode == ModeAM || mode == ModeFM) {
        designed =
            tvipp::FirGenLowpass(high, realTaps_.data(), taps, tvipp::Window::Blackman, true);
    } else {
        designed =
            tvipp::FirGenBandpass(low, high, realTaps_.data(), taps, tvipp::Window::Blackman, true);
    }
    if (!designed) return false;

    // h(1 - j): gain sqrt(2), phase -45 degrees, which the demodulators' levels include.
    for (int i = 0; i < taps; ++i) {
        const float h = static_cast<float>(realTaps_[i]);
        taps_[i] = Cf32(h, -h);
    }
    tvipp::Zero(taps_.data() + taps, n - taps);
    return fft_.Forward(taps_.data(), spectrum);
}
