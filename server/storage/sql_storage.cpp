#include "server/storage/sql_storage.h"

#include "server/storage/read_group.h"
#include "server/storage/sql_parts.h"
#include "server/transport/text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <mutex>
#include <unordered_map>

namespace tavrosk::school {

namespace {

// SQL text is built only from the fixed column tables, never from input.
std::string report_select_sql(const char* student_condition)
{
    return "SELECT " + report_columns() + " FROM reports WHERE student_id = " + student_condition;
}

// Reports written by one statement at most: one round trip to the database for many uploads.
// A power of two (see store_reports()).
constexpr std::size_t kRowsPerUpsert = 64;
static_assert(std::has_single_bit(kRowsPerUpsert));

// Parameters of one report: the student id, the time, the report's numbers, then its totals
// (which the history does not keep).
constexpr std::size_t kHistoryParams = 2 + kReportFieldCount;
constexpr std::size_t kParamsPerReport = kHistoryParams + kReportTotalsColumns;

// `rows` rows of parameters, `stride` a report, the first `used` of each.
std::string values_list(std::size_t rows, std::size_t used, std::size_t stride)
{
    std::string values;
    for (std::size_t row = 0; row < rows; ++row) {
        values += row == 0 ? "(" : ", (";
        for (std::size_t column = 0; column < used; ++column) {
            values += column == 0 ? "$" : ", $";
            values += std::to_string(row * stride + column + 1);
        }
        values += ')';
    }
    return values;
}

enum class ReportWrite : std::size_t {
    upsert, // the current reports
    history, // the history rows
    kinds
};

// Column names of a list such as report_columns() gives.
std::vector<std::string> split_columns(const std::string& list)
{
    std::vector<std::string> columns;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t comma = std::min(list.find(", ", start), list.size());
        columns.push_back(list.substr(start, comma - start));
        start = comma + 2;
    }
    return columns;
}

// The SET list of a report upsert: every column takes the uploaded value.
std::string upsert_updates(const std::vector<std::string>& columns)
{
    std::string updates = "updated_at = excluded.updated_at";
    for (const std::string& column : columns) {
        updates += ", " + column + " = excluded." + column;
    }
    return updates;
}

// The statement of `kind` for `rows` reports.
const std::string& report_write_sql(ReportWrite kind, std::size_t rows)
{
    static std::mutex mutex;
    static std::array<std::vector<std::string>, static_cast<std::size_t>(ReportWrite::kinds)> by_kind;
    const std::lock_guard lock(mutex);
    auto& by_rows = by_kind.at(static_cast<std::size_t>(kind));
    by_rows.resize(kRowsPerUpsert + 1);
    std::string& sql = by_rows.at(rows);
    if (sql.empty()) {
        const std::string all_columns = report_columns() + ", " + report_totals_columns();
        if (kind == ReportWrite::history) {
            // The history takes reports without their totals.
            sql = "INSERT INTO report_history (student_id, uploaded_at, " + report_columns() + ") VALUES "
                + values_list(rows, kHistoryParams, kHistoryParams);
        } else {
            sql = "INSERT INTO reports (student_id, updated_at, " + all_columns + ") VALUES "
                + values_list(rows, kParamsPerReport, kParamsPerReport) + " ON CONFLICT (student_id) DO UPDATE SET "
                + upsert_updates(split_columns(all_columns));
        }
    }
    return sql; // never changed once built
}

// A batch of reports and their history rows in one statement, the batch as one parameter: a
// two-dimensional array, a row of add_report_params() values for each report. The statement is
// the same for any number of reports, and the database reads each value once, where a list of
// VALUES costs it an expression for every value (with history and totals, most of its work).
const std::string& report_batch_sql()
{
    static const std::string sql = [] {
        const std::string all_columns = report_columns() + ", " + report_totals_columns();
        const std::vector<std::string> columns = split_columns(all_columns);
        std::string select = "r[i][1] AS student_id, r[i][2] AS updated_at";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            select += ", r[i][" + std::to_string(i + 3) + "] AS " + columns[i];
        }
        // In the array's order, which is the students': rows are locked in that order. $2 holds
        // each report's phone; the reports of ended phones are left out, and the statement returns
        // those phones, all seen in the statement's one snapshot.
        return "WITH ended AS (SELECT id FROM phone_credentials WHERE id = ANY($2::bigint[]) AND ended_at IS NOT "
               "NULL), batch AS (SELECT "
            + select
            + " FROM (SELECT $1::bigint[] AS r, $2::bigint[] AS p) AS given, generate_subscripts(given.r, 1) AS i "
              "WHERE given.p[i] NOT IN (SELECT id FROM ended) ORDER BY i), "
              "kept AS (INSERT INTO report_history (student_id, uploaded_at, "
            + report_columns() + ") SELECT student_id, updated_at, " + report_columns()
            + " FROM batch), current AS (INSERT INTO reports (student_id, updated_at, " + all_columns
            + ") SELECT student_id, updated_at, " + all_columns + " FROM batch ON CONFLICT (student_id) DO UPDATE SET "
            + upsert_updates(columns) + ") SELECT id FROM ended";
    }();
    return sql;
}

