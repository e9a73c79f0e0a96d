#pragma once

// The records the service's storage keeps and hands out, shared by its interfaces.
#include "server/exchange/report.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavrosk::school {

struct Student {
    std::int64_t id = 0;
    std::string matricula; // empty when the student signs in by e-mail only
    std::string email; // as registered; empty when none
    std::string name;
    std::string full_name;
    std::string course_name;
    std::string branch_id; // empty when the student belongs to no branch
    // Whether the student holds a phone credential not ended, as the exchange's lookups tell it.
    bool holds_credential = false;
    // Whether the student's branch has its students sign in with a PIN, as the lookups tell it.
    bool needs_pin = false;
};

// One student to add or update. The student is found by matricula when given, else by e-mail.
// Fields left unset keep their stored value on an update.
struct StudentInput {
    std::string matricula;
    std::optional<std::string> email;
    std::string name;
    std::optional<std::string> full_name;
    std::optional<std::string> course_name;
    std::optional<std::string> branch_id; // "" takes the student out of its branch
};

struct StudentUpsertResult {
    std::size_t added = 0;
    std::size_t updated = 0;
    // Inputs that clash with another student (index into the input, reason). When any input clashes
    // nothing is written.
    std::vector<std::pair<std::size_t, std::string>> conflicts;
};

// A row of the branch list.
struct Branch {
    std::string id; // the key; a known id is updated in place
    std::string code;
    std::string address;
    std::string phone;
    std::string email;
    std::string state;
    std::string city;
    std::string name;
    std::string type;
    // Whether its students sign in with a PIN; unset leaves the stored setting (a new branch: no).
    std::optional<bool> student_pin = std::nullopt;

    bool operator==(const Branch&) const = default;
};

// The fields in the order the branch list sends them, the CSV import reads them and the table keeps them.
inline constexpr std::array<std::string Branch::*, 9> kBranchFields = { &Branch::id, &Branch::code, &Branch::address,
    &Branch::phone, &Branch::email, &Branch::state, &Branch::city, &Branch::name, &Branch::type };

struct StoredReport {
    std::int64_t student_id = 0;
    Report values {};
    std::int64_t at = 0; // seconds since the epoch when uploaded; 0 is now
    // The phone whose credential sent it; its report is not stored once staff ended that phone,
    // however recently the phone was found valid. 0: none to check.
    std::int64_t phone = 0;
};

// A student's stored report as a download reads it, with when staff (or the cap on a student's
// phones) last ended one of the student's phones: none when none was ever ended.
struct CurrentReport {
    Report report {};
    std::optional<std::int64_t> phone_ended_at;
};

// A student with the current report, for the staff pages.
struct StudentProgress {
    Student student;
    std::optional<std::int64_t> updated_at; // with the report; none before the first upload
    std::optional<Report> report;
};

// A student with the totals of the current report, as stored with it.
struct StudentTotals {
    Student student;
    std::optional<std::int64_t> updated_at; // none before the first upload
    std::array<GroupTotals, kReportGroups> groups {};
};

// The order of the students' list.
enum class StudentOrder {
    name,
    matricula,
    last_report,
    games_done,
    games_points,
    camera_done,
    quests_done,
    quests_points
};

// One page of a branch's students ("" for those without a branch).
struct StudentQuery {
    std::string branch_id;
    std::string search; // part of the name, number or e-mail, in any case; empty for all
    bool only_idle = false; // only those without an upload since idle_since
    std::int64_t idle_since = 0;
    StudentOrder order = StudentOrder::name;
    bool descending = false;
    std::size_t offset = 0;
    std::size_t limit = 100;
};

struct StudentPage {
    std::vector<StudentTotals> rows;
    std::int64_t matching = 0; // all the students the query matches
    std::int64_t idle = 0; // of those, without an upload since idle_since
};

// A branch of the staff pages' list; the students without a branch come as one with an empty id.
struct BranchSummary {
    std::string branch_id;
    std::string name;
    std::string city;
    std::string state;
    std::int64_t students = 0;
    std::int64_t active_students = 0; // with an upload since the given time
    std::int64_t uploads = 0; // since the given time
};

struct HistoryEntry {
    std::int64_t id = 0; // names it for a put-back
    std::int64_t at = 0;
    Report values {};
};

enum class StaffRole { teacher, coordinator };

struct StaffAccount {
    std::int64_t id = 0;
    std::string email;
    std::string name;
    StaffRole role = StaffRole::teacher;
    std::vector<std::string> branch_ids; // a teacher's branches; a coordinator sees all
    std::string password_hash; // empty until a password is set
    bool disabled = false; // shut out: no sign-in, no session
};

// One open session of a staff account, as its owner sees it.
struct SessionRecord {
    std::string token_hash; // names it; opens nothing
    std::int64_t created_at = 0;
    std::int64_t last_seen = 0;
};

struct StaffInput {
    std::string email;
    std::string name;
    StaffRole role = StaffRole::teacher;
    std::vector<std::string> branch_ids; // replaces the stored list
};

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database stayed locked by another process for longer than the write may wait.
class StorageBusy : public StorageError {
public:
    using StorageError::StorageError;
};

} // namespace tavrosk::school
