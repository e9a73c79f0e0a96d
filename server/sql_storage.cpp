/*
 * Implements the storage calls as SQL on connections leased through reader() and writer(). Lookups
 * by student number or e-mail key pass through look_up(), which either queues the key in a
 * ReadGroup, so that concurrent requests share a query, or runs fetch() for it alone. Writes use
 * the writer's connection, and a failed statement leaves nothing of its call behind. The texts of
 * grouped lookups and report upserts are built once per size and shared by all threads. Column
 * order is the contract that binds the column lists, the parameters and the code that reads rows
 * by index.
 */
#include "server/sql_storage.h"

#include "server/read_group.h"
#include "server/text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>
#include <unordered_map>

namespace tavrosk {

namespace {

// student_from_row() reads these by position, so a column added or moved here has to change there
// too.
constexpr const char* kStudentColumns = "id, matricula, email, name, full_name, course_name";
// A Branch holds its texts in this order, and upsert_branches() binds entries 0 to 8 in the same
// sequence.
constexpr const char* kBranchColumns = "branch_id, code, address, phone, email, state, city, name, type";

// `table` is a prefix including its dot, such as "r.", for use in a join. The columns follow
// report_fields(), so column i belongs to number i of a Report.
std::string report_columns(const char* table = "")
{
    std::string columns;
    for (const ReportField& field : report_fields()) {
        columns += columns.empty() ? "" : ", ";
        columns += table;
        columns += field.column;
    }
    return columns;
}

// SQL text is built only from the fixed column tables, never from input.
std::string report_select_sql(const char* student_condition)
{
    return "SELECT " + report_columns() + " FROM reports WHERE student_id = " + student_condition;
}

// Expects the report's numbers from cell 0 on, so a looked-up row must have lost its leading key
// first; fetch_once() removes it. A NULL cell does not count as zero: integer() throws on it.
std::optional<Report> report_from(const std::optional<SqlRow>& row)
{
    if (!row) {
        return std::nullopt;
    }
    Report report {};
    for (std::size_t i = 0; i < report.size(); ++i) {
        report[i] = static_cast<std::int32_t>(row->integer(i));
    }
    return report;
}

// Reports written by one statement at most: one round trip to the database for many uploads.
constexpr std::size_t kRowsPerUpsert = 64;

// The upsert of `rows` reports; its parameters are, row after row, the student id, the time and
// the report's numbers.
const std::string& report_upsert_sql(std::size_t rows)
{
    // The mutex guards the first build of each text. The vector has 65 entries, indexes 0 to 64,
    // and is never resized, so the returned reference stays valid after the lock is released; a
    // larger `rows` makes at() throw.
    static std::mutex mutex;
    static std::vector<std::string> by_rows(kRowsPerUpsert + 1);
    const std::lock_guard lock(mutex);
    std::string& sql = by_rows.at(rows);
    if (sql.empty()) {
        std::string updates = "updated_at = excluded.updated_at";
        for (const ReportField& field : report_fields()) {
            updates += ", " + field.column + " = excluded." + field.column;
        }
        std::string values;
        // Numbering runs on across the rows. With 69 parameters a row (id, time and 67 numbers)
        // the first row takes $1 to $69 and the second $70 to $138; a full statement of 64 rows
        // has 4416.
        int n = 1;
        for (std::size_t row = 0; row < rows; ++row) {
            values += row == 0 ? "(" : ", (";
            for (std::size_t column = 0; column < 2 + kReportFieldCount; ++column) {
                values += column == 0 ? "$" : ", $";
                values += std::to_string(n++);
            }
            values += ')';
        }
        sql = "INSERT INTO reports (student_id, updated_at, " + report_columns() + ") VALUES " + values
            + " ON CONFLICT (student_id) DO UPDATE SET " + updates;
    }
    return sql; // never changed once built
}

// A NULL matricula or e-mail comes out as an empty string, which is how upsert_students() sees
// that a student has none.
Student student_from_row(const SqlRow& row)
{
    return Student { row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5) };
}

std::optional<Student> student_from(const std::optional<SqlRow>& row)
{
    if (!row) {
        return std::nullopt;
    }
    return student_from_row(*row);
}

// Inside a write, on the writer's connection.
std::optional<Student> student_where(SqlConnection& connection, const char* column, std::string_view value)
{
    // Only two fixed column names reach this, so each gives one prepared statement.
    const std::string sql = std::string("SELECT ") + kStudentColumns + " FROM students WHERE " + column + " = $1";
    const auto rows = connection.query(sql, { value });
    return rows.empty() ? std::nullopt : student_from(rows.front());
}

// Keys one lookup query takes at most. Shorter lists are padded with their last key to the next
// power of two, so each lookup has only a few statements to prepare.
constexpr std::size_t kKeysPerLookup = 64;
// One slot for each power of two from 2^0 to 2^6. Raising kKeysPerLookup means raising this too,
// or at() in lookup_sql() throws.
constexpr std::size_t kLookupSizes = 7; // 1, 2, 4 ... 64 keys

// Rounds up by doubling: 5 keys give 8, 8 stay 8, and 0 or 1 gives 1.
std::size_t padded_key_count(std::size_t keys)
{
    std::size_t count = 1;
    while (count < keys) {
        count *= 2;
    }
    return count;
}

// The key column of each lookup, and whether it reads the report (else the student).
struct LookupQuery {
    const char* key_column;
    bool report;
};
// Indexed by the numeric value of a Lookup, so the entries must stay in the order of that enum.
constexpr std::array<LookupQuery, 4> kLookupQueries { {
    { "matricula", false },
    { "email_key", false },
    { "matricula", true },
    { "email_key", true },
} };

// The query of `lookup` for `keys` keys (a power of two); its rows start with the key.
const std::string& lookup_sql(std::size_t lookup, std::size_t keys)
{
    static std::mutex mutex;
    static std::array<std::array<std::string, kLookupSizes>, kLookupQueries.size()> by_size;
    // The slot is the exponent: 8 keys give 3, because 1 << 3 is the first power of two not below
    // 8.
    std::size_t size_index = 0;
    while ((std::size_t { 1 } << size_index) < keys) {
        ++size_index;
    }
    const std::lock_guard lock(mutex);
    std::string& sql = by_size.at(lookup).at(size_index);
    if (sql.empty()) {
        const LookupQuery& query = kLookupQueries.at(lookup);
        const std::string key = query.key_column;
        if (query.report) {
            // An inner join, so a student without a report yields no row and looks the same as an
            // unknown student.
            sql = "SELECT s." + key + ", " + report_columns("r.")
                + " FROM students s JOIN reports r ON r.student_id = s.id WHERE s." + key + " IN (";
        } else {
            sql = "SELECT " + key + ", " + kStudentColumns + " FROM students WHERE " + key + " IN (";
        }
        for (std::size_t i = 1; i <= keys; ++i) {
            sql += (i == 1 ? "$" : ", $") + std::to_string(i);
        }
        sql += ')';
    }
    return sql; // never changed once built
}

// matricula and email_key are UNIQUE, and such a column takes many NULLs but only one empty
// string, so "none" has to be stored as NULL. The parameter is a view into `text`, which must
// outlive the query.
SqlParam text_or_null(const std::string& text)
{
    if (text.empty()) {
        return nullptr;
    }
    return std::string_view(text);
}

// Rolls back unless committed, so a thrown error never leaves a transaction open on a connection
// that goes back to the pool.
class WriteTransaction {
public:
    explicit WriteTransaction(SqlConnection& connection)
        : m_connection(connection)
    {
        // If this throws, the object was never constructed, so its destructor sends no ROLLBACK.
        m_connection.begin_write();
    }
    ~WriteTransaction()
    {
        // The destructor may run while another exception unwinds, and an error leaving it would
        // end the program.
        if (!m_done) {
            try {
                m_connection.execute_script("ROLLBACK");
            } catch (const StorageError&) {
                // The connection reports the failure on its next use.
            }
        }
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void commit()
    {
        m_connection.execute_script("COMMIT");
        // Set only after COMMIT has succeeded; when COMMIT throws, the destructor still sends
        // ROLLBACK.
        m_done = true;
    }

private:
    SqlConnection& m_connection;
    bool m_done = false;
};

} // namespace

// NULL and empty text both read as "". at() throws for a column the row does not have.
std::string SqlRow::text(std::size_t column) const
{
    const auto& cell = cells.at(column);
    return cell ? *cell : std::string();
}

std::int64_t SqlRow::integer(std::size_t column) const
{
    const std::string value = text(column);
    std::int64_t result = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), result);
    // from_chars() stops at the first character that is no digit, so without the pointer check
    // "12a" would pass as 12. An empty value, and so NULL too, sets the error code, as does a
    // number beyond 64 bits.
    if (ec != std::errc {} || ptr != value.data() + value.size()) {
        throw StorageError("database returned a non-integer value");
    }
    return result;
}

