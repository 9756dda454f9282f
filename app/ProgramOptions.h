// trevixplus's options, for its parser and its --help text alike (tests/tools checks the help
// against this table).
#pragma once

#include "tools/options/ToolOptions.h"

inline constexpr TToolOption ProgramOptionTable[] = {
    {"demo", nullptr,
     "run on the emulated dongle and a simulated dongle sound card (no dongle needed)"},
    {"rigctl", "ADDRESS:PORT",
     "serve Hamlib's rigctl protocol for satellite trackers such as gpredict (127.0.0.1:4532)", 0,
     true},
    {"help", nullptr, "this text", 'h'},
};
