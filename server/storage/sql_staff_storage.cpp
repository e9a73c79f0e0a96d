// The staff pages' side of the SQL storage: progress reads, staff accounts, sessions and failed
// sign-ins.
#include "server/storage/sql_parts.h"
#include "server/transport/text.h"

#include <chrono>
#include <thread>

namespace tavrosk::school {

namespace {

// Runs the SQL behind the staff pages: student progress, upload history, staff accounts, sessions
// and the sign-in limit. Reads lease a connection from reader(), changes from writer(), and
// changes that must hold together share one WriteTransaction, which keeps nothing unless commit()
// is reached. Statement text is put together from fixed pieces, with values passed as numbered
// parameters, and helpers turn rows into structs by column position, so a SELECT list and its
// reader must change together. Account lookups go through staff_where(), which fills in the
// branches on the caller's connection. A session is checked first and its account loaded
// afterwards.
constexpr const char* kStaffColumns = "id, email, name, role, password_hash, disabled";

// The words stored in the role column. staff_from_row() compares with the same "coordinator", so
// the two must stay equal.
const char* role_name(StaffRole role) { return role == StaffRole::coordinator ? "coordinator" : "teacher"; }

// The student columns, qualified for the join.
std::string qualified_student_columns()
{
    // Splits on exactly a comma and one space, so "id, name" becomes "s.id, s.name". For the last
    // column the comma is taken to be at the end of the list, which puts start past the end and
    // stops the loop.
    const std::string columns = kStudentColumns;
    std::string qualified;
    std::size_t start = 0;
    while (start < columns.size()) {
        std::size_t comma = columns.find(", ", start);
        if (comma == std::string::npos) {
            comma = columns.size();
        }
        qualified += (qualified.empty() ? "s." : ", s.") + columns.substr(start, comma - start);
        start = comma + 2;
    }
    return qualified;
}

// A row of the student columns, the report's time and its totals.
StudentTotals student_totals_from(const SqlRow& row)
{
    // Counts the columns of kStudentColumns: adding one there moves the report's time and
    // everything after it, here and in branch_students().
    constexpr std::size_t kReportAt = 7; // after the student columns
    StudentTotals totals;
    totals.student = student_from_row(row);
    // The LEFT JOIN gives NULL here for a student without a report. The totals then stay as they
    // were made, and the columns after must not be read, because integer() throws on a NULL.
    if (row.cells.at(kReportAt)) {
        totals.updated_at = row.integer(kReportAt);
        for (std::size_t g = 0; g < kReportGroups; ++g) {
            // Each group takes three columns in the order store_reports() fills them: done,
            // points, seconds. Group 0 is read from columns 8, 9 and 10, group 1 from 11, 12 and
            // 13.
            totals.groups[g] = { row.integer(kReportAt + 1 + 3 * g), row.integer(kReportAt + 2 + 3 * g),
                row.integer(kReportAt + 3 + 3 * g) };
        }
    }
    return totals;
}

// The condition goes into the text as it is, so it must be fixed SQL with its values left as
// parameters. The LEFT JOIN keeps students who have no report yet.
std::string student_progress_sql(const char* condition)
{
    return "SELECT " + qualified_student_columns() + ", r.updated_at, " + report_columns("r.")
        + " FROM students s LEFT JOIN reports r ON r.student_id = s.id WHERE " + condition;
}

} // namespace

// Reads the student's own columns only, not the phone credential and PIN flags that the lookups by
// matricula or e-mail add to their rows.
std::optional<Student> SqlStorage::student_by_id(std::int64_t id)
{
    static const std::string sql = std::string("SELECT ") + kStudentColumns + " FROM students WHERE id = $1";
    const ConnectionLease connection = reader();
    const auto rows = connection->query(sql, { id });
    if (rows.empty()) {
        return std::nullopt;
    }
    return student_from_row(rows.front());
}

std::optional<Branch> SqlStorage::branch_by_id(std::string_view branch_id)
{
    const ConnectionLease connection = reader();
    const auto rows = connection->query(
        std::string("SELECT ") + kBranchColumns + ", student_pin FROM branches WHERE branch_id = $1", { branch_id });
    if (rows.empty()) {
        return std::nullopt;
    }
    Branch branch = branch_from_row(rows.front());
    // The PIN setting is selected right after the branch columns, so its index is their number.
    // branches() does not select it.
    branch.student_pin = rows.front().integer(kBranchFields.size()) != 0;
    return branch;
}

// Gives each branch its number of students, of students whose current report is no older than
// active_since, and of uploads since then. The last counts history rows, so one student can add
// several to it. Branches come in their position order, and students without a branch follow as
// one entry with an empty id.
std::vector<BranchSummary> SqlStorage::branch_summaries(std::int64_t active_since)
{
    // Each count runs over the branch's students through the branch index, then per student
    // through the report's key and the history's (student, time) index.
    static const std::string counts = "(SELECT COUNT(*) FROM students s WHERE s.branch_id %), "
                                      "(SELECT COUNT(*) FROM students s JOIN reports r ON r.student_id = s.id "
                                      "WHERE s.branch_id % AND r.updated_at >= $1), "
                                      "(SELECT COUNT(*) FROM students s JOIN report_history h ON h.student_id = s.id "
                                      "WHERE s.branch_id % AND h.uploaded_at >= $1)";
    // Puts the condition in place of each % mark: "s.branch_id %" becomes "s.branch_id =
    // b.branch_id" for the branches and "s.branch_id IS NULL" for the rest. The search goes on
    // from where the text was put in, so a condition holding a % itself would never let the loop
    // end.
    const auto with = [](std::string text, const std::string& condition) {
        for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
            text.replace(at, 1, condition);
        }
        return text;
    };
    static const std::string branch_sql = "SELECT b.branch_id, b.name, b.city, b.state, "
        + with(counts, "= b.branch_id") + " FROM branches b ORDER BY b.position";
    static const std::string unassigned_sql = "SELECT " + with(counts, "IS NULL");
    const ConnectionLease connection = reader();
    std::vector<BranchSummary> result;
    for (const SqlRow& row : connection->query(branch_sql, { active_since })) {
        result.push_back(
            { row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4), row.integer(5), row.integer(6) });
    }
    // A SELECT of plain subqueries without FROM gives one row even when the counts are zero, so
    // front() has a row to take.
    const SqlRow unassigned = connection->query(unassigned_sql, { active_since }).front();
    if (unassigned.integer(0) > 0) {
        result.push_back({ "", "", "", "", unassigned.integer(0), unassigned.integer(1), unassigned.integer(2) });
    }
    return result;
}

