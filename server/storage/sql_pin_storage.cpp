// The SQL storage's side of the students' PINs and the branches that ask for them.
#include "server/storage/sql_parts.h"

namespace tavrosk::school {

// An id with no row gives an empty string rather than an error, so the result alone does not tell
// whether the student exists.
std::string SqlStorage::student_pin_hash(std::int64_t student_id)
{
    const ConnectionLease connection = reader();
    const auto rows = connection->query("SELECT pin_hash FROM students WHERE id = $1", { student_id });
    return rows.empty() ? std::string() : rows.front().text(0);
}

// An empty pin_hash goes in as NULL through text_or_null, which removes the PIN. RETURNING yields
// a row only when the id matched, so false means no such student and nothing changed.
bool SqlStorage::set_student_pin(std::int64_t student_id, const std::string& pin_hash)
{
    const ConnectionLease connection = writer();
    const bool known = !connection
                            ->query("UPDATE students SET pin_hash = $2 WHERE id = $1 RETURNING id",
                                { student_id, text_or_null(pin_hash) })
                            .empty();
    check_written();
    return known;
}

// A branch id not in the table counts as not asking.
bool SqlStorage::branch_asks_pin(std::string_view branch_id)
{
    const ConnectionLease connection = reader();
    const auto rows = connection->query("SELECT student_pin FROM branches WHERE branch_id = $1", { branch_id });
    return !rows.empty() && rows.front().integer(0) != 0;
}

bool SqlStorage::set_branch_pin(std::string_view branch_id, bool asks)
{
    const ConnectionLease connection = writer();
    // The column is an INTEGER, so the flag is bound as 1 or 0. Setting the value it already has
    // still returns the row, so true means the branch exists, not that its setting changed.
    const bool known = !connection
                            ->query("UPDATE branches SET student_pin = $2 WHERE branch_id = $1 RETURNING branch_id",
                                { branch_id, std::int64_t { asks ? 1 : 0 } })
                            .empty();
    check_written();
    return known;
}

} // namespace tavrosk::school
