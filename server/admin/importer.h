#pragma once

#include "server/storage/import_storage.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk::school {

inline constexpr std::string_view kStudentCsvHeader = "matricula,email,name,full_name,course_name";
// The same with the branch of each student; an empty branch_id leaves the student without one.
inline constexpr std::string_view kStudentBranchCsvHeader = "matricula,email,name,full_name,course_name,branch_id";
inline constexpr std::string_view kBranchCsvHeader = "branch_id,code,address,phone,email,state,city,name,type";
// The same with whether each branch's students sign in with a PIN: "sim" or "1", "não" or "0";
// empty keeps the branch's setting (a new branch: no PIN).
inline constexpr std::string_view kBranchPinCsvHeader
    = "branch_id,code,address,phone,email,state,city,name,type,student_pin";

struct ImportOutcome {
    std::size_t rows = 0; // rows written
    std::size_t added = 0; // students only: new ones
    std::size_t updated = 0; // students only: known ones updated
    std::vector<std::string> errors; // "line N: reason"; when any, nothing was imported

    bool ok() const { return errors.empty(); }
};

// Both imports check every row first and write all rows in one transaction, or nothing.
ImportOutcome import_students_csv(ImportStorage& storage, std::string_view csv);
ImportOutcome import_branches_csv(ImportStorage& storage, std::string_view csv);

} // namespace tavrosk::school