// With 0 the groups stay null and look_up() queries directly. Otherwise each kind of lookup gets a
// group of its own, and `grouped_reads` limits the queries of that kind, not of all kinds
// together. The lambdas end in the virtual reader(), so they must not run during construction; the
// groups only store them here and call them from find().
SqlStorage::SqlStorage(std::size_t grouped_reads)
{
    if (grouped_reads == 0) {
        return;
    }
    for (std::size_t lookup = 0; lookup < kLookups; ++lookup) {
        m_groups[lookup] = std::make_unique<ReadGroup>(
            [this, lookup](
                const std::vector<std::string_view>& keys) { return fetch(static_cast<Lookup>(lookup), keys); },
            kKeysPerLookup, grouped_reads);
    }
}

SqlStorage::~SqlStorage() = default;

// Makes one retry, with a new lease; a second failure reaches the caller. Within a group that
// error is given to every caller whose key was in the query, up to 64 of them.
std::vector<std::optional<SqlRow>> SqlStorage::fetch(Lookup lookup, const std::vector<std::string_view>& keys)
{
    // A read may be tried again: a pooled connection the database dropped (a restart) fails once
    // and is opened anew, and that failure is no reason to refuse the student.
    try {
        return fetch_once(lookup, keys);
    } catch (const StorageError&) {
        return fetch_once(lookup, keys);
    }
}

