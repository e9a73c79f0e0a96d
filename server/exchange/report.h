#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/report_fields.h"

namespace tavrosk::school {

// One number of the progress report under its three names: the upload form field, the download
// reply member and the database column.
struct ReportField {
    std::string upload_name; // "Games_TempoA"
    std::string download_name; // "games_tempo_a"
    std::string column; // "games_tempo_a"
};

inline constexpr std::size_t kReportFieldCount = protocol::kReportFieldCount;

// The report's numbers in upload form order (Games_Feitas ... CP_PontosU).
using Report = std::array<std::int32_t, kReportFieldCount>;

std::span<const ReportField> report_fields();

// The report's three groups: games, camera activities, checkpoints.
inline constexpr std::size_t kReportGroups = 3;
inline constexpr std::string_view kReportGroupColumns[kReportGroups] = { "games", "ar", "cp" };

// Activities with time spent, the points and the seconds of one group, summed.
struct GroupTotals {
    std::int64_t done = 0;
    std::int64_t points = 0;
    std::int64_t seconds = 0;
};

std::array<GroupTotals, kReportGroups> report_totals(const Report& report);

} // namespace tavrosk::school