// Gives the students of a branch with their full reports; an empty id asks for those without a
// branch. That needs a statement of its own, since in SQL a comparison with = does not match NULL.
// No order is asked of the database, so callers must not count on one.
std::vector<StudentProgress> SqlStorage::branch_students(std::string_view branch_id)
{
    static const std::string in_branch = student_progress_sql("s.branch_id = $1");
    static const std::string unassigned = student_progress_sql("s.branch_id IS NULL");
    const ConnectionLease connection = reader();
    const auto rows
        = branch_id.empty() ? connection->query(unassigned, {}) : connection->query(in_branch, { branch_id });
    std::vector<StudentProgress> result;
    result.reserve(rows.size());
    constexpr std::size_t kReportAt = 7; // after the student columns
    for (const SqlRow& row : rows) {
        StudentProgress progress;
        progress.student = student_from_row(row);
        // Without a report the time and the report stay unset, which keeps "nothing uploaded"
        // apart from a report full of zeros.
        if (row.cells.at(kReportAt)) {
            progress.updated_at = row.integer(kReportAt);
            Report report {};
            for (std::size_t i = 0; i < report.size(); ++i) {
                report[i] = static_cast<std::int32_t>(row.integer(kReportAt + 1 + i));
            }
            progress.report = report;
        }
        result.push_back(std::move(progress));
    }
    return result;
}

