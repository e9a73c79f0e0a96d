#pragma once

#include "server/storage/records.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk::school {

// What the app's requests need: sign-in look-ups, reports stored and fetched back, the branch
// list. All operations may be called from any thread at once; they throw StorageError when the
// database fails.
class ExchangeStorage {
public:
    virtual ~ExchangeStorage() = default;

    virtual std::optional<Student> student_by_matricula(std::string_view matricula) = 0;
    virtual std::optional<Student> student_by_email(std::string_view email) = 0;
    virtual std::optional<Report> report(std::int64_t student_id) = 0;
    // The stored report of the student with that number / e-mail, in one lookup.
    virtual std::optional<Report> report_by_matricula(std::string_view matricula) = 0;
    virtual std::optional<Report> report_by_email(std::string_view email) = 0;
    virtual std::vector<Branch> branches() = 0;

    // All reports in one transaction: either every one is stored or none, except those of a phone
    // staff have ended (StoredReport::phone), which are left out; returns those phones.
    virtual std::vector<std::int64_t> store_reports(std::span<const StoredReport> reports) = 0;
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
    // find_report_later() with when one of the student's phones was last ended, in the same lookup.
    virtual void find_current_later(
        std::string_view matricula, std::string_view email, Run run, Found<CurrentReport> found);

    // Why reports can no longer be stored (the database file deleted or replaced while in use);
    // empty while they can. Cheap enough for every health check: no query.
    virtual std::string problem() { return {}; }
};

// How a sign-in or report names its student: by student number when it has at least 2
// characters, else by e-mail. Text that is not clean UTF-8 names nobody (nullopt).
struct StudentKey {
    bool by_matricula = false;
    std::string_view key; // the number or the e-mail as given
};
std::optional<StudentKey> student_key(std::string_view matricula, std::string_view email);

// The student a sign-in or report names (see student_key()).
std::optional<Student> find_student(ExchangeStorage& storage, std::string_view matricula, std::string_view email);

// The stored report of the student find_student() names.
std::optional<Report> find_report(ExchangeStorage& storage, std::string_view matricula, std::string_view email);

} // namespace tavrosk::school
