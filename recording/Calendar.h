// Calendar arithmetic of the recordings, on std::chrono's calendar types (Gregorian, proleptic):
// the UTC time records of the "auxi" chunk, and the playback clock's carries.
#pragma once

#include <chrono>
#include <cstdint>

#include "recording/RecordName.h"

// The "auxi" chunk's time record of a UTC time point (day of week and milliseconds included).
// Years outside 0 .. 65535 do not fit the record's 16-bit field and wrap.
TSystemTime SystemTimeAt(std::chrono::sys_time<std::chrono::milliseconds> t);

// The playback clock's fields: month 0 .. 11, day of month from 1. Day 0 is the clock of a file
// without a date (all fields 0): it stays 0 until the time of day carries into it, so such a
// clock counts the time played.
struct TCalendarTime {
    int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    bool operator==(const TCalendarTime&) const = default;
};

// `t` moved on by `seconds` (> 0; 0 or less gives `t` unchanged): seconds carry into minutes,
// minutes into hours, hours into days, days past the month's end (29 February in leap years)
// into the next month, December into January of the next year. Fields beyond their range
// (a minute of 75 in a file's start time) carry the same way. Month must be 0 .. 11.
TCalendarTime AdvanceCalendar(const TCalendarTime& t, int64_t seconds);
