// What the recorders take from the rest of the program: the recordings folder, the UTC clock and
// the dongle frequency; and MakeRecordName, which names a new recording from them.
//
// The real backends: ProgramFolders().Recordings (platform/ProgramFolder.h: the executable's
// folder when it is the program folder, else $XDG_DATA_HOME/trevix-plus/recordings/); the system
// clock in UTC. Tests pass a temporary folder and a fixed clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Shared.h"

// A UTC time in the layout of the "auxi" chunk's time records: eight 16-bit fields.
struct TSystemTime {
    uint16_t Year = 0;
    uint16_t Month = 0;      // 1 .. 12
    uint16_t DayOfWeek = 0;  // 0 Sunday .. 6
    uint16_t Day = 0;        // 1 .. 31
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint16_t Milliseconds = 0;
};

using TUtcClock = std::function<TSystemTime()>;

// The system clock, UTC.
TSystemTime SystemTimeNow();

struct TRecordEnv {
    std::string Folder;                         // with a trailing separator (or "")
    TUtcClock Clock;                            // UTC
    const Relaxed<int32_t>* PLLfreq = nullptr;  // the dongle frequency, Hz; nullptr reads as 0
};

// Folder + "Trevix+_YYYYMMDD_hhmmssZ_<kHz>kHz" + extension for I/Q files (the dongle frequency
// in kHz rounded to nearest), Folder + "Trevix+_YYYYMMDD_hhmmssZ" + extension for ".mp3". When
// that file exists already, "_2", "_3", ... goes before the extension: a new recording never
// replaces an old one.
std::string MakeRecordName(const TRecordEnv& env, const std::string& extension);
