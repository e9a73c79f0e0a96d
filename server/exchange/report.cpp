#include "server/exchange/report.h"

#include <stdexcept>
#include <string_view>
#include <vector>

namespace tavrosk::school {

namespace {

// The report is three groups of the same shape; each group's numbers follow in this order.
struct ReportGroup {
    std::string_view upload; // prefix of the upload field names
    std::string_view download; // prefix of the download member names
    std::string_view column; // prefix of the database columns
    int letters; // activity letters A...
    bool has_points;
};

constexpr ReportGroup kGroups[] = {
    { "Games", "games", "games", 8, true }, // games A-H
    { "AR", "augmented-reality", "ar", 3, false }, // camera activities A-C
    { "CP", "checkpoints", "cp", 21, true }, // checkpoint slots A-U
};

std::vector<ReportField> build_fields()
{
    std::vector<ReportField> fields;
    const auto add = [&](const ReportGroup& g, std::string_view up, std::string_view down, std::string_view col) {
        fields.push_back({ std::string(g.upload) + "_" + std::string(up),
            std::string(g.download) + "_" + std::string(down), std::string(g.column) + "_" + std::string(col) });
    };
    for (const ReportGroup& g : kGroups) {
        add(g, "Feitas", "completude_feito", "feitas");
        add(g, "Total", "completude_total", "total");
        const auto add_lettered = [&](std::string_view up, std::string_view down) {
            for (int i = 0; i < g.letters; ++i) {
                const char upper = static_cast<char>('A' + i);
                const char lower = static_cast<char>('a' + i);
                add(g, std::string(up) + upper, std::string(down) + "_" + lower, std::string(down) + "_" + lower);
            }
        };
        add_lettered("Tempo", "tempo");
        if (g.has_points) {
            add_lettered("Pontos", "pontos");
        }
    }
    if (fields.size() != kReportFieldCount) {
        throw std::logic_error("report field table does not add up");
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