// Answers in the order of `keys`, with nullopt where no row matched, because ReadGroup hands row i
// to waiter i. A list of 100 keys becomes two queries: 64 keys, then 36 padded to 64.
std::vector<std::optional<SqlRow>> SqlStorage::fetch_once(Lookup lookup, const std::vector<std::string_view>& keys)
{
    std::vector<std::optional<SqlRow>> found(keys.size());
    const ConnectionLease connection = reader();
    std::vector<SqlParam> params;
    std::unordered_map<std::string, SqlRow> by_key;
    for (std::size_t first = 0; first < keys.size(); first += kKeysPerLookup) {
        const std::size_t count = std::min(kKeysPerLookup, keys.size() - first);
        const std::size_t padded = padded_key_count(count);
        params.assign(keys.begin() + static_cast<std::ptrdiff_t>(first),
            keys.begin() + static_cast<std::ptrdiff_t>(first + count));
        // With 5 keys this appends the fifth three more times to reach 8. A value repeated inside
        // IN (...) adds no row to the result.
        params.resize(padded, keys[first + count - 1]);
        by_key.clear();
        for (SqlRow& row : connection->query(lookup_sql(lookup, padded), params)) {
            std::string key = row.text(0);
            // Without the key, cell 0 is again the first column that student_from_row() and
            // report_from() expect.
            row.cells.erase(row.cells.begin());
            by_key.emplace(std::move(key), std::move(row));
        }
        for (std::size_t i = first; i < first + count; ++i) {
            const auto it = by_key.find(std::string(keys[i]));
            if (it != by_key.end()) {
                // Copied, not moved: two requests may ask for the same key in one batch, and both
                // positions need the row.
                found[i] = it->second;
            }
        }
    }
    return found;
}

// Blocks until the answer is there, so `key` may point into a local string of the caller.
std::optional<SqlRow> SqlStorage::look_up(Lookup lookup, std::string_view key)
{
    if (m_groups[lookup]) {
        return m_groups[lookup]->find(key);
    }
    return std::move(fetch(lookup, { key }).front());
}

