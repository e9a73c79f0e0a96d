#pragma once

#include "server/exchange/report.h"
#include "server/storage/storage.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrosk::school {

// The three areas of the course, as the app's menus name them.
enum class Area : std::size_t { games, camera, quests, count };
inline constexpr std::size_t kAreaCount = static_cast<std::size_t>(Area::count);

std::string_view area_name(Area area);

// One activity of the course: the letter it records into and where its numbers sit in a report.
struct CourseActivity {
    Area area;
    char letter; // 'A' ...
    std::string name; // as the course's lessons call it
    std::size_t time_field; // seconds
    std::optional<std::size_t> points_field; // camera activities have no points
    bool in_course; // false for a letter no activity writes (only an older profile may fill it)
};

// Every letter of the report in course order: games, camera activities, quests.
std::span<const CourseActivity> course_activities();

// An area is a group of the report, in the same order.
using AreaTotals = GroupTotals;
static_assert(kAreaCount == kReportGroups);

// A report's activities done, points and time, per area (kept with each stored report too).
inline std::array<AreaTotals, kAreaCount> area_totals(const Report& report) { return report_totals(report); }
// The areas' totals summed.
AreaTotals all_areas(const std::array<AreaTotals, kAreaCount>& areas);

} // namespace tavrosk::school
