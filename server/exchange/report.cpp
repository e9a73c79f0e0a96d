/*
 * Turns the protocol's list of field names into tables built once, on first use, and sums a report
 * by group with their help. A field's group and role are read off its column name, so the names
 * decide what report_totals() adds where.
 */
#include "server/exchange/report.h"

#include <string_view>
#include <vector>

namespace tavrosk::school {

namespace {

std::vector<ReportField> build_fields()
{
    std::vector<ReportField> fields;
    for (const protocol::ReportFieldNames& names : protocol::kReportFields) {
        fields.push_back({ std::string(names.upload), std::string(names.download), std::string(names.column) });
    }
    return fields;
}

// Each field's group and role, in field order.
struct FieldRole {
    std::size_t group;
    bool time;
    bool points;
};

std::vector<FieldRole> build_roles()
{
    std::vector<FieldRole> roles;
    for (const ReportField& field : report_fields()) {
        std::size_t group = 0;
        // The column has to start with one of the group prefixes, as nothing else ends this loop:
        // "games_tempo_a" gives group 0 and a time.
        while (!field.column.starts_with(std::string(kReportGroupColumns[group]) + "_")) {
            ++group;
        }
        roles.push_back({ group, field.column.find("_tempo_") != std::string::npos,
            field.column.find("_pontos_") != std::string::npos });
    }
    return roles;
}

} // namespace

std::array<GroupTotals, kReportGroups> report_totals(const Report& report)
{
    static const std::vector<FieldRole> roles = build_roles();
    std::array<GroupTotals, kReportGroups> totals {};
    for (std::size_t i = 0; i < report.size(); ++i) {
        GroupTotals& group = totals[roles[i].group];
        // Times of 40, 0 and 25 give 2 done and 65 seconds; a field that is neither time nor
        // points adds nothing.
        if (roles[i].time && report[i] > 0) {
            ++group.done;
            group.seconds += report[i];
        } else if (roles[i].points) {
            group.points += report[i];
        }
    }
    return totals;
}

std::span<const ReportField> report_fields()
{
    static const std::vector<ReportField> fields = build_fields();
    return fields;
}

} // namespace tavrosk::school
