#include "server/exchange/plausibility.h"

#include "protocol/course.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace tavrosk::school {

namespace {

// A group's done counter and how many activities (letters with a time) the group has, read off
// the report's own fields: "Games_Feitas" and "Games_TempoA" ... "Games_TempoH".
struct DoneCounter {
    std::size_t index;
    std::string_view name;
    std::int32_t activities;
};

std::vector<DoneCounter> done_counters()
{
    std::vector<DoneCounter> counters;
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view name = fields[i].upload_name;
        const auto cut = name.find("_Feitas");
        if (cut == std::string_view::npos) {
            continue;
        }
        const std::string tempo = std::string(name.substr(0, cut)) + "_Tempo";
        std::int32_t activities = 0;
        for (const ReportField& other : fields) {
            activities += other.upload_name.starts_with(tempo) && other.upload_name.size() == tempo.size() + 1;
        }
        counters.push_back({ i, name, activities });
    }
    return counters;
}

// The points fields with what one run of their activity can give.
struct PointsField {
    std::size_t index;
    std::string_view name;
    protocol::PointsRange range;
};

std::vector<PointsField> points_fields()
{
    std::vector<PointsField> points;
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (const auto range = points_range(i)) {
            points.push_back({ i, fields[i].upload_name, *range });
        }
    }
    return points;
}

} // namespace

std::optional<protocol::PointsRange> points_range(std::size_t field)
{
    // The field's area by its column's prefix ("games_pontos_a", "cp_pontos_u"), its letter by
    // the last character.
    const std::string& column = report_fields()[field].column;
    if (column.find("_pontos_") == std::string::npos) {
        return std::nullopt;
    }
    const auto area = column.starts_with("games") ? protocol::CourseArea::games : protocol::CourseArea::quests;
    return protocol::points_range(area, static_cast<char>(std::toupper(static_cast<unsigned char>(column.back()))));
}

std::optional<std::string> implausible(const Report& report)
{
    static const std::vector<DoneCounter> counters = done_counters();
    static const std::vector<PointsField> points = points_fields();
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (report[i] < 0 && fields[i].upload_name.find("_Tempo") != std::string::npos) {
            return fields[i].upload_name + " is a negative time";
        }
    }
    for (const DoneCounter& counter : counters) {
        const std::int32_t done = report[counter.index];
        if (done < 0 || done > counter.activities) {
            return std::string(counter.name) + " is outside 0 to " + std::to_string(counter.activities);
        }
    }
    for (const PointsField& field : points) {
        const std::int32_t value = report[field.index];
        if (value > field.range.most) {
            return std::string(field.name) + " is above " + std::to_string(field.range.most)
                + ", the most one run gives";
        }
        if (value < field.range.least) {
            return std::string(field.name) + " is below " + std::to_string(field.range.least)
                + ", the least one run gives";
        }
    }
    return std::nullopt;
}

std::optional<std::string> implausible_growth(
    const Report& report, std::optional<std::int64_t> previous_at, std::int64_t previous_seconds, std::int64_t now)
{
    if (!previous_at) {
        return std::nullopt;
    }
    std::int64_t seconds = 0;
    for (const GroupTotals& group : report_totals(report)) {
        seconds += group.seconds;
    }
    const std::int64_t grown = seconds - previous_seconds;
    const std::int64_t allowed = std::max<std::int64_t>(now - *previous_at, 0) + kTimeMarginSeconds;
    if (grown > allowed) {
        return "the times grew by " + std::to_string(grown) + " s in " + std::to_string(now - *previous_at)
            + " s since the stored report";
    }
    return std::nullopt;
}

} // namespace tavrosk::school
