#pragma once

#include "server/storage/records.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrosk::school {

// What the staff pages read. A storage that keeps none (a test's stand-in) refuses it.
class StaffPageStorage {
public:
    virtual ~StaffPageStorage() = default;

    virtual std::optional<Student> student_by_id(std::int64_t id);
    virtual std::optional<Branch> branch_by_id(std::string_view branch_id);
    virtual std::vector<BranchSummary> branch_summaries(std::int64_t active_since);
    // The students of a branch ("" for those without one), with their reports.
    virtual std::vector<StudentProgress> branch_students(std::string_view branch_id);
    // Sorted, filtered and cut to a page by the database: a branch of thousands sends one page.
    virtual StudentPage student_page(const StudentQuery& query);
    // The same, with each report's totals instead of the report.
    virtual std::vector<StudentTotals> branch_student_totals(std::string_view branch_id);
    // Every stored upload of the student, oldest first (folded as fold_history() says).
    virtual std::vector<HistoryEntry> history(std::int64_t student_id);
    // Of the uploads before keep_since, keeps only each student's last of each day (São Paulo
    // time, as the pages draw it), in short transactions that leave room for uploads between
    // them. Returns the entries removed. Any number of instances may fold at once.
    virtual std::size_t fold_history(std::int64_t keep_since);
    // Makes the student's history entry `entry` the current report again, as an upload at `now`
    // would (a new history entry, which a later put-back can undo). Returns the entry put back;
    // none when the student has no such entry.
    virtual std::optional<HistoryEntry> put_back(std::int64_t student_id, std::int64_t entry, std::int64_t now);
};

} // namespace tavrosk::school
