// Doppler tuning shared by the tracker links and the rigctl server: the tuned frequency moves by
// the change of the Doppler-corrected downlink between updates, so a manual fine tuning made
// during a pass is kept.
//
// GUI thread only (it calls the main window's tuning contract).
#pragma once

#include <cstdint>

#include "tracking/TrackerUpdates.h"

class TSDR;
class TTuningHost;

namespace tracking {

// The tuned frequencies a tracker may reach (Hz): the receiver's range.
constexpr double MinTunedHz = 150000.0;
constexpr double MaxTunedHz = 2100000000.0;

// What a link tunes: the program's tuned frequency and the main window's tuning contract.
class TTrackerTuning {
  public:
    virtual ~TTrackerTuning() = default;
    virtual double TunedFreq() const = 0;
    // A Doppler correction: PrevTunedFreq = current, TunedFreq = hz, TuningChanged.
    virtual void Retune(double hz) = 0;
};

// The program's: TSDR::TunedFreq and the main window's TTuningHost. Both outlive it.
class THostTuning final : public TTrackerTuning {
  public:
    THostTuning(TSDR& sdr, TTuningHost& host) : sdr_(sdr), host_(host) {}
    double TunedFreq() const override;
    void Retune(double hz) override;

  private:
    TSDR& sdr_;
    TTuningHost& host_;
};

// One link's Doppler state. Start at every start of the link; each link has its own.
class TDopplerFollower {
  public:
    // The link starts (or its conversation opens): the next step is taken from the tuned
    // frequency now, truncated to whole Hz.
    void Start(double tunedHz);
    // CanApply tells in advance what Apply would do: false when the tuned frequency would leave
    // MinTunedHz ... MaxTunedHz (the update is then refused whole and the state stays).
    // tracking: false gives a step of 0 (updates before the link reported itself open).
    bool CanApply(int64_t downlinkHz, bool tracking, const TTrackerTuning& tuning) const;
    // Moves the tuned frequency by downlink - last downlink (0 unless tracking) and keeps the
    // downlink. Call only after CanApply said yes.
    void Apply(int64_t downlinkHz, bool tracking, TTrackerTuning& tuning);

    int64_t LastDownlink() const { return lastDownlink_; }
    int64_t DopplerStep() const { return step_; }  // the step applied last (Hz)

  private:
    int64_t lastDownlink_ = 0;  // Hz
    int64_t step_ = 0;          // Hz
};

}  // namespace tracking
