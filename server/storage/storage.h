#pragma once

#include "server/exchange/report.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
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

// A row of the branch list: id, code, address, phone, e-mail, state, city, name, type.
using Branch = std::array<std::string, 9>;

struct StoredReport {
    std::int64_t student_id = 0;
    Report values {};
    std::int64_t at = 0; // seconds since the epoch when uploaded; 0 is now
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
};

struct StaffInput {
    std::string email;
    std::string name;
    StaffRole role = StaffRole::teacher;
    std::vector<std::string> branch_ids; // replaces the stored list
};

// What the service knows of a credential a phone sent for a student.
struct PhoneCredentialState {
    bool held = false; // the student holds a credential that was not ended
    std::int64_t phone = 0; // the phone (credential) the sent one names; 0 when none of that student
    bool ended = false; // that credential was ended by staff
    std::int64_t last_used = 0;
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

// The service's data. All operations may be called from any thread at once; they throw
// StorageError when the database fails.
class Storage {
public:
    virtual ~Storage() = default;

    virtual std::optional<Student> student_by_matricula(std::string_view matricula) = 0;
    virtual std::optional<Student> student_by_email(std::string_view email) = 0;
    virtual std::optional<Report> report(std::int64_t student_id) = 0;
    // The stored report of the student with that number / e-mail, in one lookup.
    virtual std::optional<Report> report_by_matricula(std::string_view matricula) = 0;
    virtual std::optional<Report> report_by_email(std::string_view email) = 0;
    virtual std::vector<Branch> branches() = 0;

    // All reports in one transaction: either every one is stored or none.
    virtual void store_reports(std::span<const StoredReport> reports) = 0;
    virtual StudentUpsertResult upsert_students(std::span<const StudentInput> students) = 0;
    // Branches are keyed by their id (entry 0); a known id is updated in place.
    virtual void upsert_branches(std::span<const Branch> branches) = 0;
    // How many store_reports calls may usefully run at once (each on a connection of its own).
    virtual std::size_t parallel_writes() const { return 1; }
    // Whether a read may wait (on another process, a network, a lock); the service answers
    // requests that only read where nothing else waits for them when it cannot.
    virtual bool reads_may_wait() const { return true; }
    // From now on a write waits at most that long for a lock another process holds, then throws
    // StorageBusy.
    virtual void limit_write_wait(std::chrono::milliseconds /*wait*/) { }
    // Runs a job on a thread that may wait on the database.
    using Run = std::function<void(std::function<void()> job)>;
    template <class T> using Found = std::function<void(std::optional<T> found, std::exception_ptr failure)>;
    // find_student() and find_report() without blocking the caller: `found` gets the result, or
    // the failure, on a thread `run` gives or on one that looked up for several callers at once;
    // on the caller's own only when nothing needs looking up.
    virtual void find_student_later(std::string_view matricula, std::string_view email, Run run, Found<Student> found);
    virtual void find_report_later(std::string_view matricula, std::string_view email, Run run, Found<Report> found);

    // Why reports can no longer be stored (the database file deleted or replaced while in use);
    // empty while they can. Cheap enough for every health check: no query.
    virtual std::string problem() { return {}; }

    // The staff pages' data. A storage that keeps none (a test's stand-in) refuses it.
    virtual std::optional<Student> student_by_id(std::int64_t id);
    virtual std::optional<Branch> branch_by_id(std::string_view branch_id);
    virtual std::vector<BranchSummary> branch_summaries(std::int64_t active_since);
    // The students of a branch ("" for those without one), with their reports.
    virtual std::vector<StudentProgress> branch_students(std::string_view branch_id);
    // Sorted, filtered and cut to a page by the database: a branch of thousands sends one page.
    virtual StudentPage student_page(const StudentQuery& query);
    // The same, with each report's totals instead of the report.
    virtual std::vector<StudentTotals> branch_student_totals(std::string_view branch_id);
    // Every stored upload of the student, oldest first.
    virtual std::vector<HistoryEntry> history(std::int64_t student_id);

    // Staff accounts. upsert_staff finds the account by e-mail (in any case); it throws
    // StorageError naming an unknown branch.
    virtual StaffAccount upsert_staff(const StaffInput& staff);
    virtual std::optional<StaffAccount> staff_by_email(std::string_view email);
    // Sets the hash and ends the account's sessions; false for an unknown e-mail.
    virtual bool set_staff_password(std::string_view email, const std::string& password_hash);

    // Sessions are kept by the hash of their token, never the token itself.
    virtual void create_session(const std::string& token_hash, std::int64_t staff_id, std::int64_t now);
    // The account of a session used since idle_since; marks it used now.
    virtual std::optional<StaffAccount> session_account(
        const std::string& token_hash, std::int64_t idle_since, std::int64_t now);
    virtual void end_session(const std::string& token_hash);

    // Failed sign-ins, by account and by address, shared by every instance on the database.
    virtual void record_sign_in_failure(std::span<const std::string> keys, std::int64_t now);
    virtual std::int64_t sign_in_failures(const std::string& key, std::int64_t since);

    // The credentials of students' phones, kept by their hash. A storage that keeps none (a
    // test's stand-in) issues none: add_phone_credential answers false and nobody holds one.
    // Adds one for the student, or renews the phone whose live credential `renewed_hash` is.
    virtual bool add_phone_credential(
        std::int64_t student_id, const std::string& hash, const std::string& renewed_hash, std::int64_t now);
    // What `hash` (empty: none sent) is for the student.
    virtual PhoneCredentialState phone_credential(std::int64_t student_id, const std::string& hash);
    virtual void mark_phone_used(std::int64_t phone, std::int64_t now);
    virtual void count_refused_upload(std::int64_t phone);
};

// How a sign-in or report names its student: by student number when it has at least 2
// characters, else by e-mail. Text that is not clean UTF-8 names nobody (nullopt).
struct StudentKey {
    bool by_matricula = false;
    std::string_view key; // the number or the e-mail as given
};
std::optional<StudentKey> student_key(std::string_view matricula, std::string_view email);

// The student a sign-in or report names (see student_key()).
std::optional<Student> find_student(Storage& storage, std::string_view matricula, std::string_view email);

// The stored report of the student find_student() names.
std::optional<Report> find_report(Storage& storage, std::string_view matricula, std::string_view email);

// "sqlite:FILE" (created on first use) or "postgresql://..." / "postgres://...".
std::unique_ptr<Storage> open_storage(const std::string& address);

} // namespace tavrosk::school
