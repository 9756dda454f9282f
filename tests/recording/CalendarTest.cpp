// The recordings' calendar: the playback clock's carries and the "auxi" time records, across
// month ends, leap days, year ends and the epoch. The expected values are those of the
// hand-written carry loop the clock used before (checked against it case by case).
#include <gtest/gtest.h>

#include <array>

#include "recording/Calendar.h"

namespace {

TEST(Calendar, ThePlaybackClockCarriesAsTheCalendarDoes) {
    struct Case {
        TCalendarTime from;  // month 0 .. 11
        int64_t seconds;
        TCalendarTime to;
    };
    const Case cases[] = {
        {{2024, 0, 31, 23, 59, 59}, 1, {2024, 1, 1, 0, 0, 0}},   // January into February
        {{2024, 1, 28, 23, 59, 59}, 1, {2024, 1, 29, 0, 0, 0}},  // leap day
        {{2024, 1, 29, 23, 59, 59}, 1, {2024, 2, 1, 0, 0, 0}},
        {{2023, 1, 28, 23, 59, 59}, 1, {2023, 2, 1, 0, 0, 0}},   // no leap day
        {{2100, 1, 28, 23, 59, 59}, 1, {2100, 2, 1, 0, 0, 0}},   // a century is no leap year
        {{2000, 1, 28, 23, 59, 59}, 1, {2000, 1, 29, 0, 0, 0}},  // unless it divides by 400
        {{2024, 3, 30, 12, 0, 0}, 43200, {2024, 4, 1, 0, 0, 0}},
        {{2023, 11, 31, 23, 59, 59}, 1, {2024, 0, 1, 0, 0, 0}},  // year end
        {{1969, 11, 31, 23, 59, 59}, 1, {1970, 0, 1, 0, 0, 0}},  // the epoch
        {{1970, 0, 1, 0, 0, 0}, 365 * 86400, {1971, 0, 1, 0, 0, 0}},
        {{2024, 1, 29, 0, 0, 0}, 366 * 86400, {2025, 2, 1, 0, 0, 0}},
        {{2012, 1, 29, 0, 0, 0}, 146097LL * 86400, {2412, 1, 29, 0, 0, 0}},  // 400 years on
        {{65535, 11, 31, 23, 59, 59}, 1, {65536, 0, 1, 0, 0, 0}},   // the record's last year
        {{2024, 0, 31, 23, 75, 0}, 1, {2024, 1, 1, 0, 15, 1}},      // a minute beyond range
        {{2024, 5, 15, 10, 20, 30}, 0, {2024, 5, 15, 10, 20, 30}},  // nothing played
        {{0, 0, 0, 0, 0, 0}, 59, {0, 0, 0, 0, 0, 59}},  // no start time: the time played
        {{0, 0, 0, 0, 0, 0}, 90061, {0, 0, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const TCalendarTime got = AdvanceCalendar(c.from, c.seconds);
        EXPECT_EQ(got, c.to) << c.from.Year << "-" << c.from.Month + 1 << "-" << c.from.Day << " + "
                             << c.seconds << " s: " << got.Year << "-" << got.Month + 1 << "-"
                             << got.Day << " " << got.Hour << ":" << got.Minute << ":"
                             << got.Second;
    }
}

TEST(Calendar, TimeRecordsOfUtcTimePoints) {
    using namespace std::chrono;
    struct Case {
        sys_time<milliseconds> at;
        TSystemTime record;  // year, month 1 .. 12, day of week, day, h, m, s, ms
    };
    const Case cases[] = {
        {sys_days{1970y / 1 / 1} + 0ms, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {sys_days{1970y / 1 / 1} - 1ms, {1969, 12, 3, 31, 23, 59, 59, 999}},
        {sys_days{2024y / 2 / 29} + 12h + 34min + 56s + 789ms, {2024, 2, 4, 29, 12, 34, 56, 789}},
        {sys_days{2100y / 2 / 28} + 24h, {2100, 3, 1, 1, 0, 0, 0, 0}},
        {sys_days{2000y / 1 / 1} - 1s, {1999, 12, 5, 31, 23, 59, 59, 0}},
        {sys_days{2038y / 1 / 19} + 3h + 14min + 8s, {2038, 1, 2, 19, 3, 14, 8, 0}},
    };
    for (const Case& c : cases) {
        const TSystemTime t = SystemTimeAt(c.at);
        const TSystemTime& e = c.record;
        EXPECT_EQ((std::array<int, 8>{t.Year, t.Month, t.DayOfWeek, t.Day, t.Hour, t.Minute,
                                      t.Second, t.Milliseconds}),
                  (std::array<int, 8>{e.Year, e.Month, e.DayOfWeek, e.Day, e.Hour, e.Minute,
                                      e.Second, e.Milliseconds}))
            << c.at.time_since_epoch().count();
    }
}

}  // namespace
