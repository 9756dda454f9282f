// trevix-iqgen's options, for its parser and its --help text alike.
#pragma once

#include "tools/options/ToolOptions.h"

inline constexpr TToolOption IqgenOptions[] = {
    {"centre", "HZ", "the dongle frequency the file records (default 145800000)"},
    {"center", "HZ", "the same as --centre"},
    {"seconds", "S", "the length, more than 0 and up to 3600 seconds (10)"},
    {"bits", "16|24", "the sample width (16)"},
    {"start", "YYYY-MM-DDTHH:MM:SSZ", "the start time the file records, UTC (default: now)"},
    {"help", nullptr, "this text", 'h'},
};
