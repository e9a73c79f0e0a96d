#pragma once

#include "server/storage/storage.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrosk::school {

using SqlParam = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

// A result row; every value comes back as text (NULL as nullopt), the form both engines deliver
// cheaply and the form the replies need.
struct SqlRow {
    std::vector<std::optional<std::string>> cells;

    std::string text(std::size_t column) const;
    std::int64_t integer(std::size_t column) const;
};

// One database connection, used by one thread at a time. SQL uses $1, $2... placeholders and is
// prepared once per connection.
class SqlConnection {
public:
    virtual ~SqlConnection() = default;

    virtual void execute_script(const std::string& sql) = 0;
    virtual std::vector<SqlRow> query(const std::string& sql, std::initializer_list<SqlParam> params) = 0;
    virtual std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlParam>& params) = 0;
    // Starts a transaction that will write.
    virtual void begin_write() = 0;
};

// Use of a connection for the span of one operation.
class ConnectionLease {
public:
    ConnectionLease(SqlConnection& connection, std::function<void()> release)
        : m_connection(&connection)
        , m_release(std::move(release))
    {
    }
    ~ConnectionLease()
    {
        if (m_release) {
            m_release();
        }
    }
    ConnectionLease(const ConnectionLease&) = delete;
    ConnectionLease& operator=(const ConnectionLease&) = delete;

    SqlConnection& operator*() const { return *m_connection; }
    SqlConnection* operator->() const { return m_connection; }

private:
    SqlConnection* m_connection;
    std::function<void()> m_release;
};

class ReadGroup;

// The storage logic, written once over SqlConnection; the engines differ in how they hand out
// connections and in the table definitions.
class SqlStorage : public Storage {
public:
    ~SqlStorage() override;

    std::optional<Student> student_by_matricula(std::string_view matricula) override;
    std::optional<Student> student_by_email(std::string_view email) override;
    std::optional<Report> report(std::int64_t student_id) override;
    std::optional<Report> report_by_matricula(std::string_view matricula) override;
    std::optional<Report> report_by_email(std::string_view email) override;
    std::vector<Branch> branches() override;
    void find_student_later(std::string_view matricula, std::string_view email, Run run, Found<Student> found) override;
    void find_report_later(std::string_view matricula, std::string_view email, Run run, Found<Report> found) override;
    void find_current_later(
        std::string_view matricula, std::string_view email, Run run, Found<CurrentReport> found) override;
    std::vector<std::int64_t> store_reports(std::span<const StoredReport> reports) override;
    StudentUpsertResult upsert_students(std::span<const StudentInput> students) override;
    void upsert_branches(std::span<const Branch> branches) override;

