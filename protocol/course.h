#pragma once

// The course's activities that record into the report: which letter of which area each records,
// its scene, its name as the lessons give it and the points one run of it can give. Written by
// tools/make-scenes.py from the lessons that build the scenes, so the school's pages name an
// activity as the app shows it and the school refuses points that no play gives.

#include <cstdint>
#include <iterator>
#include <limits>
#include <string_view>

namespace tavrosk::protocol {

// The report's groups: games (games_*), camera activities (ar_*), quests (cp_*).
enum class CourseArea { games, camera, quests };

// The bounds of an activity that sets none: a wrong answer that may be given again and again
// costs each time, so only the report's own numbers limit it.
inline constexpr std::int32_t kNoLeast = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kNoMost = std::numeric_limits<std::int32_t>::max();

struct CourseActivityRow {
    CourseArea area;
    char letter; // 'A' ...
    std::string_view scene;
    std::string_view name;
    // The least and the most points one run can give (0 and 0 where the area has no points).
    std::int32_t least;
    std::int32_t most;
};

inline constexpr CourseActivityRow kCourseActivities[] = {
#include "protocol/course_activities.inc"
};

struct PointsRange {
    std::int32_t least;
    std::int32_t most;
};

// The points one run of the activity recording this letter can give; a letter that no activity
// records keeps the 0 it starts with.
constexpr PointsRange points_range(CourseArea area, char letter)
{
    for (const CourseActivityRow& row : kCourseActivities) {
        if (row.area == area && row.letter == letter) {
            return { row.least, row.most };
        }
    }
    return { 0, 0 };
}

} // namespace tavrosk::protocol