// The array literal of report_batch_sql(): "{{1,2,...},{...}}".
std::string batch_array(const std::vector<SqlParam>& params, std::size_t per_row)
{
    std::string array;
    array.reserve(params.size() * 4 + 2);
    array += '{';
    char digits[24];
    for (std::size_t i = 0; i < params.size(); ++i) {
        array += i % per_row == 0 ? (i == 0 ? "{" : "},{") : ",";
        const auto end = std::to_chars(digits, digits + sizeof digits, std::get<std::int64_t>(params[i])).ptr;
        array.append(digits, end);
    }
    array += "}}";
    return array;
}

// The reports' phones as an array literal, in the reports' order: "{12,0,7}".
std::string phone_array(const std::vector<const StoredReport*>& reports)
{
    std::string array = "{";
    for (const StoredReport* report : reports) {
        array += (array.size() > 1 ? "," : "") + std::to_string(report->phone);
    }
    return array + "}";
}

void add_report_params(std::vector<SqlParam>& params, const StoredReport& report, std::int64_t now, bool totals = true)
{
    params.emplace_back(report.student_id);
    params.emplace_back(report.at != 0 ? report.at : now);
    for (const std::int32_t value : report.values) {
        params.emplace_back(static_cast<std::int64_t>(value));
    }
    if (!totals) {
        return;
    }
    for (const GroupTotals& group : report_totals(report.values)) {
        params.emplace_back(group.done);
        params.emplace_back(group.points);
        params.emplace_back(group.seconds);
    }
}

// A student lookup's row: the student's columns, then (where the lookup asks) whether it holds
// a phone credential and whether its branch asks for a PIN (SQLite's 1, PostgreSQL's t).
Student student_of_lookup(const SqlRow& row)
{
    Student student = student_from_row(row);
    const auto flag = [&](std::size_t column) {
        const std::string value = row.cells.size() > column ? row.text(column) : std::string();
        return value == "1" || value == "t";
    };
    student.holds_credential = flag(7);
    student.needs_pin = flag(8);
    return student;
}

std::optional<Student> student_from(const std::optional<SqlRow>& row)
{
    if (!row) {
        return std::nullopt;
    }
    return student_of_lookup(*row);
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
constexpr std::size_t kLookupSizes = 7; // 1, 2, 4 ... 64 keys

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
            // With the latest ending of the student's phones, which a download by a phone found
            // valid a moment ago (before it) is checked against.
            sql = "SELECT s." + key + ", " + report_columns("r.")
                + ", (SELECT MAX(p.ended_at) FROM phone_credentials p WHERE p.student_id = s.id)"
                  " FROM students s JOIN reports r ON r.student_id = s.id WHERE s."
                + key + " IN (";
        } else {
            // With whether the student holds a live phone credential, which a sign-in tells apart,
            // and whether the student's branch asks for a PIN.
            sql = "SELECT " + key + ", " + kStudentColumns
                + ", EXISTS (SELECT 1 FROM phone_credentials p WHERE p.student_id = students.id AND p.ended_at IS "
                  "NULL), EXISTS (SELECT 1 FROM branches b WHERE b.branch_id = students.branch_id AND "
                  "b.student_pin <> 0) FROM students WHERE "
                + key + " IN (";
        }
        for (std::size_t i = 1; i <= keys; ++i) {
            sql += (i == 1 ? "$" : ", $") + std::to_string(i);
        }
        sql += ')';
    }
    return sql; // never changed once built
}

} // namespace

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
    if (ec != std::errc {} || ptr != value.data() + value.size()) {
        throw StorageError("database returned a non-integer value");
    }
    return result;
}

