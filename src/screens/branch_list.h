#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk {

class Dropdown;

// The school network's branch list: a JSON array of rows, each row an array of texts.
namespace branch_list {

inline constexpr std::size_t state_entry = 5;
inline constexpr std::size_t city_entry = 6;
inline constexpr std::size_t name_entry = 7;
inline constexpr std::size_t type_entry = 8;
inline constexpr std::size_t row_entries = 9;

// A row the picker can read: an array of at least nine entries whose entries 5 to 8 are texts.
bool usable_row(const nlohmann::json& row);

// Entry `entry` of a usable row (a reference into the row).
const std::string& entry_of(const nlohmann::json& row, std::size_t entry);

// A condition on a row: entry `entry` equals `text`.
struct Match {
    std::size_t entry;
    std::string_view text;
};

struct FillResult {
    std::size_t added = 0; // options added between the placeholder and the blank option
    std::size_t skipped = 0; // rows that are not usable
};

// Sets the options of `list` from the rows that match every condition: the placeholder, then
// entry `entry` of those rows sorted by byte order with each text once (an empty text is never
// added), then a single blank " " option. `work` receives the sorted texts; `on_added` hears
// every option added. The selection is left alone.
FillResult fill_options(const nlohmann::json& rows, std::span<const Match> match, std::size_t entry,
    const std::string& placeholder, Dropdown& list, std::vector<std::string>& work,
    const std::function<void(const std::string&)>& on_added = {});

} // namespace branch_list
} // namespace tavrosk
