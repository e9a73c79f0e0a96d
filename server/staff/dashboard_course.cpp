/*
 * Builds the table that ties each lettered time field of a report to its activity's name and
 * points field, and sums totals over the areas. course_activities() builds the table on its first
 * call and hands out a view of that one copy afterwards. The table holds indices into
 * report_fields(), so it fits only reports laid out in that order.
 */
#include "server/staff/dashboard_course.h"

#include "protocol/course.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tavrosk::school {

namespace {

// Area and protocol::CourseArea are compared as numbers in build(), so their values must agree.
static_assert(static_cast<std::size_t>(protocol::CourseArea::quests) == static_cast<std::size_t>(Area::quests));

constexpr std::string_view kAreaPrefix[] = { "games_", "ar_", "cp_" };
// What a letter that no activity of the course records is called: "Missão T".
constexpr std::string_view kAreaSingular[] = { "Jogo", "Câmera", "Missão" };

std::optional<std::size_t> field_index(const std::string& column)
{
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].column == column) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<CourseActivity> build()
{
    // Every lettered time of the report, named from the course's lessons; a letter no lesson
    // records (only an older profile may fill it) keeps a name that says so.
    std::vector<CourseActivity> activities;
    // Counts matched course rows, so a row whose letter has no time field shows up as a shortfall
    // below.
    std::size_t named = 0;
    for (std::size_t area = 0; area < kAreaCount; ++area) {
        const std::string time_prefix = std::string(kAreaPrefix[area]) + "tempo_";
        for (const ReportField& field : report_fields()) {
            // Exactly one character may follow the prefix: games_tempo_a passes and gives 'A', a
            // longer ending is skipped.
            if (!field.column.starts_with(time_prefix) || field.column.size() != time_prefix.size() + 1) {
                continue;
            }
            const char lower = field.column.back();
            const char letter = static_cast<char>(lower - 'a' + 'A');
            std::string name = std::string(kAreaSingular[area]) + " " + letter + " (sem atividade no curso)";
            bool in_course = false;
            for (const protocol::CourseActivityRow& row : protocol::kCourseActivities) {
                if (static_cast<std::size_t>(row.area) == area && row.letter == letter) {
                    name = row.name;
                    in_course = true;
                    ++named;
                }
            }
            // The time index is always found, since the column came from report_fields(); a
            // missing pontos_ column leaves the points empty.
            activities.push_back({ static_cast<Area>(area), letter, std::move(name), *field_index(field.column),
                field_index(std::string(kAreaPrefix[area]) + "pontos_" + lower), in_course });
        }
    }
    if (named != std::size(protocol::kCourseActivities)) {
        throw std::logic_error("a course activity records a letter the report lacks");
    }
    return activities;
}

} // namespace

std::string_view area_name(Area area)
{
    constexpr std::string_view kNames[] = { "Jogos", "Atividades com câmera", "Missões" };
    return kNames[static_cast<std::size_t>(area)];
}

std::span<const CourseActivity> course_activities()
{
    // If build() throws, the static stays unset and the next call tries again.
    static const std::vector<CourseActivity> activities = build();
    return activities;
}

AreaTotals all_areas(const std::array<AreaTotals, kAreaCount>& areas)
{
    AreaTotals all;
    for (const AreaTotals& area : areas) {
        all.done += area.done;
        all.points += area.points;
        all.seconds += area.seconds;
    }
    return all;
}

} // namespace tavrosk::school