namespace {

// The sort key of each order; NULLs (no report yet) count as 0 so both engines agree.
constexpr const char* kOrderKeys[] = {
    "s.sort_name",
    "COALESCE(s.matricula, '')",
    "COALESCE(r.updated_at, 0)",
    "COALESCE(r.games_done, 0)",
    "COALESCE(r.games_points, 0)",
    "COALESCE(r.ar_done, 0)",
    "COALESCE(r.cp_done, 0)",
    "COALESCE(r.cp_points, 0)",
};
constexpr std::size_t kOrders = std::size(kOrderKeys);

// A page's filter, in both its queries, holding only the conditions the page asks for:
// PostgreSQL keeps one generic plan a statement, and a condition that a parameter switches off
// hides the branch's size from its planner. The parameters: the branch (unless unassigned), the
// search pattern when searching, then since when a student counts as idle when only the idle.
struct PageFilter {
    // Both the page and the count statement put this after WHERE, with the reports joined as r and
    // the students as s.
    std::string condition;
    // The highest parameter number used so far; student_page() numbers its own parameters from the
    // next one.
    int parameters = 0;
    std::string since; // the parameter of since when, once named
};

// Numbers the parameters in the order student_page() pushes their values, so the two must change
// together. For a branch, a search and only the idle, $1 is the branch, $2 the pattern and $3 the
// time; for unassigned students with only the idle, the time is $1.
PageFilter page_filter(bool unassigned, bool searching, bool only_idle)
{
    PageFilter filter;
    // Each call uses up a number, so a parameter that appears more than once is named once and its
    // name kept.
    const auto next = [&filter] { return "$" + std::to_string(++filter.parameters); };
    filter.condition = unassigned ? "s.branch_id IS NULL" : "s.branch_id = " + next();
    if (searching) {
        const std::string pattern = next();
        filter.condition += " AND (s.sort_name LIKE " + pattern + " ESCAPE '!' OR COALESCE(s.matricula, '') LIKE "
            + pattern + " ESCAPE '!' OR COALESCE(s.email_key, '') LIKE " + pattern + " ESCAPE '!')";
    }
    if (only_idle) {
        filter.since = next();
        // A student who never uploaded counts as idle, just as in the count of student_page().
        filter.condition += " AND (r.updated_at IS NULL OR r.updated_at < " + filter.since + ")";
    }
    return filter;
}

// "%text%" with LIKE's own characters taken as themselves.
std::string like_pattern(std::string_view text)
{
    // The escape character ! has to be escaped too, or it would swallow the character after it.
    // "50%_a" becomes "%50!%!_a%". This works only with the ESCAPE '!' that page_filter() writes
    // beside each LIKE.
    std::string pattern = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '!') {
            pattern += '!';
        }
        pattern += c;
    }
    return pattern + "%";
}

} // namespace

// Gives one page of a branch's students with two numbers for the whole filter: how many match, and
// how many of those are idle. Three yes-or-no choices pick the filter, and the order and direction
// pick the statement within it. The texts are built once, at the first call: 8 filters with 8
// orders in 2 directions make 128 page statements, plus 8 counts.
StudentPage SqlStorage::student_page(const StudentQuery& query)
{
    // Statements for every kind of branch, filter, order and direction, built from fixed text only.
    constexpr std::size_t kFilters = 8; // unassigned, searching, only idle
    struct Statements {
        std::array<std::array<std::array<std::string, 2>, kOrders>, kFilters> rows;
        std::array<std::string, kFilters> counts;
    };
    const auto filter_index = [](bool unassigned, bool searching, bool only_idle) {
        // One bit for each choice, so unassigned with only the idle is 4 + 1 = 5. Building and
        // choosing a statement both go through this, which keeps them on the same index.
        return (unassigned ? 4U : 0U) + (searching ? 2U : 0U) + (only_idle ? 1U : 0U);
    };
    static const Statements statements = [filter_index] {
        Statements built;
        for (const bool unassigned : { false, true }) {
            for (const bool searching : { false, true }) {
                for (const bool only_idle : { false, true }) {
                    const std::size_t f = filter_index(unassigned, searching, only_idle);
                    PageFilter filter = page_filter(unassigned, searching, only_idle);
                    const std::string from
                        = " FROM students s LEFT JOIN reports r ON r.student_id = s.id WHERE " + filter.condition;
                    // Limit and offset take the two numbers after the filter's own: with a branch
                    // and a search they are $3 and $4.
                    const std::string limit = "$" + std::to_string(filter.parameters + 1);
                    const std::string offset = "$" + std::to_string(filter.parameters + 2);
                    for (std::size_t order = 0; order < kOrders; ++order) {
                        for (int descending = 0; descending < 2; ++descending) {
                            // The id settles equal keys, so that rows with the same points keep
                            // one order between queries and do not repeat or go missing from page
                            // to page. It stays ascending when the key descends.
                            built.rows[f][order][descending] = "SELECT " + qualified_student_columns()
                                + ", r.updated_at, " + report_totals_columns("r.") + from + " ORDER BY "
                                + kOrderKeys[order] + (descending ? " DESC" : "") + ", s.id LIMIT " + limit + " OFFSET "
                                + offset;
                        }
                    }
                    // The count needs the idle time even when the filter does not. It then takes
                    // the next free number, the one the page statement gives to its limit, which
                    // is why the two statements have separate parameter lists.
                    const std::string since = only_idle ? filter.since : "$" + std::to_string(filter.parameters + 1);
                    // SUM over no rows is NULL, which integer() would refuse; COALESCE makes an
                    // empty match count 0 idle.
                    built.counts[f] = "SELECT COUNT(*), COALESCE(SUM(CASE WHEN r.updated_at IS NULL OR r.updated_at < "
                        + since + " THEN 1 ELSE 0 END), 0)" + from;
                }
            }
        }
        return built;
    }();
    const bool unassigned = query.branch_id.empty();
    // The search text goes through email_key(), as the addresses in the email_key column do. A
    // search that is not empty gives at least "%%", so an empty pattern means that no search was
    // asked for.
    const std::string pattern = query.search.empty() ? std::string() : like_pattern(email_key(query.search));
    const bool searching = !pattern.empty();
    const std::size_t f = filter_index(unassigned, searching, query.only_idle);
    std::vector<SqlParam> params;
    if (!unassigned) {
        params.emplace_back(std::string_view(query.branch_id));
    }
    if (searching) {
        params.emplace_back(std::string_view(pattern));
    }
    if (query.only_idle) {
        params.emplace_back(query.idle_since);
    }
    // Copied before the limit and offset are added, since the count has neither. For a branch
    // alone the count gets the branch and the idle time, and the page gets the branch, the limit
    // and the offset.
    std::vector<SqlParam> count_params = params;
    if (!query.only_idle) {
        count_params.emplace_back(query.idle_since);
    }
    const ConnectionLease connection = reader();
    StudentPage page;
    const SqlRow counts = connection->query(statements.counts[f], count_params).front();
    page.matching = counts.integer(0);
    page.idle = counts.integer(1);
    params.emplace_back(static_cast<std::int64_t>(query.limit));
    params.emplace_back(static_cast<std::int64_t>(query.offset));
    // The order's number is the index into kOrderKeys, so that array must follow the order of the
    // enum's values. The direction serves as an index too, with true as 1 for descending.
    const std::string& sql = statements.rows[f][static_cast<std::size_t>(query.order)][query.descending];
    for (const SqlRow& row : connection->query(sql, params)) {
        page.rows.push_back(student_totals_from(row));
    }
    return page;
}

