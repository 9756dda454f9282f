// trevix-fcd: a command-line tool over TFCD for users and for checking a real dongle.
//
//   trevix-fcd [--emulate] COMMAND [--corr FACTOR]
//   list | query | readall | get-freq | set-freq HZ | lna 0|1 | mixer 0|1 | ifgain DB
//
// Frequencies are printed unsigned, as the dongle sends them; set-freq takes 150000 to
// 2100000000 Hz, the dongle's range.
//
// Exit status: 0 done, 1 the command failed (no dongle, a command failed, the read-back differs
// from what was set), 2 bad command line (a frequency outside the range included).
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "platform/Hid.h"
#include "tools/options/ToolOptions.h"

// The two backends the tool chooses from: the machine's HID devices, and the emulator that
// --emulate selects.
struct FcdToolBackends {
    HidLayer& hid;
    HidClock& clock;
    HidLayer& emulator;
    HidClock& emulatorClock;
};

// `args` without the program name.
int RunFcdTool(const std::vector<std::string>& args, const FcdToolBackends& backends,
               std::ostream& out, std::ostream& err);

// The options RunFcdTool takes, as its --help lists them.
std::span<const TToolOption> FcdToolOptions();