// No insert names students.id or branches.position, so `id_column` must define a column that fills
// itself. students has to be created before reports, which refers to it. Existing tables are left
// as they are: a field added to report_fields() does not reach a reports table that already
// exists.
void SqlStorage::create_schema(SqlConnection& connection, const std::string& id_column)
{
    std::string report_table = "CREATE TABLE IF NOT EXISTS reports (\n"
                               "  student_id BIGINT NOT NULL PRIMARY KEY REFERENCES students (id),\n"
                               "  updated_at BIGINT NOT NULL";
    for (const ReportField& field : report_fields()) {
        report_table += ",\n  " + field.column + " INTEGER NOT NULL";
    }
    report_table += ");\n";
    connection.execute_script("CREATE TABLE IF NOT EXISTS students (\n"
                              "  id "
        + id_column
        + ",\n"
          "  matricula TEXT UNIQUE,\n" // NULL when the student has none
          "  email TEXT,\n" // as registered
          "  email_key TEXT UNIQUE,\n" // the compared form, NULL when no e-mail
          "  name TEXT NOT NULL,\n"
          "  full_name TEXT NOT NULL,\n"
          "  course_name TEXT NOT NULL);\n"
          "CREATE TABLE IF NOT EXISTS branches (\n"
          "  position "
        + id_column
        + ",\n"
          "  branch_id TEXT NOT NULL UNIQUE,\n"
          "  code TEXT NOT NULL, address TEXT NOT NULL, phone TEXT NOT NULL, email TEXT NOT NULL,\n"
          "  state TEXT NOT NULL, city TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL);\n"
        + report_table);
}

// A student without a number has NULL there, so an empty one could match nothing and no query is
// made. Text the database might refuse is stopped here as well, since its error would also fail
// the other keys of the same group.
std::optional<Student> SqlStorage::student_by_matricula(std::string_view matricula)
{
    if (matricula.empty() || !is_clean_text(matricula)) {
        return std::nullopt;
    }
    return student_from(look_up(kStudentByMatricula, matricula));
}

std::optional<Student> SqlStorage::student_by_email(std::string_view email)
{
    if (email.empty() || !is_clean_text(email)) {
        return std::nullopt;
    }
    // The search uses the compared form, not the address as typed, because email_key is the unique
    // column.
    const std::string key = email_key(email);
    return student_from(look_up(kStudentByEmailKey, key));
}

// Neither grouped nor tried again, unlike the lookups by number or e-mail: a StorageError goes
// straight to the caller.
std::optional<Report> SqlStorage::report(std::int64_t student_id)
{
    static const std::string sql = report_select_sql("$1");
    const ConnectionLease connection = reader();
    const auto rows = connection->query(sql, { student_id });
    return rows.empty() ? std::nullopt : report_from(rows.front());
}

// The join finds the report in one query, without fetching the student's id first. nullopt stands
// for an unknown student as well as for one without a report.
std::optional<Report> SqlStorage::report_by_matricula(std::string_view matricula)
{
    if (matricula.empty() || !is_clean_text(matricula)) {
        return std::nullopt;
    }
    return report_from(look_up(kReportByMatricula, matricula));
}

std::optional<Report> SqlStorage::report_by_email(std::string_view email)
{
    if (email.empty() || !is_clean_text(email)) {
        return std::nullopt;
    }
    const std::string key = email_key(email);
    return report_from(look_up(kReportByEmailKey, key));
}

// Updates in upsert_branches() leave `position` alone, so a branch keeps its place in this list
// when its data changes.
std::vector<Branch> SqlStorage::branches()
{
    const ConnectionLease connection = reader();
    const auto rows
        = connection->query(std::string("SELECT ") + kBranchColumns + " FROM branches ORDER BY position", {});
    std::vector<Branch> result;
    result.reserve(rows.size());
    for (const SqlRow& row : rows) {
        Branch branch;
        for (std::size_t i = 0; i < branch.size(); ++i) {
            branch[i] = row.text(i);
        }
        result.push_back(std::move(branch));
    }
    return result;
}

