#include "app/MainState.h"

#include <algorithm>
#include <cmath>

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

int32_t TMainState::ClampToDongleRange(double hz, double corrFactor) {
    if (!(corrFactor > 0.0) || !std::isfinite(corrFactor)) corrFactor = 1.0;
    const double lowest = std::ceil(DongleMinHz * corrFactor);
    const double highest = std::min(std::floor(DongleMaxHz * corrFactor), double{INT32_MAX});
    if (!(hz >= lowest)) return static_cast<int32_t>(lowest);  // NaN as well
    if (hz > highest) return static_cast<int32_t>(highest);
    return static_cast<int32_t>(hz);
}

bool TMainState::SetDongleFrequencyOrQuit(int32_t hz, const char* failureText) {
    // The dongle takes unsigned Hz: a negative value would go out as its unsigned pattern, and
    // one outside the dongle's range asks for what it cannot tune. The nearer end instead.
    const int32_t held = ClampToDongleRange(hz, fcd_.CorrFactor);
    if (held != hz) fcd_.PLLfreq = held;
    const bool ok = fcd_.SetDongleFrequency(static_cast<uint32_t>(held));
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
    // Near an end of the range the dongle stays at that end; the tuned frequency, itself held
    // within the range, is then at most the placement offset from it, inside the band.
    dongle = ClampToDongleRange(dongle, fcd_.CorrFactor);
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
    {
        // A change that asked the passband marks to stay (PrevTunedFreq = the new value) still
        // asks so once the value is held inside the range.
        const double tuned = sdr_.TunedFreq;
        double held = tuned;
        if (!(tuned >= DongleMinHz)) {
            held = DongleMinHz;  // NaN as well
        } else if (tuned > DongleMaxHz) {
            held = DongleMaxHz;
        }
        if (held != tuned || tuned != tuned) {
            if (PrevTunedFreq == tuned || PrevTunedFreq != PrevTunedFreq) PrevTunedFreq = held;
            sdr_.TunedFreq = held;
        }
    }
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