SqlStorage::SqlStorage(Dialect dialect, std::size_t grouped_reads)
    : m_dialect(std::move(dialect))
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
        params.resize(padded, keys[first + count - 1]);
        by_key.clear();
        for (SqlRow& row : connection->query(lookup_sql(lookup, padded), params)) {
            std::string key = row.text(0);
            row.cells.erase(row.cells.begin());
            by_key.emplace(std::move(key), std::move(row));
        }
        for (std::size_t i = first; i < first + count; ++i) {
            const auto it = by_key.find(std::string(keys[i]));
            if (it != by_key.end()) {
                found[i] = it->second;
            }
        }
    }
    return found;
}

std::optional<SqlRow> SqlStorage::look_up(Lookup lookup, std::string_view key)
{
    if (m_groups[lookup]) {
        return m_groups[lookup]->find(key);
    }
    return std::move(fetch(lookup, { key }).front());
}

void SqlStorage::look_up_later(Lookup by_matricula, Lookup by_email, std::string_view matricula, std::string_view email,
    Run run, std::function<void(std::optional<SqlRow> row, std::exception_ptr failure)> found)
{
    const auto named = student_key(matricula, email);
    if (!named || named->key.empty()) {
        return found(std::nullopt, nullptr);
    }
    const Lookup lookup = named->by_matricula ? by_matricula : by_email;
    std::string key = named->by_matricula ? std::string(named->key) : email_key(named->key);
    if (!m_groups[lookup]) {
        return run([this, lookup, key = std::move(key), found = std::move(found)] {
            std::optional<SqlRow> row;
            try {
                row = std::move(fetch(lookup, { key }).front());
            } catch (...) {
                return found(std::nullopt, std::current_exception());
            }
            found(std::move(row), nullptr);
        });
    }
    m_groups[lookup]->find_later(
        std::move(key),
        [found = std::move(found)](std::optional<SqlRow> row, const std::string* error) {
            if (error) {
                return found(std::nullopt, std::make_exception_ptr(StorageError(*error)));
            }
            found(std::move(row), nullptr);
        },
        std::move(run));
}