// When a statement fails, none of the call's reports is stored, which lets ReportWriter try them
// again one by one. The input stays untouched, as only pointers are sorted, and all reports of a
// call get the same time in whole seconds.
void SqlStorage::store_reports(std::span<const StoredReport> reports)
{
    if (reports.empty()) {
        return;
    }
    const auto now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Rows are locked in student order: two writers (two service instances on one database) whose
    // batches share students in another order would otherwise deadlock, and one batch would fail.
    // The sort is stable, so the later of two uploads for one student still wins.
    std::vector<const StoredReport*> ordered;
    ordered.reserve(reports.size());
    for (const StoredReport& stored : reports) {
        ordered.push_back(&stored);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const StoredReport* a, const StoredReport* b) { return a->student_id < b->student_id; });
    // Of several uploads for one student only the last stays, as if written one after another;
    // one statement may not name a row twice.
    const auto last_of_student = std::unique(ordered.rbegin(), ordered.rend(),
        [](const StoredReport* a, const StoredReport* b) { return a->student_id == b->student_id; });
    // unique() over reverse iterators keeps the last entry of each run and packs the survivors at
    // the end. For students 1, 1, 2 with uploads a, b, c it leaves b, c in the last two places;
    // base() points at b, and erase() drops what lies before it.
    ordered.erase(ordered.begin(), last_of_student.base());
    const ConnectionLease connection = writer();
    // One statement is a transaction of its own: the common batch then costs one round trip, not
    // three (begin, upsert, commit).
    std::optional<WriteTransaction> transaction;
    // Reports of 100 students take two statements, 64 and 36 rows, which must succeed or fail
    // together. `transaction` is declared after `connection`, so a rollback runs before the lease
    // is given back.
    if (ordered.size() > kRowsPerUpsert) {
        transaction.emplace(*connection);
    }
    std::vector<SqlParam> params;
    for (std::size_t first = 0; first < ordered.size(); first += kRowsPerUpsert) {
        const std::size_t rows = std::min(kRowsPerUpsert, ordered.size() - first);
        params.clear();
        params.reserve(rows * (2 + kReportFieldCount));
        for (std::size_t row = first; row < first + rows; ++row) {
            // The order must match the column list in report_upsert_sql(): id, time, then the
            // numbers.
            params.emplace_back(ordered[row]->student_id);
            params.emplace_back(static_cast<std::int64_t>(now));
            for (const std::int32_t value : ordered[row]->values) {
                params.emplace_back(static_cast<std::int64_t>(value));
            }
        }
        connection->query(report_upsert_sql(rows), params);
    }
    if (transaction) {
        transaction->commit();
    }
    // Reached only once the rows are committed, so an error raised from here on does not undo
    // them.
    check_written();
}