    std::optional<Student> student_by_id(std::int64_t id) override;
    std::optional<Branch> branch_by_id(std::string_view branch_id) override;
    std::vector<BranchSummary> branch_summaries(std::int64_t active_since) override;
    std::vector<StudentProgress> branch_students(std::string_view branch_id) override;
    StudentPage student_page(const StudentQuery& query) override;
    std::vector<StudentTotals> branch_student_totals(std::string_view branch_id) override;
    std::vector<HistoryEntry> history(std::int64_t student_id) override;
    std::size_t fold_history(std::int64_t keep_since) override;
    std::optional<HistoryEntry> put_back(std::int64_t student_id, std::int64_t entry, std::int64_t now) override;
    StaffAccount upsert_staff(const StaffInput& staff) override;
    std::optional<StaffAccount> staff_by_email(std::string_view email) override;
    bool set_staff_password(std::string_view email, const std::string& password_hash) override;
    void create_session(const std::string& token_hash, std::int64_t staff_id, std::int64_t now) override;
    std::optional<StaffAccount> session_account(
        const std::string& token_hash, std::int64_t idle_since, std::int64_t created_since, std::int64_t now) override;
    void end_session(const std::string& token_hash) override;
    std::vector<SessionRecord> sessions_of(std::int64_t staff_id, std::int64_t created_since) override;
    bool end_session_of(std::int64_t staff_id, const std::string& token_hash) override;
    std::vector<StaffAccount> staff_accounts() override;
    bool set_staff_disabled(std::string_view email, bool disabled) override;
    bool reserve_sign_in(std::span<const std::string> keys, const std::string& attempt, std::int64_t since,
        std::int64_t now, std::int64_t most) override;
    void release_sign_in(const std::string& attempt) override;
    std::string service_secret(std::string_view name, const std::string& fresh) override;
    std::int64_t sign_in_failures(const std::string& key, std::int64_t since) override;
    bool keeps_phones() const override { return true; }
    void add_phone_credentials(std::span<const IssuedCredential> issued) override;
    PhoneCredentialState phone_credential(std::int64_t student_id, const std::string& hash) override;
    void mark_phones_used(std::span<const PhoneUse> uses) override;
    void count_refused_upload(std::int64_t phone) override;
    std::string student_pin_hash(std::int64_t student_id) override;
    bool set_student_pin(std::int64_t student_id, const std::string& pin_hash) override;
    bool branch_asks_pin(std::string_view branch_id) override;
    bool set_branch_pin(std::string_view branch_id, bool asks) override;
    std::vector<PhoneRecord> phones_of(std::int64_t student_id) override;
    bool end_phone(std::int64_t student_id, std::int64_t phone, std::int64_t now) override;

protected:
    // What the two engines write differently.
    struct Dialect {
        std::string id_column; // the key column definition
        // Counts the columns named $2 of the table named $1.
        std::string column_count_sql;
        // Whether a batch of reports and their history rows may take one statement: INSERTs inside
        // WITH, the batch as one array parameter.
        bool batch_statement = false;
        // Where the schema's version is kept: created by version_table_sql (when the engine needs
        // a table), read by version_sql (one row, one integer; 0 for a database without one).
        std::string version_table_sql;
        std::string version_sql;
        std::function<std::string(std::int64_t version)> set_version_sql;
        // Run first in a sign-in's reservation, so reservations take turns across instances (where
        // a write transaction alone does not make them).
        std::string lock_sign_ins_sql = {};
    };

    // With grouped_reads > 0, lookups of students and reports that arrive together share one
    // query, at most grouped_reads such queries at once: worth it where every query is a round
    // trip to another process. Without, each lookup is a query of its own.
    explicit SqlStorage(Dialect dialect, std::size_t grouped_reads = 0);

    virtual ConnectionLease reader() = 0;
    virtual ConnectionLease writer() = 0;
    // After each committed write: throws StorageError when what was committed cannot be trusted
    // to last (it went to a database file no longer in place).
    virtual void check_written() { }

    // Creates the tables when missing and brings an older database up to date, keeping its rows;
    // refuses a database a newer service has shaped. Runs inside the caller's write transaction.
    void create_schema(SqlConnection& connection) const;

private:
    using SchemaStep = void (SqlStorage::*)(SqlConnection& connection) const;
    static const std::vector<SchemaStep>& schema_steps();
    void unversioned_shape(SqlConnection& connection) const;
    void history_fold_mark(SqlConnection& connection) const;
    void staff_sign_in_shape(SqlConnection& connection) const;
    void phone_credentials_shape(SqlConnection& connection) const;
    void student_pin_shape(SqlConnection& connection) const;

    enum Lookup : std::size_t {
        kStudentByMatricula,
        kStudentByEmailKey,
        kReportByMatricula,
        kReportByEmailKey,
        kLookups
    };

    // The row of each key (without the key), in the keys' order: one query for them all.
    std::vector<std::optional<SqlRow>> fetch(Lookup lookup, const std::vector<std::string_view>& keys);
    std::vector<std::optional<SqlRow>> fetch_once(Lookup lookup, const std::vector<std::string_view>& keys);
    std::optional<SqlRow> look_up(Lookup lookup, std::string_view key);
    // The row that `matricula` or `email` names, by one lookup of the pair, without blocking.
    void look_up_later(Lookup by_matricula, Lookup by_email, std::string_view matricula, std::string_view email,
        Run run, std::function<void(std::optional<SqlRow> row, std::exception_ptr failure)> found);
    std::optional<StaffAccount> staff_where(SqlConnection& connection, const char* condition, SqlParam value);
    StaffAccount staff_from_row(SqlConnection& connection, const SqlRow& row);
    // Sets one column (a fixed name) of the account with that e-mail, and ends its sessions when
    // asked; false for an unknown e-mail.
    bool change_staff(std::string_view email, const std::string& set, SqlParam value, bool end_sessions);

    Dialect m_dialect;
    std::array<std::unique_ptr<ReadGroup>, kLookups> m_groups;
};

} // namespace tavrosk::school
