// trevix-listen: a live receiver run from the command line, on the dongle's sound input and a
// chosen output card, without the windows. Once a second it prints the output queue's fill, the
// resampling ratio and the S-meter (and "no samples from the dongle" while the dongle sends
// nothing), until Ctrl-C (or --seconds); a second Ctrl-C ends it at once. This is how a user checks
// a dongle and a sound card.
//
//   trevix-listen [--mode M] [--tune HZ] [--output-card NAME] [--volume V] [--seconds S]
//                 [--simulate]
//
// M: AM, ECSS, FM, LSB, USB, CW or the mode number 1 .. 6 (USB). HZ: the frequency to listen to
// (145800000); the dongle is set that far below or above it that the file playback uses for
// the mode (8 kHz in AM, ECSS and FM, 5 kHz in the sidebands, 3 kHz in CW), away from its DC
// spur. NAME: a part of the output card's name (none: the system's default output). --simulate
// runs on simulated devices: a dongle that receives a carrier 1 kHz from HZ and a card that
// plays at its nominal rate.
//
// Exit status: 0 done, 1 the run could not start or ended on an error, 2 bad command line.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "platform/WaveAudio.h"
#include "tools/options/ToolOptions.h"

class TFCD;

struct TListenOptions {
    int32_t Mode = 5;  // USB
    double TuneHz = 145800000.0;
    std::string OutputCard;
    float Volume = 50.0f;
    double Seconds = 0.0;  // 0: until interrupted
    bool Simulate = false;
    bool Help = false;
};

extern const std::string ListenUsage;

// The options ParseListenOptions takes, as ListenUsage lists them.
std::span<const TToolOption> ListenToolOptions();

// `args` without the program name. False with the reason in `error`.
bool ParseListenOptions(const std::vector<std::string>& args, TListenOptions& options,
                        std::string& error);

// The dongle's centre frequency for listening at tuneHz in mode.
int32_t ListenCentreHz(double tuneHz, int32_t mode);

// Runs the receiver on `wave` until `interrupted` returns true, the time is up, or the run ends
// on a device error. `fcd` (may be null) is tuned to the centre frequency when it is open.
// Progress lines go to `out`, messages to `err`.
int RunListen(const TListenOptions& options, TWaveAudio& wave, TFCD* fcd, std::ostream& out,
              std::ostream& err, const std::function<bool()>& interrupted);