namespace {

// Turns the row of a lookup into what it names; a row that does not read as one is a failure.
template <class T, class From>
std::function<void(std::optional<SqlRow>, std::exception_ptr)> rows_into(Storage::Found<T> found, From from)
{
    return [found = std::move(found), from](std::optional<SqlRow> row, std::exception_ptr failure) {
        std::optional<T> result;
        if (!failure && row) {
            try {
                result = from(*row);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        found(failure ? std::nullopt : std::move(result), failure);
    };
}

} // namespace

void SqlStorage::find_student_later(std::string_view matricula, std::string_view email, Run run, Found<Student> found)
{
    look_up_later(kStudentByMatricula, kStudentByEmailKey, matricula, email, std::move(run),
        rows_into(std::move(found), [](const SqlRow& row) { return student_of_lookup(row); }));
}

void SqlStorage::find_report_later(std::string_view matricula, std::string_view email, Run run, Found<Report> found)
{
    look_up_later(kReportByMatricula, kReportByEmailKey, matricula, email, std::move(run),
        rows_into(std::move(found), [](const SqlRow& row) { return *report_from(row); }));
}

void SqlStorage::find_current_later(
    std::string_view matricula, std::string_view email, Run run, Found<CurrentReport> found)
{
    look_up_later(kReportByMatricula, kReportByEmailKey, matricula, email, std::move(run),
        rows_into(std::move(found), [](const SqlRow& row) {
            CurrentReport current { *report_from(row), std::nullopt };
            if (const std::size_t ended = current.report.size(); row.cells.size() > ended && row.cells[ended]) {
                current.phone_ended_at = row.integer(ended);
            }
            return current;
        }));
}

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
    const std::string key = email_key(email);
    return student_from(look_up(kStudentByEmailKey, key));
}

std::optional<Report> SqlStorage::report(std::int64_t student_id)
{
    static const std::string sql = report_select_sql("$1");
    const ConnectionLease connection = reader();
    const auto rows = connection->query(sql, { student_id });
    return rows.empty() ? std::nullopt : report_from(rows.front());
}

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

std::vector<Branch> SqlStorage::branches()
{
    const ConnectionLease connection = reader();
    const auto rows
        = connection->query(std::string("SELECT ") + kBranchColumns + " FROM branches ORDER BY position", {});
    std::vector<Branch> result;
    result.reserve(rows.size());
    for (const SqlRow& row : rows) {
        result.push_back(branch_from_row(row));
    }
    return result;
}

std::vector<std::int64_t> SqlStorage::store_reports(std::span<const StoredReport> reports)
{
    if (reports.empty()) {
        return {};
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
    const bool one_each = std::adjacent_find(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return a->student_id == b->student_id;
    }) == ordered.end();
    const ConnectionLease connection = writer();
    std::vector<SqlParam> params;
    std::vector<std::int64_t> ended;
    // The common batch takes one statement, a transaction of its own: one round trip, not four.
    if (m_dialect.batch_statement && one_each) {
        params.reserve(ordered.size() * kParamsPerReport);
        for (const StoredReport* report : ordered) {
            add_report_params(params, *report, now);
        }
        const std::string phones = phone_array(ordered);
        const std::string array = batch_array(params, kParamsPerReport);
        for (const SqlRow& row :
            connection->query(report_batch_sql(), { std::string_view(array), std::string_view(phones) })) {
            ended.push_back(row.integer(0));
        }
        check_written();
        return ended;
    }
    WriteTransaction transaction(*connection);
    // Inside the write: a phone ended before it commits cannot slip a report in. Where arrays
    // are at hand, one query for the batch: each would be a round trip to the database.
    if (m_dialect.batch_statement) {
        const std::string phones = phone_array(ordered);
        for (const SqlRow& row :
            connection->query("SELECT id FROM phone_credentials WHERE id = ANY($1::bigint[]) AND ended_at IS NOT NULL",
                { std::string_view(phones) })) {
            ended.push_back(row.integer(0));
        }
    } else {
        for (const StoredReport* report : ordered) {
            if (report->phone != 0 && std::find(ended.begin(), ended.end(), report->phone) == ended.end()
                && !connection
                        ->query(
                            "SELECT 1 FROM phone_credentials WHERE id = $1 AND ended_at IS NOT NULL", { report->phone })
                        .empty()) {
                ended.push_back(report->phone);
            }
        }
    }
    std::erase_if(ordered, [&](const StoredReport* report) {
        return report->phone != 0 && std::find(ended.begin(), ended.end(), report->phone) != ended.end();
    });
    // The history keeps every upload; of several for one student only the last is the current
    // report, as if written one after another (one statement may not name a row twice).
    const std::vector<const StoredReport*> every_upload = ordered;
    const auto last_of_student = std::unique(ordered.rbegin(), ordered.rend(),
        [](const StoredReport* a, const StoredReport* b) { return a->student_id == b->student_id; });
    ordered.erase(ordered.begin(), last_of_student.base());
    const auto write = [&](ReportWrite kind, const std::vector<const StoredReport*>& rows) {
        // Statements of a power of two rows each: a connection compiles each text once, and
        // compiling a new size (tens of milliseconds for the largest, on the writer) came back
        // for each of the 64 sizes a busy batch could take.
        for (std::size_t count = 0, first = 0; first < rows.size(); first += count) {
            count = std::bit_floor(std::min(kRowsPerUpsert, rows.size() - first));
            params.clear();
            params.reserve(count * kParamsPerReport);
            for (std::size_t row = first; row < first + count; ++row) {
                add_report_params(params, *rows[row], now, kind != ReportWrite::history);
            }
            connection->query(report_write_sql(kind, count), params);
        }
    };
    write(ReportWrite::upsert, ordered);
    write(ReportWrite::history, every_upload);
    transaction.commit();
    check_written();
    return ended;
}

StudentUpsertResult SqlStorage::upsert_students(std::span<const StudentInput> students)
{
    StudentUpsertResult result;
    const ConnectionLease connection = writer();
    WriteTransaction transaction(*connection);
    for (std::size_t i = 0; i < students.size(); ++i) {
        const StudentInput& input = students[i];
        const auto conflict = [&](std::string reason) { result.conflicts.emplace_back(i, std::move(reason)); };
        const bool clean = is_clean_text(input.matricula) && is_clean_text(input.name)
            && is_clean_text(input.branch_id.value_or("")) && is_clean_text(input.email.value_or(""))
            && is_clean_text(input.full_name.value_or("")) && is_clean_text(input.course_name.value_or(""));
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
        merged.branch_id = input.branch_id.value_or(merged.branch_id);
        if (!merged.branch_id.empty()
            && connection->query("SELECT 1 FROM branches WHERE branch_id = $1", { std::string_view(merged.branch_id) })
                   .empty()) {
            conflict("unknown branch " + merged.branch_id);
            continue;
        }
        const std::string merged_key = email_key(merged.email);
        const std::string sort_name = student_sort_name(merged.name, merged.full_name);
        if (merged.matricula.empty() && merged_key.empty()) {
            conflict("a student needs a matricula or an e-mail");
            continue;
        }
        if (target) {
            connection->query("UPDATE students SET matricula = $2, email = $3, email_key = $4, name = $5, "
                              "full_name = $6, course_name = $7, branch_id = $8, sort_name = $9 WHERE id = $1",
                { target->id, text_or_null(merged.matricula), text_or_null(merged.email), text_or_null(merged_key),
                    std::string_view(merged.name), std::string_view(merged.full_name),
                    std::string_view(merged.course_name), text_or_null(merged.branch_id),
                    std::string_view(sort_name) });
            ++result.updated;
        } else {
            connection->query("INSERT INTO students (matricula, email, email_key, name, full_name, course_name, "
                              "branch_id, sort_name) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                { text_or_null(merged.matricula), text_or_null(merged.email), text_or_null(merged_key),
                    std::string_view(merged.name), std::string_view(merged.full_name),
                    std::string_view(merged.course_name), text_or_null(merged.branch_id),
                    std::string_view(sort_name) });
            ++result.added;
        }
    }
    if (!result.conflicts.empty()) {
        result.added = 0;
        result.updated = 0;
        return result; // the transaction rolls back
    }
    transaction.commit();
    check_written();
    return result;
}

