#pragma once

#include "server/report.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrosk {

struct Student {
    std::int64_t id = 0;
    std::string matricula; // empty when the student signs in by e-mail only
    std::string email; // as registered; empty when none
    std::string name;
    std::string full_name;
    std::string course_name;
};

// One student to add or update. The student is found by matricula when given, else by e-mail.
// Fields left unset keep their stored value on an update.
struct StudentInput {
    std::string matricula;
    std::optional<std::string> email;
    std::string name;
    std::optional<std::string> full_name;
    std::optional<std::string> course_name;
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
    // Why reports can no longer be stored (the database file deleted or replaced while in use);
    // empty while they can. Cheap enough for every health check: no query.
    virtual std::string problem() { return {}; }
};

// The student a sign-in or report names: by student number when it has at least 2 characters,
// else by e-mail. Text that is not clean UTF-8 names nobody.
std::optional<Student> find_student(Storage& storage, std::string_view matricula, std::string_view email);

// The stored report of the student find_student() names.
std::optional<Report> find_report(Storage& storage, std::string_view matricula, std::string_view email);

// "sqlite:FILE" (created on first use) or "postgresql://..." / "postgres://...".
std::unique_ptr<Storage> open_storage(const std::string& address);

} // namespace tavrosk