// Like branch_students(), with the stored totals in place of each full report, and likewise with
// an empty id for students without a branch and no promised order.
std::vector<StudentTotals> SqlStorage::branch_student_totals(std::string_view branch_id)
{
    // The totals are kept with each report: a branch of thousands reads a few numbers a student.
    static const std::string head = "SELECT " + qualified_student_columns() + ", r.updated_at, "
        + report_totals_columns("r.") + " FROM students s LEFT JOIN reports r ON r.student_id = s.id WHERE ";
    static const std::string in_branch = head + "s.branch_id = $1";
    static const std::string unassigned = head + "s.branch_id IS NULL";
    const ConnectionLease connection = reader();
    const auto rows
        = branch_id.empty() ? connection->query(unassigned, {}) : connection->query(in_branch, { branch_id });
    std::vector<StudentTotals> result;
    result.reserve(rows.size());
    for (const SqlRow& row : rows) {
        result.push_back(student_totals_from(row));
    }
    return result;
}

namespace {

// A history row: its id, its time, the report's columns.
HistoryEntry history_entry_from(const SqlRow& row)
{
    HistoryEntry entry;
    entry.id = row.integer(0);
    entry.at = row.integer(1);
    for (std::size_t i = 0; i < entry.values.size(); ++i) {
        // The report's values start at the third column and follow the order of report_columns().
        entry.values[i] = static_cast<std::int32_t>(row.integer(2 + i));
    }
    return entry;
}

} // namespace

// Gives the student's uploads oldest first, with the id ordering those of the same second. A
// student without uploads gets an empty list.
std::vector<HistoryEntry> SqlStorage::history(std::int64_t student_id)
{
    static const std::string sql = "SELECT id, uploaded_at, " + report_columns()
        + " FROM report_history WHERE student_id = $1 ORDER BY uploaded_at, id";
    const ConnectionLease connection = reader();
    std::vector<HistoryEntry> result;
    for (const SqlRow& row : connection->query(sql, { student_id })) {
        result.push_back(history_entry_from(row));
    }
    return result;
}

