#include "dsp/Sdr.h"

#include <algorithm>
#include <cstring>

using tvipp::Cf32;

TSDR::TSDR() {
    for (auto& filter : {&AMFilter, &USBFilter, &LSBFilter, &CWFilter, &FMFilter}) {
        filter->Allocate(DemodFftSize);
    }
    designTaps_.Allocate(DemodFftSize);

    // ECSS carrier filters, designed once for the program's life.
    struct Carrier {
        double cutoff;
        std::array<Cf32, CarrierFilterTaps>* taps;
        tvipp::FirC32* filter;
    };
    for (const Carrier& c : {Carrier{0.05, &CarrierWideTaps, &CarrierWide},
                             Carrier{0.001, &CarrierNarrowTaps, &CarrierNarrow}}) {
        std::array<double, CarrierFilterTaps> h{};
        tvipp::FirGenLowpass(c.cutoff, h.data(), CarrierFilterTaps, tvipp::Window::Bartlett, true);
        std::array<float, CarrierFilterTaps> real{};
        for (int i = 0; i < CarrierFilterTaps; ++i) {
            real[i] = static_cast<float>(h[i]);
            (*c.taps)[i] = Cf32(real[i], real[i]);
        }
        // (h, h) taps are h(1 + j): the filter object applies exactly that form.
        c.filter->Init(real.data(), CarrierFilterTaps, tvipp::TapForm::OnePlusJ, DemodBlock);
        // The same filter by fast convolution, which the carrier tracker runs.
        tvipp::FastFirDecimC32& fast = c.filter == &CarrierWide ? Tracker.Wide : Tracker.Narrow;
        fast.Init(real.data(), CarrierFilterTaps, 1, tvipp::TapForm::OnePlusJ, DemodBlock);
    }
}

bool TSDR::Prepare() {
    bool ok = true;
    for (tvipp::FftPlan* fft : {&AMFft, &USBFft, &LSBFft, &CWFft, &FMFft})
        ok = fft->Create(DemodFftOrder, tvipp::FftPlan::Hint::Accurate) && ok;
    if (!designFft_.Valid())
        ok = designFft_.Create(DemodFftOrder, tvipp::FftPlan::Hint::Accurate) && ok;
    for (TSidebandState* state : {&USBState, &LSBState, &CWState}) {
        if (!state->Inverse.Valid()) ok = state->Inverse.Create(DemodFftOrder) && ok;
    }
    if (!FMAudioFilter.Valid()) {
        // The sizes of every later design, so that DemodFM's redesigns only change the taps.
        // Until the first design it passes the audio unchanged.
        std::array<double, std::tuple_size_v<decltype(FMAudioTaps)>> impulse{};
        impulse[0] = 1.0;
        ok = FMAudioFilter.Init(impulse.data(), static_cast<int>(impulse.size()), DemodBlock) && ok;
    }
    return ok;
}

bool TSDR::DesignPassband(int32_t mode, Cf32* spectrum, int n, double high, double low, int order) {
    if (DesignPassbandHook) DesignPassbandHook();
    if (spectrum == nullptr || order != DemodFftOrder || n != DemodFftSize) return false;
    if (!designFft_.Valid() && !designFft_.Create(order, tvipp::FftPlan::Hint::Accurate)) {
        return false;
    }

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
        designTaps_[i] = Cf32(h, -h);
    }
    tvipp::Zero(designTaps_.data() + taps, n - taps);
    return designFft_.Forward(designTaps_.data(), spectrum);
}

bool BeginDemodBlock(TSDR& sdr, int initMode, bool flagTaken, tvipp::FftPlan& fft,
                     TDemodStart& start) {
    start = TDemodStart{};
    if (sdr.InitPending[initMode]) {
        if (!fft.Valid() && !fft.Create(DemodFftOrder, tvipp::FftPlan::Hint::Accurate))
            return false;
        sdr.InitPending[initMode] = false;
        start.firstBlock = true;
    }
    start.redesign = start.firstBlock || flagTaken;
    return true;
}
