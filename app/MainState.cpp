#include "app/MainState.h"

#include <algorithm>

#include "dongle/Tuning.h"
#include "platform/Messages.h"

TMainState::TMainState(TSDR& sdr, TFCD& fcd) : sdr_(sdr), fcd_(fcd) {}

int32_t TMainState::PlacementOffset(int32_t mode, int32_t zoomFactor, double tunedHz,
                                    double passbandLoHz, double passbandHiHz) {
    if (!TSpanModel::IsZoomFactor(zoomFactor)) zoomFactor = 1;
    const int64_t q = 192000 / (4 * zoomFactor);
    // Distances as whole Hz in 64 bits: the absolute value of any truncated double fits.
    auto halfDistance = [](double hz) {
        const int64_t whole = TruncToInt32(hz);
        return (whole < 0 ? -whole : whole) / 2;
    };
    int64_t d = q;
    if (mode == ModeLSB) d = halfDistance(tunedHz - passbandLoHz) - q;
    if (mode == ModeUSB) d = q - halfDistance(passbandHiHz - tunedHz);
    return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

int32_t TMainState::DongleFrequencyInRange(int64_t hz) {
    return static_cast<int32_t>(std::clamp<int64_t>(hz, DongleMinHz, DongleMaxHz));
}

bool TMainState::SetDongleFrequencyOrQuit(int32_t hz, const char* failureText) {
    // The dongle is only ever asked for a frequency it tunes: a request below 150 kHz (a tuned
    // frequency near the bottom less the placement offset) or above 2.1 GHz goes to the limit.
    const bool ok = fcd_.SetDongleFrequency(static_cast<uint32_t>(DongleFrequencyInRange(hz)));
    if (!ok && !PlaybackOnly) FatalError(failureText);
    return ok;
}

void TMainState::RetuneDongle(int32_t hz) {
    if (span_ == nullptr) return;
    int32_t dongle = hz;
    if (dongle == 0) {
        const double tuned = sdr_.TunedFreq;
        const int32_t d = PlacementOffset(sdr_.Mode, span_->State().ZoomFactor, tuned,
                                          span_->PassbandLoFreq, span_->PassbandHiFreq);
        dongle = TruncToInt32(tuned - d + 0.5);
    }
    // At the ends of the range the dongle stays at its limit and the span around it; the tuned
    // frequency then lies off the span's centre, still inside the band.
    dongle = DongleFrequencyInRange(dongle);
    fcd_.PLLfreq = dongle;
    span_->SetSpanAround(dongle);
    SetDongleFrequencyOrQuit(fcd_.PLLfreq, DongleAccessErrorText);
    DongleReadbackPending = true;
    PllDisplayDirty = true;
    ForceRecentre = false;
}

void TMainState::TuningChanged() {
    if (span_ == nullptr) return;
    TSWState& sw = span_->State();
    if (fcd_.LoFrozen) {
        // A frozen dongle does not move, and a recentre asked for now is dropped rather than
        // kept for a later, unrelated gesture.
        ForceRecentre = false;
        double tuned = sdr_.TunedFreq;
        if (span_->ViewRightFreq < tuned) tuned = span_->ViewRightFreq;
        if (sw.ViewLeftFreq >= tuned) tuned = sw.ViewLeftFreq;
        sdr_.TunedFreq = tuned;
    } else {
        const double tuned = sdr_.TunedFreq;
        const double diff = tuned - PrevTunedFreq;
        // The passband marks travel with the tuned frequency.
        const double passbandLo = span_->PassbandLoFreq + diff;
        const double passbandHi = span_->PassbandHiFreq + diff;
        span_->PassbandLoFreq = passbandLo;
        span_->PassbandHiFreq = passbandHi;
        // The outer edges of the passband and the tuned frequency taken together.
        const int32_t r = TruncToInt32(tuned + 0.5);
        const int32_t hi = TruncToInt32(r > passbandHi ? r : passbandHi);
        const int32_t lo = TruncToInt32(r > passbandLo ? passbandLo : r);
        // A click tunes with diff = 0 and so never moves the dongle, even at the span's edge.
        if (ForceRecentre ||
            (diff != 0.0 && (hi >= span_->ViewRightFreq || lo <= sw.ViewLeftFreq))) {
            RetuneDongle(0);
        }
    }
    FreqDisplayDirty = true;
    span_->UpdateScale();
    RefreshDongleState();
    sdr_.PeakLevel = 0.0f;
}

void TMainState::RefreshDongleState() {
    if (!DongleReadbackPending) return;
    DongleReadbackPending = false;
    const bool ok = fcd_.ReadAll(fcd_.BiasTee, fcd_.LNAGain, fcd_.MixerGain, fcd_.IFGain,
                                 fcd_.RFFilter, fcd_.IFFilter);
    if (!ok && !PlaybackOnly) FatalError(DongleAccessErrorText);
    if (PlaybackOnly) {
        // So that a later save stores an IF gain of 0.
        fcd_.IFGain = 0;
        fcd_.RFFilter = 0;
        fcd_.IFFilter = 0;
    }
    if (View.DongleStateChanged) View.DongleStateChanged();
}

void TMainState::ZAPClick() {
    ZapPending = true;
    const int32_t mode = sdr_.Mode;
    if (mode == ModeAM || mode == ModeLSB || mode == ModeUSB) {
        const double tuned = sdr_.TunedFreq;
        PrevTunedFreq = tuned;
        sdr_.TunedFreq = ZapFrequency(tuned);
        TuningChanged();
    }
}