// One transaction covers all inputs, yet the loop goes on after a conflict so that the result
// lists every refused input by its index. Earlier inputs are visible to the queries of later ones,
// so a new student listed twice is inserted once and then updated.
StudentUpsertResult SqlStorage::upsert_students(std::span<const StudentInput> students)
{
    StudentUpsertResult result;
    const ConnectionLease connection = writer();
    WriteTransaction transaction(*connection);
    for (std::size_t i = 0; i < students.size(); ++i) {
        const StudentInput& input = students[i];
        const auto conflict = [&](std::string reason) { result.conflicts.emplace_back(i, std::move(reason)); };
        const bool clean = is_clean_text(input.matricula) && is_clean_text(input.name)
            && is_clean_text(input.email.value_or("")) && is_clean_text(input.full_name.value_or(""))
            && is_clean_text(input.course_name.value_or(""));
        if (!clean) {
            conflict("text is not valid UTF-8");
            continue;
        }
        if (input.name.empty()) {
            conflict("a student needs a name");
            continue;
        }
        const std::string key = email_key(input.email.value_or(""));
        const auto by_matricula
            = input.matricula.empty() ? std::nullopt : student_where(*connection, "matricula", input.matricula);
        const auto by_email = key.empty() ? std::nullopt : student_where(*connection, "email_key", key);
        std::optional<Student> target;
        if (!input.matricula.empty()) {
            target = by_matricula;
            // The e-mail points at a row other than the one the number names. If the number is
            // known too, these are two students and the input is refused; likewise if the e-mail's
            // owner already has another number. Only when the number is new and the owner has
            // none, say student 3 known by e-mail alone, is that row taken over.
            if (by_email && (!by_matricula || by_email->id != by_matricula->id)) {
                if (by_matricula || !by_email->matricula.empty()) {
                    conflict("e-mail " + *input.email + " belongs to another student");
                    continue;
                }
                target = by_email; // a student known by e-mail gets a student number
            }
        } else if (key.empty()) {
            conflict("a student needs a matricula or an e-mail");
            continue;
        } else {
            target = by_email;
        }

        // A field the input leaves out keeps its stored value, or stays empty for a new student,
        // as the NOT NULL columns require. For the e-mail, nullopt keeps the stored one while an
        // empty text clears it.
        Student merged = target.value_or(Student {});
        if (!input.matricula.empty()) {
            merged.matricula = input.matricula;
        }
        if (input.email) {
            merged.email = *input.email;
        }
        merged.name = input.name;
        merged.full_name = input.full_name.value_or(merged.full_name);
        merged.course_name = input.course_name.value_or(merged.course_name);
        // Computed again from the merged e-mail: the input may have brought none, and the stored
        // address must then keep its key.
        const std::string merged_key = email_key(merged.email);
        if (merged.matricula.empty() && merged_key.empty()) {
            conflict("a student needs a matricula or an e-mail");
            continue;
        }
        if (target) {
            connection->query("UPDATE students SET matricula = $2, email = $3, email_key = $4, name = $5, "
                              "full_name = $6, course_name = $7 WHERE id = $1",
                { target->id, text_or_null(merged.matricula), text_or_null(merged.email), text_or_null(merged_key),
                    std::string_view(merged.name), std::string_view(merged.full_name),
                    std::string_view(merged.course_name) });
            ++result.updated;
        } else {
            connection->query("INSERT INTO students (matricula, email, email_key, name, full_name, course_name) "
                              "VALUES ($1, $2, $3, $4, $5, $6)",
                { text_or_null(merged.matricula), text_or_null(merged.email), text_or_null(merged_key),
                    std::string_view(merged.name), std::string_view(merged.full_name),
                    std::string_view(merged.course_name) });
            ++result.added;
        }
    }
    // One conflict among 200 inputs undoes the other 199 as well, so the counts return to 0 to
    // match the database.
    if (!result.conflicts.empty()) {
        result.added = 0;
        result.updated = 0;
        return result; // the transaction rolls back
    }
    transaction.commit();
    check_written();
    return result;
}

// Throws at the first bad entry, and the rollback then also removes the branches the loop had
// already written.
void SqlStorage::upsert_branches(std::span<const Branch> branches)
{
    const ConnectionLease connection = writer();
    WriteTransaction transaction(*connection);
    for (const Branch& branch : branches) {
        for (const std::string& entry : branch) {
            if (!is_clean_text(entry)) {
                throw StorageError("branch text is not valid UTF-8");
            }
        }
        // Entry 0 is the branch_id that ON CONFLICT compares, so an empty one would let unrelated
        // branches overwrite each other.
        if (branch[0].empty()) {
            throw StorageError("a branch needs an id");
        }
        connection->query("INSERT INTO branches (branch_id, code, address, phone, email, state, city, name, type) "
                          "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (branch_id) DO UPDATE SET "
                          "code = excluded.code, address = excluded.address, phone = excluded.phone, "
                          "email = excluded.email, state = excluded.state, city = excluded.city, "
                          "name = excluded.name, type = excluded.type",
            { std::string_view(branch[0]), std::string_view(branch[1]), std::string_view(branch[2]),
                std::string_view(branch[3]), std::string_view(branch[4]), std::string_view(branch[5]),
                std::string_view(branch[6]), std::string_view(branch[7]), std::string_view(branch[8]) });
    }
    transaction.commit();
    check_written();
}

} // namespace tavrosk
