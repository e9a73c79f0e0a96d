/*
 * Turns CSV text for students or branches into storage records, all or nothing. Both imports run
 * the same path: checked_rows parses the text, picks one of two accepted headers and keeps the
 * rows of the right shape; the import then checks each row's content and gathers errors in one
 * shared list. Storage is called only when that list is still empty, so a single bad row stops the
 * write but every other row is still checked and reported. Errors carry their line number until
 * formatted sorts them and turns them into text.
 */
#include "server/admin/importer.h"

#include "server/staff/csv.h"
#include "server/transport/text.h"

#include <algorithm>
#include <iterator>

namespace tavrosk::school {

namespace {

using LineErrors = std::vector<std::pair<std::size_t, std::string>>;

// Errors in line order, whichever check found them.
std::vector<std::string> formatted(LineErrors errors)
{
    std::stable_sort(errors.begin(), errors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    for (const auto& [line, reason] : errors) {
        lines.push_back("line " + std::to_string(line) + ": " + reason);
    }
    return lines;
}

std::string join(const std::vector<std::string>& fields)
{
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        joined += i > 0 ? "," : "";
        joined += fields[i];
    }
    return joined;
}

// Parses the file, checks the header, and returns the rows of the right shape; errors go to
// `errors`. A syntax error or a wrong header leaves no rows at all.
std::vector<CsvRecord> checked_rows(
    std::string_view csv, std::string_view header, LineErrors& errors, std::string_view other_header = {})
{
    CsvTable table = parse_csv(csv);
    if (table.error) {
        errors.emplace_back(table.error->line, table.error->message);
        return {};
    }
    if (table.records.empty()) {
        errors.emplace_back(1, "missing header row \"" + std::string(header) + "\"");
        return {};
    }
    // The header is compared as rejoined fields, so it must match exactly, column order included.
    // When it equals the longer variant, that one becomes the expected header; otherwise the
    // shorter one stays and the error names both.
    const std::string found = join(table.records.front().fields);
    if (!other_header.empty() && found == other_header) {
        header = other_header;
    }
    // Commas plus one: the student header has 4 commas, so its rows need 5 fields, and 6 with
    // branch_id.
    const std::size_t columns = static_cast<std::size_t>(std::count(header.begin(), header.end(), ',')) + 1;
    if (found != header) {
        errors.emplace_back(table.records.front().line,
            "header must read \"" + std::string(header) + "\""
                + (other_header.empty() ? "" : " or \"" + std::string(other_header) + "\""));
        return {};
    }
    std::vector<CsvRecord> rows;
    for (auto it = table.records.begin() + 1; it != table.records.end(); ++it) {
        if (it->fields.size() != columns) {
            errors.emplace_back(it->line,
                "expected " + std::to_string(columns) + " columns, found " + std::to_string(it->fields.size()));
        } else if (!std::all_of(it->fields.begin(), it->fields.end(), is_clean_text)) {
            errors.emplace_back(it->line, "text is not valid UTF-8");
        } else {
            // Moving is fine because the table is local and its record is not read again.
            rows.push_back(std::move(*it));
        }
    }
    return rows;
}

} // namespace

ImportOutcome import_students_csv(ImportStorage& storage, std::string_view csv)
{
    ImportOutcome outcome;
    LineErrors errors;
    const std::vector<CsvRecord> rows = checked_rows(csv, kStudentCsvHeader, errors, kStudentBranchCsvHeader);
    std::vector<StudentInput> inputs;
    std::vector<std::size_t> lines;
    for (const CsvRecord& row : rows) {
        const auto& f = row.fields;
        if (f[2].empty()) {
            errors.emplace_back(row.line, "name is empty");
        } else if (f[0].empty() && f[1].empty()) {
            errors.emplace_back(row.line, "needs a matricula or an e-mail");
        } else if (character_count(f[0]) == 1) {
            // Sign-in looks a student number up only from 2 characters on.
            errors.emplace_back(row.line, "matricula must have at least 2 characters");
        } else {
            // A five-column file passes no branch at all, which differs from the empty string a
            // six-column file passes for an empty branch_id.
            inputs.push_back(StudentInput {
                f[0], f[1], f[2], f[3], f[4], f.size() > 5 ? std::optional<std::string>(f[5]) : std::nullopt });
            // Grows in step with inputs, so that the index storage reports for a conflict leads
            // back to the CSV line.
            lines.push_back(row.line);
        }
    }
    if (!errors.empty()) {
        outcome.errors = formatted(std::move(errors));
        return outcome;
    }
    const StudentUpsertResult result = storage.upsert_students(inputs);
    for (const auto& [index, reason] : result.conflicts) {
        errors.emplace_back(lines[index], reason);
    }
    outcome.errors = formatted(std::move(errors));
    // On a conflict the counts stay 0, in keeping with nothing having been imported.
    if (outcome.ok()) {
        outcome.added = result.added;
        outcome.updated = result.updated;
        outcome.rows = result.added + result.updated;
    }
    return outcome;
}

ImportOutcome import_branches_csv(ImportStorage& storage, std::string_view csv)
{
    ImportOutcome outcome;
    LineErrors errors;
    const std::vector<CsvRecord> rows = checked_rows(csv, kBranchCsvHeader, errors, kBranchPinCsvHeader);
    std::vector<Branch> branches;
    for (const CsvRecord& row : rows) {
        Branch branch;
        for (std::size_t i = 0; i < kBranchFields.size(); ++i) {
            // Column i goes to the member at kBranchFields[i], so that list must keep the column
            // order of the header. The optional PIN column comes right after it.
            branch.*kBranchFields[i] = row.fields[i];
        }
        const std::string pin = row.fields.size() > kBranchFields.size() ? row.fields[kBranchFields.size()] : "";
        if (pin == "sim" || pin == "1") {
            branch.student_pin = true;
        } else if (pin == "não" || pin == "0") {
            // An empty or absent PIN matches none of these cases and leaves student_pin as a new
            // Branch has it, distinct from an explicit no.
            branch.student_pin = false;
        } else if (!pin.empty()) {
            errors.emplace_back(row.line, "student_pin must read sim, não, 1, 0 or nothing");
            // Skips the checks below, so a row with a bad PIN reports only that error.
            continue;
        }
        if (branch.id.empty()) {
            errors.emplace_back(row.line, "branch_id is empty");
        } else if (branch.state.empty() || branch.city.empty() || branch.name.empty() || branch.type.empty()) {
            errors.emplace_back(row.line, "state, city, name and type must not be empty");
        } else {
            branches.push_back(std::move(branch));
        }
    }
    if (!errors.empty()) {
        outcome.errors = formatted(std::move(errors));
        return outcome;
    }
    storage.upsert_branches(branches);
    // Counts the rows handed over, new and known alike; added and updated stay 0 for branches.
    outcome.rows = branches.size();
    return outcome;
}

} // namespace tavrosk::school
