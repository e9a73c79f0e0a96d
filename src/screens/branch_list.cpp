/*
 * Turns the rows of the branch list into the options of one dropdown. fill_options() drops rows
 * that usable_row() refuses, keeps those that meet each condition, and reads their texts with
 * entry_of(), which relies on that check having passed.
 */
#include "screens/branch_list.h"

#include "platform/ui/widgets.h"

#include <nlohmann/json.hpp>
#include <algorithm>

namespace tavrosk::branch_list {

bool usable_row(const nlohmann::json& row)
{
    // The size check comes first, so the loop below can index up to entry 8.
    if (!row.is_array() || row.size() < row_entries)
        return false;
    for (std::size_t e = state_entry; e <= type_entry; ++e)
        if (!row[e].is_string())
            return false;
    return true;
}

const std::string& entry_of(const nlohmann::json& row, std::size_t entry)
{
    // get_ref throws when the entry is not a text, and the reference lasts only as long as the row
    // is unchanged.
    return row[entry].get_ref<const std::string&>();
}

FillResult fill_options(const nlohmann::json& rows, std::span<const Match> match, std::size_t entry,
    const std::string& placeholder, Dropdown& list, std::vector<std::string>& work,
    const std::function<void(const std::string&)>& on_added)
{
    FillResult result;
    work.clear();
    // Anything but an array counts as no rows: the list still gets its placeholder and blank
    // option.
    if (rows.is_array()) {
        work.reserve(rows.size());
        for (const auto& row : rows) {
            if (!usable_row(row)) {
                ++result.skipped;
                continue;
            }
            // With no conditions, each usable row matches.
            bool matches = std::all_of(
                match.begin(), match.end(), [&](const Match& m) { return entry_of(row, m.entry) == m.text; });
            if (matches)
                work.push_back(entry_of(row, entry));
        }
    }
    // Byte order: the same on every platform, and fast enough for lists of many thousands.
    std::sort(work.begin(), work.end());
    list.clear_options();
    list.add_option(placeholder);
    // Starting from the empty text keeps an empty entry out; duplicates are adjacent once sorted.
    const std::string* previous = nullptr;
    static const std::string empty;
    for (const auto& text : work) {
        if (text == (previous ? *previous : empty))
            continue;
        list.add_option(text);
        // Points into work, so on_added must not change that vector. Sorted texts "", "A", "A",
        // "B" add A and B, and added becomes 2.
        previous = &text;
        ++result.added;
        if (on_added)
            on_added(text);
    }
    list.add_option(" ");
    return result;
}

} // namespace tavrosk::branch_list
