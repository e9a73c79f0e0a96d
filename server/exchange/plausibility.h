#pragma once

#include "protocol/course.h"
#include "server/exchange/report.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrosk::school {

// Why a report holds values that no play produces (a time below zero, a done counter below zero
// or above its group's number of activities, points outside what one run of the activity gives,
// as the course's table has them); nullopt when it holds none.
std::optional<std::string> implausible(const Report& report);

// What one run can give for the report's field at this index, when it holds points.
std::optional<protocol::PointsRange> points_range(std::size_t field);

// Why a report's times, summed, grew past what the wall-clock since the stored report (taken at
// `previous_at`, its times summing to `previous_seconds`) allows, a margin added for rounding and
// the clocks of several instances; nullopt when they did not, or there is no stored report.
std::optional<std::string> implausible_growth(
    const Report& report, std::optional<std::int64_t> previous_at, std::int64_t previous_seconds, std::int64_t now);
inline constexpr std::int64_t kTimeMarginSeconds = 300;

} // namespace tavrosk::school
