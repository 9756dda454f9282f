// trevixplus's options, for its parser and its --help text alike (tests/tools checks the help
// against this table).
#pragma once

#include "tools/options/ToolOptions.h"

inline constexpr TToolOption ProgramOptionTable[] = {
    {"demo", nullptr,
     "run on the emulated dongle and a simulated dongle sound card (no dongle needed)"},
    {"help", nullptr, "this text", 'h'},
};