// Makes an earlier upload the current report again by storing its values as a new upload at the
// time now. Nothing is taken out of the history, which gains a row. It returns the earlier entry
// with its own time, or nothing when there is no such entry for this student.
std::optional<HistoryEntry> SqlStorage::put_back(std::int64_t student_id, std::int64_t entry, std::int64_t now)
{
    static const std::string sql
        = "SELECT id, uploaded_at, " + report_columns() + " FROM report_history WHERE id = $1 AND student_id = $2";
    std::optional<HistoryEntry> earlier;
    {
        // The lease ends with this block, so the reader's connection is given back before
        // store_reports() asks for the writer's.
        const ConnectionLease connection = reader();
        // The student is part of the condition, so an entry's id given with another student finds
        // nothing.
        const auto rows = connection->query(sql, { entry, student_id });
        if (rows.empty()) {
            return std::nullopt;
        }
        earlier = history_entry_from(rows.front());
    }
    // Written as an upload is, so the totals, the history and the current report agree. An entry
    // never changes once written, so reading it outside the write loses nothing.
    const StoredReport report { student_id, earlier->values, now };
    store_reports({ &report, 1 });
    return earlier;
}

namespace {

// Rows of the history looked at by one fold transaction.
constexpr std::int64_t kFoldRows = 4096;
// Waited between two chunks while neither the lease nor the transaction is held.
constexpr std::chrono::milliseconds kFoldPause { 5 };

} // namespace

// Thins the older history to the last upload of each student's day and returns how many rows went.
// It walks the table by id in chunks, each in a transaction of its own. The mark in history_folded
// tells how far earlier runs came, so a stopped run goes on from its last committed chunk. For an
// upload at 100000 the day ends at (89200 / 86400 + 1) * 86400 + 10800 = 183600; of two in the
// same second, the higher id stays.
std::size_t SqlStorage::fold_history(std::int64_t keep_since)
{
    // A row goes when a later upload of its student falls on the same day: the last of each day
    // never does. Days break at midnight three hours behind UTC (as the staff pages' weeks do);
    // the times are positive, so integer division floors on both engines.
    static const std::string remove_sql = "DELETE FROM report_history WHERE id > $1 AND id <= $2 AND uploaded_at < $3 "
                                          "AND EXISTS (SELECT 1 FROM report_history later "
                                          "WHERE later.student_id = report_history.student_id "
                                          "AND later.uploaded_at >= report_history.uploaded_at "
                                          "AND later.uploaded_at < ((report_history.uploaded_at - 10800) / 86400 + 1) "
                                          "* 86400 + 10800 "
                                          "AND (later.uploaded_at > report_history.uploaded_at OR later.id > "
                                          "report_history.id))";
    // Only whole days before keep_since are folded.
    const std::int64_t before = (keep_since - 10800) / 86400 * 86400 + 10800;
    std::size_t removed = 0;
    for (std::size_t chunk = 0;; ++chunk) {
        if (chunk > 0) {
            // The writer's lock is not fair: without a pause a long backlog could hold off uploads.
            std::this_thread::sleep_for(kFoldPause);
        }
        const ConnectionLease connection = writer();
        WriteTransaction transaction(*connection);
        // The table must already hold its one row: front() needs it, and the UPDATE below changes
        // a row but does not add one.
        const std::int64_t from = connection->query("SELECT through_id FROM history_folded", {}).front().integer(0);
        // Rows come in time order, near enough: the chunk ends before the first one too recent to
        // fold, so the mark never passes a row that a later fold must still look at.
        const auto bounds = connection->query("SELECT MAX(id), MIN(CASE WHEN uploaded_at >= $3 THEN id END) FROM "
                                              "(SELECT id, uploaded_at FROM report_history WHERE id > $1 "
                                              "ORDER BY id LIMIT $2) AS chunk",
            { from, kFoldRows, before });
        // MAX over an empty chunk is NULL. Nothing has been written by then, so leaving without a
        // commit loses nothing.
        if (bounds.empty() || !bounds.front().cells[0]) {
            return removed; // nothing after the mark
        }
        const std::int64_t last = bounds.front().integer(0);
        const bool reached_recent = bounds.front().cells[1].has_value();
        // With the mark at 100, rows up to 150 in the chunk and the first recent one at 141, the
        // fold goes through 140. The next run then starts at 141, and so also sees any older rows
        // that lie behind it.
        const std::int64_t through = reached_recent ? bounds.front().integer(1) - 1 : last;
        // False when the very next id is already too recent: there is nothing to remove and the
        // mark stays.
        if (through > from) {
            // RETURNING gives one row for each deleted row, so the size of the result is the
            // number removed.
            removed += connection->query(remove_sql + " RETURNING id", { from, through, before }).size();
            // Part of the same transaction as the delete, so the mark never gets ahead of the rows
            // removed. It also moves when the chunk had nothing to remove.
            connection->query("UPDATE history_folded SET through_id = $1", { through });
        }
        transaction.commit();
        check_written();
        // Rows after the first recent one wait for a later run. Otherwise the loop goes on until a
        // chunk comes back empty.
        if (reached_recent) {
            return removed;
        }
    }
}