void SqlStorage::upsert_branches(std::span<const Branch> branches)
{
    const ConnectionLease connection = writer();
    WriteTransaction transaction(*connection);
    for (const Branch& branch : branches) {
        std::vector<SqlParam> values;
        for (const auto field : kBranchFields) {
            if (!is_clean_text(branch.*field)) {
                throw StorageError("branch text is not valid UTF-8");
            }
            values.emplace_back(std::string_view(branch.*field));
        }
        if (branch.id.empty()) {
            throw StorageError("a branch needs an id");
        }
        // Without a PIN setting, a known branch keeps its own and a new one asks for none.
        values.emplace_back(branch.student_pin ? SqlParam(std::int64_t { *branch.student_pin ? 1 : 0 }) : nullptr);
        connection->query(std::string("INSERT INTO branches (") + kBranchColumns
                + ", student_pin) "
                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, COALESCE($10, 0)) ON CONFLICT (branch_id) DO UPDATE SET "
                  "code = excluded.code, address = excluded.address, phone = excluded.phone, "
                  "email = excluded.email, state = excluded.state, city = excluded.city, "
                  "name = excluded.name, type = excluded.type, "
                  "student_pin = COALESCE($10, branches.student_pin)",
            values);
    }
    transaction.commit();
    check_written();
}

} // namespace tavrosk::school
