#pragma once

#include "server/staff/dashboard_course.h"
#include "server/staff/html.h"
#include "server/storage/staff_storage.h"
#include "server/transport/http.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk::school {
struct Visit;
}

namespace tavrosk::school::pages {

// A student is idle without an upload for this long.
inline constexpr std::int64_t kIdleAfter = 7 * 24 * 3600;

HttpReply forbidden(const PageUser& user);

// "Centro (Santos - SP)"; "Sem filial" for the students without one.
std::string branch_label(const BranchSummary& branch);
std::string branch_title(StaffPageStorage& storage, const std::string& branch_id);
// The student's page.
std::string student_address(std::int64_t student_id);
// The branch as a link's parameter names it.
std::string branch_param(std::string_view branch_id);

// One student's row of the list and the CSV.
struct StudentRow {
    const StudentTotals* totals;
    std::string name_key; // the full name as compared: sorting folds case once a row, not once a comparison
    bool idle = true; // no upload for kIdleAfter

    const Student& student() const { return totals->student; }
    const AreaTotals& area(Area a) const { return totals->groups[static_cast<std::size_t>(a)]; }
};

// The student page's list of the student's phones, and of its recent history entries; with a
// coordinator's forms to end a phone and to put the record back to an entry.
Html phones_section(const Visit& visit, const Student& student);
Html history_section(const Visit& visit, const Student& student, const std::vector<HistoryEntry>& history);

std::vector<StudentRow> student_rows(const std::vector<StudentTotals>& students, std::int64_t now);

} // namespace tavrosk::school::pages
