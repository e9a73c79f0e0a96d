#pragma once

// The course's activities that record into the report: which letter of which area each records,
// its scene and its name as the lessons give it. Written by tools/make-scenes.py from the
// lessons that build the scenes, so the school's pages name an activity as the app shows it.

#include <iterator>
#include <string_view>

namespace tavrosk::protocol {

// The report's groups: games (games_*), camera activities (ar_*), quests (cp_*).
enum class CourseArea { games, camera, quests };

struct CourseActivityRow {
    CourseArea area;
    char letter; // 'A' ...
    std::string_view scene;
    std::string_view name;
};

inline constexpr CourseActivityRow kCourseActivities[] = {
#include "protocol/course_activities.inc"
};

} // namespace tavrosk::protocol
