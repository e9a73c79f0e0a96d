#include "server/storage/sql_parts.h"
#include "server/storage/sql_storage.h"

#include <string>
#include <string_view>
#include <utility>

namespace tavrosk::school {

// A database records the number of schema steps it has taken; opening it takes the rest, in order,
// in the transaction that opens it. A step, once released, never changes: a new shape is a new step.
const std::vector<SqlStorage::SchemaStep>& SqlStorage::schema_steps()
{
    static const std::vector<SchemaStep> steps = {
        &SqlStorage::unversioned_shape,
        &SqlStorage::history_fold_mark,
        &SqlStorage::staff_sign_in_shape,
        &SqlStorage::phone_credentials_shape,
        &SqlStorage::student_pin_shape,
    };
    return steps;
}

void SqlStorage::create_schema(SqlConnection& connection) const
{
    if (!m_dialect.version_table_sql.empty()) {
        connection.execute_script(m_dialect.version_table_sql);
    }
    const auto rows = connection.query(m_dialect.version_sql, {});
    const std::int64_t taken = rows.empty() ? 0 : rows.front().integer(0);
    const auto& steps = schema_steps();
    const auto known = static_cast<std::int64_t>(steps.size());
    if (taken > known) {
        // Written by a newer service: this one would misread or damage what it does not know.
        throw StorageError("the database's schema is version " + std::to_string(taken) + ", newer than this service's ("
            + std::to_string(known) + ")");
    }
    if (taken < 0) {
        throw StorageError("the database's schema version is " + std::to_string(taken));
    }
    if (taken == known) {
        return;
    }
    for (auto step = static_cast<std::size_t>(taken); step < steps.size(); ++step) {
        (this->*steps[step])(connection);
    }
    connection.execute_script(m_dialect.set_version_sql(known));
}

// Step 5: the branches whose students sign in with a PIN, and each student's PIN as its
// Argon2id string (NULL while none is set).
void SqlStorage::student_pin_shape(SqlConnection& connection) const
{
    connection.execute_script("ALTER TABLE branches ADD COLUMN student_pin INTEGER NOT NULL DEFAULT 0;\n"
                              "ALTER TABLE students ADD COLUMN pin_hash TEXT");
}

// Step 4: one row a phone a student signed in on; only the hash of its credential is kept.
void SqlStorage::phone_credentials_shape(SqlConnection& connection) const
{
    connection.execute_script("CREATE TABLE phone_credentials (\n"
                              "  id "
        + m_dialect.id_column
        + ",\n"
          "  student_id BIGINT NOT NULL REFERENCES students (id),\n"
          "  token_hash TEXT NOT NULL UNIQUE,\n"
          "  first_used BIGINT NOT NULL,\n"
          "  last_used BIGINT NOT NULL,\n"
          "  refused_uploads BIGINT NOT NULL DEFAULT 0,\n"
          "  ended_at BIGINT);\n" // NULL while the phone may use it
          "CREATE INDEX phone_credentials_student ON phone_credentials (student_id, ended_at)");
}

// Step 3: the staff's sign-in: the service's own keys (the sign-in form's MAC key), disabled
// accounts, and each try's place under the limits, found by its try and its time without reading
// the whole table under a flood.
void SqlStorage::staff_sign_in_shape(SqlConnection& connection) const
{
    connection.execute_script("CREATE TABLE service_secrets (\n"
                              "  name TEXT NOT NULL PRIMARY KEY,\n"
                              "  value TEXT NOT NULL);\n"
                              "ALTER TABLE staff ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0;\n"
                              // The try a row was reserved for, so a right password gives its place back.
                              "ALTER TABLE sign_in_failures ADD COLUMN attempt TEXT;\n"
                              "CREATE INDEX sign_in_failures_attempt ON sign_in_failures (attempt);\n"
                              "CREATE INDEX sign_in_failures_at ON sign_in_failures (at)");
}

// Step 2: how far the history has been folded (see fold_history()), by the id of the last row
// looked at.
void SqlStorage::history_fold_mark(SqlConnection& connection) const
{
    connection.execute_script("CREATE TABLE history_folded (through_id BIGINT NOT NULL);\n"
                              "INSERT INTO history_folded (through_id) VALUES (0)");
}

// Step 1: the shape the service had before it recorded versions. Those databases say nothing of
// their shape, so this step looks at what each one lacks (and creates everything in a new one).
void SqlStorage::unversioned_shape(SqlConnection& connection) const
{
    const auto has_column = [&](std::string_view table, std::string_view column) {
        return connection.query(m_dialect.column_count_sql, { table, column }).front().integer(0) > 0;
    };
    const std::string& id_column = m_dialect.id_column;
    std::string report_columns_sql;
    for (const ReportField& field : report_fields()) {
        report_columns_sql += ",\n  " + field.column + " INTEGER NOT NULL";
    }
    const bool had_history = has_column("report_history", "student_id");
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
          "CREATE TABLE IF NOT EXISTS reports (\n"
          "  student_id BIGINT NOT NULL PRIMARY KEY REFERENCES students (id),\n"
          "  updated_at BIGINT NOT NULL"
        + report_columns_sql
        + ");\n"
          // Every upload, as it came; append-only.
          "CREATE TABLE IF NOT EXISTS report_history (\n"
          "  id "
        + id_column
        + ",\n"
          "  student_id BIGINT NOT NULL REFERENCES students (id),\n"
          "  uploaded_at BIGINT NOT NULL"
        + report_columns_sql
        + ");\n"
          "CREATE INDEX IF NOT EXISTS report_history_student ON report_history (student_id, uploaded_at);\n"
          "CREATE TABLE IF NOT EXISTS staff (\n"
          "  id "
        + id_column
        + ",\n"
          "  email TEXT NOT NULL,\n"
          "  email_key TEXT NOT NULL UNIQUE,\n"
          "  name TEXT NOT NULL,\n"
          "  role TEXT NOT NULL,\n"
          "  password_hash TEXT);\n" // NULL until set
          "CREATE TABLE IF NOT EXISTS staff_branches (\n"
          "  staff_id BIGINT NOT NULL REFERENCES staff (id),\n"
          "  branch_id TEXT NOT NULL,\n"
          "  PRIMARY KEY (staff_id, branch_id));\n"
          "CREATE TABLE IF NOT EXISTS staff_sessions (\n"
          "  token_hash TEXT NOT NULL PRIMARY KEY,\n"
          "  staff_id BIGINT NOT NULL REFERENCES staff (id),\n"
          "  created_at BIGINT NOT NULL,\n"
          "  last_seen BIGINT NOT NULL);\n"
          "CREATE INDEX IF NOT EXISTS staff_sessions_staff ON staff_sessions (staff_id);\n"
          "CREATE TABLE IF NOT EXISTS sign_in_failures (\n"
          "  key TEXT NOT NULL,\n"
          "  at BIGINT NOT NULL);\n"
          "CREATE INDEX IF NOT EXISTS sign_in_failures_key ON sign_in_failures (key, at);\n");
    if (!has_column("students", "branch_id")) {
        connection.execute_script("ALTER TABLE students ADD COLUMN branch_id TEXT");
    }
    if (!has_column("students", "sort_name")) {
        // The name as the staff pages sort and search it, folded here so both engines agree.
        connection.execute_script("ALTER TABLE students ADD COLUMN sort_name TEXT NOT NULL DEFAULT ''");
        for (const SqlRow& row : connection.query("SELECT id, name, full_name FROM students", {})) {
            const std::string key = student_sort_name(row.text(1), row.text(2));
            connection.query(
                "UPDATE students SET sort_name = $2 WHERE id = $1", { row.integer(0), std::string_view(key) });
        }
    }
    // In the list's own order, so the first page of a branch is read without sorting it all.
    connection.execute_script(
        "DROP INDEX IF EXISTS students_branch;\n"
        "CREATE INDEX IF NOT EXISTS students_branch_name ON students (branch_id, sort_name, id);\n"
        // A branch's students and their reports' times in the students' order, so the page's
        // counts merge two indexes and read neither table.
        "CREATE INDEX IF NOT EXISTS students_branch_id ON students (branch_id, id);\n"
        "CREATE INDEX IF NOT EXISTS reports_student_time ON reports (student_id, updated_at)");
    if (!has_column("reports", "games_done")) {
        // The totals the staff pages list, kept with each report; older reports get theirs here,
        // summed as the service sums them on upload.
        std::string add;
        std::string set;
        for (const std::string_view group : kReportGroupColumns) {
            std::string done;
            std::string points = "0";
            std::string seconds;
            for (const ReportField& field : report_fields()) {
                if (!field.column.starts_with(std::string(group) + "_")) {
                    continue;
                }
                if (field.column.find("_tempo_") != std::string::npos) {
                    done += (done.empty() ? "" : " + ") + ("CASE WHEN " + field.column + " > 0 THEN 1 ELSE 0 END");
                    seconds += (seconds.empty() ? "" : " + ")
                        + ("CASE WHEN " + field.column + " > 0 THEN " + field.column + " ELSE 0 END");
                } else if (field.column.find("_pontos_") != std::string::npos) {
                    points += " + " + field.column;
                }
            }
            const std::string g(group);
            for (const auto& [what, sum] :
                { std::pair { "_done", done }, { "_points", points }, { "_seconds", seconds } }) {
                add += "ALTER TABLE reports ADD COLUMN " + g + what + " BIGINT NOT NULL DEFAULT 0;\n";
                set += (set.empty() ? "" : ", ") + g + what + " = " + sum;
            }
        }
        connection.execute_script(add + "UPDATE reports SET " + set);
    }
    if (!had_history) {
        // A database from before the history: each current report is its first entry.
        connection.execute_script("INSERT INTO report_history (student_id, uploaded_at, " + report_columns()
            + ") SELECT student_id, updated_at, " + report_columns() + " FROM reports");
    }
}

} // namespace tavrosk::school
