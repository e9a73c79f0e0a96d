#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tavrosk {

// One number of the progress report under its three names: the upload form field, the download
// reply member and the database column.
struct ReportField {
    std::string upload_name; // "Games_TempoA"
    std::string download_name; // "games_tempo_a"
    std::string column; // "games_tempo_a"
};

inline constexpr std::size_t kReportFieldCount = 67;

// The report's numbers in upload form order (Games_Feitas ... CP_PontosU).
using Report = std::array<std::int32_t, kReportFieldCount>;

std::span<const ReportField> report_fields();

} // namespace tavrosk
