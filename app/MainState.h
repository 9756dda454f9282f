// The logic half of the main window TMainForm: the values it shares with the engine
// (TMainShared), its tuning fields (TTuningHost) and the tuning contract: TuningChanged,
// RetuneDongle, the dongle read-back after a retune, and ZAP.
//
// Three frequencies meet here: the tuned frequency (TSDR::TunedFreq), the dongle frequency
// (TFCD::PLLfreq, the centre of the 192 kHz I/Q band) and the displayed span of the spectrum
// window (TSpanModel). The receiver chain shifts every block so that the tuned frequency lands at
// 0 Hz, so tuning moves freely inside the band; the dongle follows only when the tuned frequency
// and its passband leave the displayed span, or on request, and never while LoFrozen is set
// (I/Q recording or playback).
//
// GUI thread only. The input thread applies its own per-block tuning rules (CW ZAP snap, ECSS
// carrier follow, the tuned offset) in TProcessIn::ShiftToBaseband.
#pragma once

#include <cstdint>
#include <functional>

#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"
#include "engine/RunFlags.h"

class TMainState : public TMainShared, public TTuningHost {
  public:
    // Manual tuning suspends the ECSS carrier follow for this many blocks (0.8 s).
    static constexpr int32_t ManualEcssHold = 300;

    // sdr and fcd outlive this object.
    TMainState(TSDR& sdr, TFCD& fcd);
    TMainState(const TMainState&) = delete;
    TMainState& operator=(const TMainState&) = delete;

    // The spectrum window's model, attached once when the window exists; until then the
    // tuning operations do nothing. It must outlive its attachment.
    void AttachSpectrumWindow(TSpanModel* span) { span_ = span; }

    // The one way to act on a new tuned frequency. Callers, in this order: set PrevTunedFreq
    // (to the current TunedFreq, or to the new value when the passband marks must not travel);
    // store the new TunedFreq; optionally set ForceRecentre and EcssHold = ManualEcssHold;
    // then call this. First the tuned frequency is held within DongleMinHz ... DongleMaxHz,
    // whatever set it (a click beside the band's end, a tracker, a file). With LoFrozen the tuned
    // frequency is clamped to the displayed span and the dongle stays; otherwise the passband marks
    // travel with the change and the dongle is recentred when forced, or when the change carried
    // the tuned frequency or its passband onto or past an edge of the span. Then the digits are
    // marked dirty, the scale updated, the dongle read back if a retune asked for it, PeakLevel
    // reset.
    void TuningChanged() override;

    // hz != 0: the dongle goes to hz; hz = 0: placed for the tuned frequency, mode and zoom
    // (PlacementOffset). Either is held within the dongle's range (ClampToDongleRange), so a
    // tuned frequency near an end of the range places the dongle at that end. Then the span
    // follows, the dongle is programmed (a refusal while a dongle is in use ends the program), and
    // DongleReadbackPending and PllDisplayDirty are set and ForceRecentre cleared.
    void RetuneDongle(int32_t hz) override;

    // A value outside the dongle's range is never sent: the dongle goes to the nearer end of
    // it, and PLLfreq says so.
    bool SetDongleFrequencyOrQuit(int32_t hz, const char* failureText) override;

    // hz (corrected Hz) held where the dongle's own frequency, hz / corrFactor, stays within
    // DongleMinHz ... DongleMaxHz. A bad factor (not above 0) counts as 1.
    static int32_t ClampToDongleRange(double hz, double corrFactor);

    // After a retune or a load; does nothing unless DongleReadbackPending. Reads the dongle
    // state back into TFCD (a failure while a dongle is in use ends the program); without a
    // dongle the IF gain and both filter indices become 0. Then View.DongleStateChanged.
    void RefreshDongleState();

    // ZAPClick (button ZAP, keys "z" / "Z"): ZapPending for the next block (CW snaps to the
    // peak there); in AM, LSB and USB the tuned frequency is rounded to the nearest kHz now.
    // ECSS and FM do not move. The button look and the 50 ms wait are the window's.
    void ZAPClick();

    // Where the dongle goes for a tuned frequency: the tuned frequency sits at PLLfreq + d.
    // q = 192000 / (4 x zoomFactor) (48000 ... 3000; a zoom other than 1, 2, 4, 8, 16 counts
    // as 1). AM, ECSS, FM, CW: d = q, the middle of the right half of the span. USB: d = q -
    // floor(|trunc(passbandHi - tuned)| / 2), the middle of the passband at PLLfreq + q. LSB:
    // d = floor(|trunc(tuned - passbandLo)| / 2) - q, the middle of the passband at PLLfreq - q.
    static int32_t PlacementOffset(int32_t mode, int32_t zoomFactor, double tunedHz,
                                   double passbandLoHz, double passbandHiHz);

    // What the window does for the logic; GUI thread, empty entries do nothing.
    struct TView {
        std::function<void()> DongleStateChanged;  // gain, filter labels and radio buttons
    };
    TView View;

  private:
    TSDR& sdr_;
    TFCD& fcd_;
    TSpanModel* span_ = nullptr;
};
