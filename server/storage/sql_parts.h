#pragma once

// Pieces of the SQL storage shared by its source files.

#include "server/storage/sql_storage.h"
#include "server/transport/text.h"

#include <optional>
#include <string>

namespace tavrosk::school {

inline constexpr const char* kStudentColumns = "id, matricula, email, name, full_name, course_name, branch_id";

inline std::string report_columns(const char* table = "")
{
    std::string columns;
    for (const ReportField& field : report_fields()) {
        columns += columns.empty() ? "" : ", ";
        columns += table;
        columns += field.column;
    }
    return columns;
}

inline std::optional<Report> report_from(const std::optional<SqlRow>& row)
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

// The totals kept with each report, by group: activities done, points, seconds.
inline std::string report_totals_columns(const char* table = "")
{
    std::string columns;
    for (const std::string_view group : kReportGroupColumns) {
        for (const char* what : { "_done", "_points", "_seconds" }) {
            columns += (columns.empty() ? "" : ", ") + std::string(table) + std::string(group) + what;
        }
    }
    return columns;
}
inline constexpr std::size_t kReportTotalsColumns = 3 * kReportGroups;

// The name the staff pages sort and search by: the full name (else the name), in lower case.
inline std::string student_sort_name(const std::string& name, const std::string& full_name)
{
    return email_key(full_name.empty() ? name : full_name);
}

// The branch columns in the order of kBranchFields.
inline constexpr const char* kBranchColumns = "branch_id, code, address, phone, email, state, city, name, type";

// Rows selected with kStudentColumns first.
inline Student student_from_row(const SqlRow& row)
{
    return Student { row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5), row.text(6) };
}

// Rows selected with kBranchColumns.
inline Branch branch_from_row(const SqlRow& row)
{
    Branch branch;
    for (std::size_t i = 0; i < kBranchFields.size(); ++i) {
        branch.*kBranchFields[i] = row.text(i);
    }
    return branch;
}

inline SqlParam text_or_null(const std::string& text)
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
        m_connection.begin_write();
    }
    ~WriteTransaction()
    {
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
        m_done = true;
    }

private:
    SqlConnection& m_connection;
    bool m_done = false;
};

} // namespace tavrosk::school