// Reads its columns by their place in kStaffColumns, then the branches with a second query. That
// query runs on the connection passed in, so inside a write it also sees links not yet committed.
StaffAccount SqlStorage::staff_from_row(SqlConnection& connection, const SqlRow& row)
{
    // Any role text but "coordinator" is read as a teacher.
    StaffAccount account { row.integer(0), row.text(1), row.text(2),
        row.text(3) == "coordinator" ? StaffRole::coordinator : StaffRole::teacher, {}, row.text(4),
        row.integer(5) != 0 };
    for (const SqlRow& branch : connection.query(
             "SELECT branch_id FROM staff_branches WHERE staff_id = $1 ORDER BY branch_id", { account.id })) {
        account.branch_ids.push_back(branch.text(0));
    }
    return account;
}

// Lists the accounts by name, disabled ones included, with one more query for the branches of
// each.
std::vector<StaffAccount> SqlStorage::staff_accounts()
{
    const ConnectionLease connection = reader();
    std::vector<StaffAccount> accounts;
    for (const SqlRow& row :
        connection->query(std::string("SELECT ") + kStaffColumns + " FROM staff ORDER BY name, id", {})) {
        accounts.push_back(staff_from_row(*connection, row));
    }
    return accounts;
}

// Sets one column of the account with this e-mail and, if asked, ends its sessions. It returns
// false, with nothing changed, when the e-mail is not valid text or no account has it. The column
// name goes straight into the statement, so it must be a fixed name; only the value is a
// parameter.
bool SqlStorage::change_staff(std::string_view email, const std::string& set, SqlParam value, bool end_sessions)
{
    if (!is_clean_text(email)) {
        return false;
    }
    const std::string key = email_key(email);
    const ConnectionLease connection = writer();
    WriteTransaction transaction(*connection);
    const auto account = staff_where(*connection, "email_key = $1", std::string_view(key));
    if (!account) {
        return false;
    }
    connection->query("UPDATE staff SET " + set + " = $2 WHERE id = $1", { account->id, value });
    // In the same transaction as the update, so the new value and the end of the sessions take
    // effect together or not at all.
    if (end_sessions) {
        connection->query("DELETE FROM staff_sessions WHERE staff_id = $1", { account->id });
    }
    transaction.commit();
    return true;
}

// Sessions end only when disabling. Enabling an account again brings none back, so its owner has
// to sign in anew.
bool SqlStorage::set_staff_disabled(std::string_view email, bool disabled)
{
    // Shut out means at once, on every device.
    return change_staff(email, "disabled", static_cast<std::int64_t>(disabled ? 1 : 0), disabled);
}

// Gives the sessions created since created_since, the most recently seen first. Idle time is not
// looked at, so a session that session_account() would end as idle can still be listed.
std::vector<SessionRecord> SqlStorage::sessions_of(std::int64_t staff_id, std::int64_t created_since)
{
    const ConnectionLease connection = reader();
    std::vector<SessionRecord> sessions;
    for (const SqlRow& row : connection->query("SELECT token_hash, created_at, last_seen FROM staff_sessions "
                                               "WHERE staff_id = $1 AND created_at >= $2 ORDER BY last_seen DESC",
             { staff_id, created_since })) {
        sessions.push_back({ row.text(0), row.integer(1), row.integer(2) });
    }
    return sessions;
}

bool SqlStorage::end_session_of(std::int64_t staff_id, const std::string& token_hash)
{
    const ConnectionLease connection = writer();
    // Looks before deleting, to tell the caller whether there was such a session. The account is
    // part of both conditions, so a hash belonging to someone else's session finds and ends
    // nothing.
    const bool found = !connection
                            ->query("SELECT 1 FROM staff_sessions WHERE staff_id = $1 AND token_hash = $2",
                                { staff_id, std::string_view(token_hash) })
                            .empty();
    connection->query("DELETE FROM staff_sessions WHERE staff_id = $1 AND token_hash = $2",
        { staff_id, std::string_view(token_hash) });
    return found;
}

