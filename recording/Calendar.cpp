#include "recording/Calendar.h"

namespace {

using namespace std::chrono;

// The Gregorian calendar repeats every 400 years, 146097 days: dates are worked out in the
// years 2000 .. 2799, which year_month_day holds, and moved back by whole cycles.
constexpr int64_t CycleYears = 400;
constexpr int64_t CycleDays = 146097;
constexpr int64_t BaseYear = 2000;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

TSystemTime SystemTimeAt(sys_time<milliseconds> t) {
    const sys_days day = floor<days>(t);
    const year_month_day ymd(day);
    const hh_mm_ss<milliseconds> hms(t - day);
    TSystemTime s;
    s.Year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
    s.Month = static_cast<uint16_t>(static_cast<unsigned>(ymd.month()));
    s.DayOfWeek = static_cast<uint16_t>(weekday(day).c_encoding());
    s.Day = static_cast<uint16_t>(static_cast<unsigned>(ymd.day()));
    s.Hour = static_cast<uint16_t>(hms.hours().count());
    s.Minute = static_cast<uint16_t>(hms.minutes().count());
    s.Second = static_cast<uint16_t>(hms.seconds().count());
    s.Milliseconds = static_cast<uint16_t>(hms.subseconds().count());
    return s;
}

TCalendarTime AdvanceCalendar(const TCalendarTime& t, int64_t delta) {
    if (delta <= 0) return t;
    // The time of day, and the whole days it carries.
    const int64_t total = int64_t{t.Hour} * 3600 + int64_t{t.Minute} * 60 + t.Second + delta;
    const int64_t carry = FloorDiv(total, 86400);
    const hh_mm_ss<seconds> hms{seconds{total - carry * 86400}};
    TCalendarTime r = t;
    r.Hour = static_cast<int32_t>(hms.hours().count());
    r.Minute = static_cast<int32_t>(hms.minutes().count());
    r.Second = static_cast<int32_t>(hms.seconds().count());
    const int64_t day = int64_t{t.Day} + carry;
    if (day < 1) {  // no date to move (see TCalendarTime)
        r.Day = static_cast<int32_t>(day);
        return r;
    }
    // Day `day` of the month, counted on from its first day.
    const int64_t shift = FloorDiv(int64_t{t.Year} - BaseYear, CycleYears);
    const int64_t offset = day - 1;
    const year_month_day first{year{static_cast<int>(t.Year - shift * CycleYears)},
                               month{static_cast<unsigned>(t.Month + 1)}, std::chrono::day{1}};
    const year_month_day ymd{sys_days(first) + days{offset % CycleDays}};
    const int64_t cycles = shift + offset / CycleDays;
    r.Year = static_cast<int32_t>(static_cast<int64_t>(static_cast<int>(ymd.year())) +
                                  cycles * CycleYears);
    r.Month = static_cast<int32_t>(static_cast<unsigned>(ymd.month())) - 1;
    r.Day = static_cast<int32_t>(static_cast<unsigned>(ymd.day()));
    return r;
}
