#pragma once

#include <cstdint>
#include <string>

namespace tavrosk::school {

// The schools keep São Paulo time: UTC-3, without summer time since 2019. Every date and week the
// staff pages show is counted here.
namespace school_time {

inline constexpr std::int64_t kUtcOffset = -3 * 3600;
inline constexpr std::int64_t kDay = 24 * 3600;
inline constexpr std::int64_t kWeek = 7 * kDay;

// The week an instant falls in (weeks start on Monday 00:00, school time), as a count of weeks.
std::int64_t week_of(std::int64_t at);
// The Monday 00:00 (school time) that starts that instant's week, in seconds since the epoch.
std::int64_t week_start(std::int64_t at);

// "25/12/2026 14:05" and "25/12/2026".
std::string format_time(std::int64_t at);
std::string format_date(std::int64_t at);

// Time spent as the pages count it: a started minute counts.
inline constexpr std::int64_t minutes(std::int64_t seconds) { return (seconds + 59) / 60; }
std::string minutes_text(std::int64_t seconds); // "3 min"

} // namespace school_time

} // namespace tavrosk::school