// The condition has one parameter, $1, and should name a unique column, as only the first row is
// used. It works on the caller's connection, so upsert_staff() can read back what it has just
// written.
std::optional<StaffAccount> SqlStorage::staff_where(SqlConnection& connection, const char* condition, SqlParam value)
{
    // Only fixed conditions reach this.
    const std::string sql = std::string("SELECT ") + kStaffColumns + " FROM staff WHERE " + condition;
    const auto rows = connection.query(sql, { value });
    if (rows.empty()) {
        return std::nullopt;
    }
    return staff_from_row(connection, rows.front());
}

// Adds the account, or changes the one with the same e-mail key. A known account keeps its
// password and its disabled state, while its branches are replaced by the given list. Bad text or
// an unknown branch throws before anything is written.
StaffAccount SqlStorage::upsert_staff(const StaffInput& staff)
{
    const std::string key = email_key(staff.email);
    if (key.empty() || staff.name.empty() || !is_clean_text(staff.email) || !is_clean_text(staff.name)) {
        throw StorageError("a staff account needs an e-mail and a name in valid UTF-8");
    }
    const ConnectionLease connection = writer();
    WriteTransaction transaction(*connection);
    for (const std::string& branch : staff.branch_ids) {
        if (!is_clean_text(branch)
            || connection->query("SELECT 1 FROM branches WHERE branch_id = $1", { std::string_view(branch) }).empty()) {
            throw StorageError("unknown branch " + branch);
        }
    }
    auto existing = staff_where(*connection, "email_key = $1", std::string_view(key));
    std::int64_t id = 0;
    if (existing) {
        id = existing->id;
        // The e-mail is written again because the same key can come from another spelling of it.
        connection->query("UPDATE staff SET email = $2, name = $3, role = $4 WHERE id = $1",
            { id, std::string_view(staff.email), std::string_view(staff.name),
                std::string_view(role_name(staff.role)) });
        // The links are cleared and put back below, so a branch missing from the new list is taken
        // away from the account.
        connection->query("DELETE FROM staff_branches WHERE staff_id = $1", { id });
    } else {
        connection->query("INSERT INTO staff (email, email_key, name, role) VALUES ($1, $2, $3, $4)",
            { std::string_view(staff.email), std::string_view(key), std::string_view(staff.name),
                std::string_view(role_name(staff.role)) });
        // The INSERT gives no id back, so the new row is found again by its key within the same
        // transaction.
        id = staff_where(*connection, "email_key = $1", std::string_view(key))->id;
    }
    for (const std::string& branch : staff.branch_ids) {
        // A branch named twice in the list gives one link and no error.
        connection->query("INSERT INTO staff_branches (staff_id, branch_id) VALUES ($1, $2) ON CONFLICT DO NOTHING",
            { id, std::string_view(branch) });
    }
    // Read before the commit, on the same connection, so the result holds exactly what this write
    // leaves behind.
    StaffAccount account = *staff_where(*connection, "id = $1", id);
    transaction.commit();
    return account;
}

std::optional<StaffAccount> SqlStorage::staff_by_email(std::string_view email)
{
    if (!is_clean_text(email)) {
        return std::nullopt;
    }
    const std::string key = email_key(email);
    const ConnectionLease connection = reader();
    return staff_where(*connection, "email_key = $1", std::string_view(key));
}

// All the account's sessions end, including the one the change may have been made from.
bool SqlStorage::set_staff_password(std::string_view email, const std::string& password_hash)
{
    // A new password shuts out whoever held the old one.
    return change_staff(email, "password_hash", std::string_view(password_hash), true);
}

// The session starts with both times at now, so its lifetime and its idle time run from the same
// moment.
void SqlStorage::create_session(const std::string& token_hash, std::int64_t staff_id, std::int64_t now)
{
    const ConnectionLease connection = writer();
    connection->query(
        "INSERT INTO staff_sessions (token_hash, staff_id, created_at, last_seen) VALUES ($1, $2, $3, $3)",
        { std::string_view(token_hash), staff_id, now });
}

