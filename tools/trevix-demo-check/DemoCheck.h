// trevix-demo-check: the receiver live on the --demo layer without windows or sound, to check
// the demo band's levels by measurement rather than by ear. The emulated dongle is tuned as
// trevix-listen tunes a dongle (the listening frequency 5 kHz above the dongle's in USB), the
// receiver runs for the given seconds on the simulated dongle card and the silent card, and
// what the card played is measured (and written to a WAV file if asked):
//
//   trevix-demo-check [--mode M] [--tune HZ] [--seconds S] [--volume V] [--out FILE.wav]
//                     [--speech-folder DIR] [--output-card NAME]
//
// With --output-card it plays on that real card instead (a part of its name, through
// PortAudio), as `trevixplus --demo` does, and measures nothing. Otherwise it prints the output's
// RMS and peak level (dBFS of the 16-bit card), the speech-to-pause ratio (SNR: the power of the
// loudest tenth of 50 ms frames over that of the quietest tenth, which fall into the pauses between
// the stations' phrases) and the S-meter at the end. Exit status: 0 done, 1 the run failed, 2 bad
// command line.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "tools/options/ToolOptions.h"

struct TDemoCheckOptions {
    int32_t Mode = 5;  // USB
    double TuneHz = 145820000.0;
    double Seconds = 12.0;
    float Volume = 50.0f;
    std::string Out;           // "": no file
    std::string SpeechFolder;  // "": beside the program, ../share/trevix-plus
    std::string OutputCard;    // not "": play on the real card of that name, measure nothing
    // Tests: the simulated cards' speed (virtual seconds per wall second; Seconds is wall
    // time) on a clock that waits for the input thread.
    double Speed = 1.0;
    bool Help = false;
};

struct TDemoCheckResult {
    bool Ok = false;
    double PlayedSeconds = 0.0;
    double RmsDbfs = -400.0, PeakDbfs = -400.0;
    double SnrDb = 0.0;
    int SMeter = 0;
    bool SpeechFromFiles = false;
};

extern const std::string DemoCheckUsage;
// The options ParseDemoCheckOptions takes, as the usage lists them.
std::span<const TToolOption> DemoCheckToolOptions();

bool ParseDemoCheckOptions(const std::vector<std::string>& args, TDemoCheckOptions& options,
                           std::string& error);
TDemoCheckResult RunDemoCheck(const TDemoCheckOptions& options, std::ostream& out,
                              std::ostream& err);
