#include "server/exchange/plausibility.h"

#include "protocol/course.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace tavrosk::school {

namespace {

// A field with the least and the most that play gives it: a group's done counter, 0 to the
// group's activities (letters with a time, read off the report's own fields: "Games_Feitas" and
// "Games_TempoA" ... "Games_TempoH"), and points, what one run of the activity gives.
struct BoundedField {
    std::size_t index;
    std::string_view name;
    std::int32_t least;
    std::int32_t most;
};

std::vector<BoundedField> bounded_fields()
{
    std::vector<BoundedField> bounded;
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view name = fields[i].upload_name;
        if (const auto range = points_range(i)) {
            bounded.push_back({ i, name, range->least, range->most });
            continue;
        }
        const auto cut = name.find("_Feitas");
        if (cut == std::string_view::npos) {
            continue;
        }
        const std::string tempo = std::string(name.substr(0, cut)) + "_Tempo";
        std::int32_t activities = 0;
        for (const ReportField& other : fields) {
            activities += other.upload_name.starts_with(tempo) && other.upload_name.size() == tempo.size() + 1;
        }
        bounded.push_back({ i, name, 0, activities });
    }
    return bounded;
}

// Why the value is out of the field's bounds; a bound the activity does not have goes unnamed.
std::string outside(const BoundedField& field)
{
    const std::string name(field.name);
    if (field.least == protocol::kNoLeast) {
        return name + " is above " + std::to_string(field.most);
    }
    if (field.most == protocol::kNoMost) {
        return name + " is below " + std::to_string(field.least);
    }
    return name + " is outside " + std::to_string(field.least) + " to " + std::to_string(field.most);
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
    static const std::vector<BoundedField> bounded = bounded_fields();
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (report[i] < 0 && fields[i].upload_name.find("_Tempo") != std::string::npos) {
            return fields[i].upload_name + " is a negative time";
        }
    }
    for (const BoundedField& field : bounded) {
        if (report[field.index] < field.least || report[field.index] > field.most) {
            return outside(field);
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
