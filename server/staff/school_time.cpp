/*
 * Shifts instants by the fixed school offset before dividing them into weeks or splitting them
 * into calendar fields, so the server's own time zone plays no part.
 */
#include "server/staff/school_time.h"

#include <cstdio>
#include <ctime>

namespace tavrosk::school::school_time {

namespace {

// The epoch was a Thursday: three days on, weeks break at Monday.
constexpr std::int64_t kMondayShift = 3 * kDay;

// Rounds down where plain division rounds towards zero: floor_div(-1, kWeek) is -1, not 0, so
// instants before the first Monday get their own week.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

} // namespace

std::int64_t week_of(std::int64_t at) { return floor_div(at + kUtcOffset + kMondayShift, kWeek); }

std::int64_t week_start(std::int64_t at) { return week_of(at) * kWeek - kMondayShift - kUtcOffset; }

std::string format_time(std::int64_t at)
{
    const std::time_t shifted = static_cast<std::time_t>(at + kUtcOffset);
    std::tm tm {};
    gmtime_r(&shifted, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
        tm.tm_hour, tm.tm_min);
    return text;
}

// "25/12/2026" is ten characters; the cut relies on a four-digit year.
std::string format_date(std::int64_t at) { return format_time(at).substr(0, 10); }

std::string minutes_text(std::int64_t seconds) { return std::to_string(minutes(seconds)) + " min"; }

} // namespace tavrosk::school::school_time
