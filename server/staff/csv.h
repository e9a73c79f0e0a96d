#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk::school {

struct CsvRecord {
    std::size_t line = 0; // line on which the record starts, from 1
    std::vector<std::string> fields;
};

struct CsvError {
    std::size_t line = 0;
    std::string message;
};

struct CsvTable {
    std::vector<CsvRecord> records;
    std::optional<CsvError> error; // parsing stops at the first syntax error
};

// RFC 4180: comma separated, fields optionally in double quotes (which may hold commas, line
// breaks and "" for a quote), CRLF or LF line ends. A leading UTF-8 byte order mark (as spreadsheet
// programs write) is skipped, and empty lines are ignored.
CsvTable parse_csv(std::string_view text);

// One cell as the staff's CSV files write it, ready to be joined by commas. A spreadsheet takes a
// cell that starts with "=" and the like for a formula: a student named "=HYPERLINK(...)" must
// stay a name.
std::string csv_cell(std::string_view text);

} // namespace tavrosk::school
