/*
 * Imports students and branches from CSV text in stages: the file's shape is checked first, then
 * each row's required values, and only then is the storage called. Each stage collects the errors
 * of all its rows before stopping, so one run can report many bad lines, and a single one keeps
 * every row from reaching the storage. Conflicts among students that only the storage can find are
 * added to the same error list afterwards.
 */
#include "server/importer.h"

#include "server/csv.h"
#include "server/text.h"

#include <algorithm>
#include <iterator>

namespace tavrosk {

namespace {

std::string line_error(std::size_t line, const std::string& reason) {
    return "line " + std::to_string(line) + ": " + reason;
}

std::string join(const std::vector<std::string>& fields) {
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        joined += i > 0 ? "," : "";
        joined += fields[i];
    }
    return joined;
}

// Parses the file and checks the header and the column count of every row; what is left in
// outcome.errors stops the import.
std::vector<CsvRecord> checked_rows(std::string_view csv, std::string_view header, ImportOutcome& outcome) {
    CsvTable table = parse_csv(csv);
    if (table.error) {
        outcome.errors.push_back(line_error(table.error->line, table.error->message));
        return {};
    }
    if (table.records.empty()) {
        outcome.errors.push_back("line 1: missing header row \"" + std::string(header) + "\"");
        return {};
    }
    // The expected width comes from the header itself: two commas mean three columns.
    const std::size_t columns = static_cast<std::size_t>(std::count(header.begin(), header.end(), ',')) + 1;
    // The match is exact, so renamed, reordered or differently cased columns are refused rather
    // than read into the wrong fields.
    if (join(table.records.front().fields) != header) {
        outcome.errors.push_back(line_error(table.records.front().line,
                                            "header must read \"" + std::string(header) + "\""));
        return {};
    }
    std::vector<CsvRecord> rows(std::make_move_iterator(table.records.begin() + 1),
                                std::make_move_iterator(table.records.end()));
    for (const CsvRecord& row : rows) {
        if (row.fields.size() != columns) {
            outcome.errors.push_back(line_error(row.line, "expected " + std::to_string(columns) + " columns, found " +
                                                              std::to_string(row.fields.size())));
            // A row of the wrong width gets this one error and its text is not examined.
            continue;
        }
        for (const std::string& field : row.fields) {
            if (!is_clean_text(field)) {
                outcome.errors.push_back(line_error(row.line, "text is not valid UTF-8"));
                break;
            }
        }
    }
    return rows;
}

}  // namespace

ImportOutcome import_students_csv(Storage& storage, std::string_view csv) {
    ImportOutcome outcome;
    const std::vector<CsvRecord> rows = checked_rows(csv, kStudentCsvHeader, outcome);
    // Fields are indexed below without a size check, so a row with missing columns must not get
    // past this point.
    if (!outcome.ok()) {
        return outcome;
    }
    std::vector<StudentInput> inputs;
    std::vector<std::size_t> lines;
    for (const CsvRecord& row : rows) {
        const auto& f = row.fields;
        // The checks form one chain, so a row reports only its first problem.
        if (f[2].empty()) {
            outcome.errors.push_back(line_error(row.line, "name is empty"));
        } else if (f[0].empty() && f[1].empty()) {
            outcome.errors.push_back(line_error(row.line, "needs a matricula or an e-mail"));
        } else if (character_count(f[0]) == 1) {
            // Sign-in looks a student number up only from 2 characters on.
            outcome.errors.push_back(line_error(row.line, "matricula must have at least 2 characters"));
        } else {
            inputs.push_back(StudentInput{f[0], f[1], f[2], f[3], f[4]});
            lines.push_back(row.line);
        }
    }
    if (!outcome.ok()) {
        return outcome;
    }
    const StudentUpsertResult result = storage.upsert_students(inputs);
    for (const auto& [index, reason] : result.conflicts) {
        outcome.errors.push_back(line_error(lines[index], reason));
    }
    // The counts are filled in only when there was no conflict, so an outcome with errors does not
    // report added or updated rows.
    if (outcome.ok()) {
        outcome.added = result.added;
        outcome.updated = result.updated;
        outcome.rows = result.added + result.updated;
    }
    return outcome;
}

ImportOutcome import_branches_csv(Storage& storage, std::string_view csv) {
    ImportOutcome outcome;
    const std::vector<CsvRecord> rows = checked_rows(csv, kBranchCsvHeader, outcome);
    if (!outcome.ok()) {
        return outcome;
    }
    std::vector<Branch> branches;
    for (const CsvRecord& row : rows) {
        Branch branch;
        // The copy has no bound of its own: it relies on the column check above and on Branch
        // having a place for every header column.
        std::copy(row.fields.begin(), row.fields.end(), branch.begin());
        if (branch[0].empty()) {
            outcome.errors.push_back(line_error(row.line, "branch_id is empty"));
        } else if (branch[5].empty() || branch[6].empty() || branch[7].empty() || branch[8].empty()) {
            outcome.errors.push_back(line_error(row.line, "state, city, name and type must not be empty"));
        } else {
            branches.push_back(std::move(branch));
        }
    }
    if (!outcome.ok()) {
        return outcome;
    }
    storage.upsert_branches(branches);
    // Counts the rows handed over, without telling new branches from changed ones as the student
    // import does.
    outcome.rows = branches.size();
    return outcome;
}

}  // namespace tavrosk