// Finds the account behind a session, or nothing if the session is unknown, idle too long, past
// its lifetime, or its account is gone or disabled. Both limits come in as the earliest time still
// accepted, so a time equal to the limit passes.
std::optional<StaffAccount> SqlStorage::session_account(
    const std::string& token_hash, std::int64_t idle_since, std::int64_t created_since, std::int64_t now)
{
    std::int64_t staff_id = 0;
    std::int64_t last_seen = 0;
    std::int64_t created_at = 0;
    {
        // The reader's lease ends with this block, before end_session() or the update below asks
        // for the writer's.
        const ConnectionLease connection = reader();
        const auto rows = connection->query("SELECT staff_id, last_seen, created_at FROM staff_sessions WHERE "
                                            "token_hash = $1",
            { std::string_view(token_hash) });
        if (rows.empty()) {
            return std::nullopt;
        }
        staff_id = rows.front().integer(0);
        last_seen = rows.front().integer(1);
        created_at = rows.front().integer(2);
    }
    // However busy, a session lasts no longer than its lifetime.
    if (last_seen < idle_since || created_at < created_since) {
        end_session(token_hash);
        return std::nullopt;
    }
    // A page view writes only when the mark is a minute old: reading pages costs no commit each.
    if (now - last_seen >= 60) {
        const ConnectionLease connection = writer();
        connection->query(
            "UPDATE staff_sessions SET last_seen = $2 WHERE token_hash = $1", { std::string_view(token_hash), now });
    }
    const ConnectionLease connection = reader();
    auto account = staff_where(*connection, "id = $1", staff_id);
    // A second barrier beside the sessions ended by set_staff_disabled(): a session made after
    // that gives no account either.
    if (account && account->disabled) {
        return std::nullopt;
    }
    return account;
}

// Goes by the hash alone, whoever the session belongs to. An unknown hash is no error.
void SqlStorage::end_session(const std::string& token_hash)
{
    const ConnectionLease connection = writer();
    connection->query("DELETE FROM staff_sessions WHERE token_hash = $1", { std::string_view(token_hash) });
}

// Writes the attempt down under each of its keys before the outcome is known, unless one key has
// reached the limit. Attempts still under way therefore count against each other until
// release_sign_in() takes them out. The time since must lie within the last hour, because older
// rows are deleted here.
bool SqlStorage::reserve_sign_in(std::span<const std::string> keys, const std::string& attempt, std::int64_t since,
    std::int64_t now, std::int64_t most)
{
    const ConnectionLease connection = writer();
    WriteTransaction transaction(*connection);
    // Has to come before the counting: with a lock taken later, two attempts could read the same
    // count and both be let in.
    if (!m_dialect.lock_sign_ins_sql.empty()) {
        connection->execute_script(m_dialect.lock_sign_ins_sql);
    }
    // Only the last minute counts; an hour is kept for whoever reads the table.
    connection->query("DELETE FROM sign_in_failures WHERE at < $1", { now - 3600 });
    for (const std::string& key : keys) {
        // With most at 5, four earlier rows let this attempt in as the fifth, and five refuse it.
        if (connection
                ->query("SELECT COUNT(*) FROM sign_in_failures WHERE key = $1 AND at >= $2",
                    { std::string_view(key), since })
                .front()
                .integer(0)
            >= most) {
            // Leaves without a commit, so a refused attempt adds no row and does not prolong the
            // wait. All keys are checked before the first row goes in.
            return false;
        }
    }
    for (const std::string& key : keys) {
        // Every key's row carries the same attempt, which lets release_sign_in() remove them
        // together.
        connection->query("INSERT INTO sign_in_failures (key, at, attempt) VALUES ($1, $2, $3)",
            { std::string_view(key), now, std::string_view(attempt) });
    }
    transaction.commit();
    return true;
}

// Takes back the rows that reserve_sign_in() wrote for this attempt, under every key, so it no
// longer counts towards the limit.
void SqlStorage::release_sign_in(const std::string& attempt)
{
    const ConnectionLease connection = writer();
    connection->query("DELETE FROM sign_in_failures WHERE attempt = $1", { std::string_view(attempt) });
}

// Returns the value stored under the name, storing fresh first if there is none. The value is read
// back rather than assumed: if another instance stored its own first, the insert does nothing and
// both end up with the same one.
std::string SqlStorage::service_secret(std::string_view name, const std::string& fresh)
{
    const ConnectionLease connection = writer();
    connection->query("INSERT INTO service_secrets (name, value) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING",
        { name, std::string_view(fresh) });
    return connection->query("SELECT value FROM service_secrets WHERE name = $1", { name }).front().text(0);
}

// Counts the rows for one key since a time, by the same condition as reserve_sign_in(), so
// attempts not yet released are included.
std::int64_t SqlStorage::sign_in_failures(const std::string& key, std::int64_t since)
{
    const ConnectionLease connection = reader();
    return connection
        ->query("SELECT COUNT(*) FROM sign_in_failures WHERE key = $1 AND at >= $2", { std::string_view(key), since })
        .front()
        .integer(0);
}

} // namespace tavrosk::school
