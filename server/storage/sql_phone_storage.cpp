// The SQL storage's side of the students' phones: their credentials, kept by hash.
#include "server/storage/sql_parts.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrosk::school {

namespace {

// A student signing in again and again on new phones (or someone with their number) must not
// grow the table without end: past this many live credentials the least recently used ends.
constexpr std::int64_t kMaxLivePhones = 20;

// Hex digits of a credential's hash that name its phone on the staff pages: among a student's
// few phones they tell them apart, and a hash opens nothing anyway.
constexpr std::size_t kPhoneLabelLength = 8;

// An array literal of PostgreSQL's, one element a credential: "{1,2}", or quoted "{"ab","cd"}"
// (the hashes are hex, nothing to escape).
template <class Of> std::string array_of(const std::vector<const IssuedCredential*>& added, Of of, bool quoted)
{
    std::string array = "{";
    for (const IssuedCredential* credential : added) {
        array += array.size() > 1 ? "," : "";
        array += quoted ? '"' + of(*credential) + '"' : of(*credential);
    }
    return array + "}";
}

} // namespace

void SqlStorage::add_phone_credentials(std::span<const IssuedCredential> issued)
{
    const ConnectionLease connection = writer();
    WriteTransaction transaction(*connection);
    std::vector<const IssuedCredential*> added;
    std::int64_t latest = 0;
    for (const IssuedCredential& credential : issued) {
        const auto renewed = credential.renewed_hash.empty()
            ? std::vector<SqlRow> {}
            : connection->query("UPDATE phone_credentials SET token_hash = $1, last_used = $2 "
                                "WHERE token_hash = $3 AND student_id = $4 AND ended_at IS NULL RETURNING id",
                { std::string_view(credential.hash), credential.at, std::string_view(credential.renewed_hash),
                    credential.student_id });
        if (renewed.empty()) {
            added.push_back(&credential);
            latest = std::max(latest, credential.at);
        }
    }
    if (m_dialect.batch_statement && !added.empty()) {
        // Where every statement is a round trip: the batch's new phones in one, and the ends of
        // the phones past the most a student keeps in another.
        const std::string students = array_of(
            added, [](const IssuedCredential& c) { return std::to_string(c.student_id); }, false);
        connection->query("INSERT INTO phone_credentials (student_id, token_hash, first_used, last_used) "
                          "SELECT s, h, a, a FROM unnest($1::bigint[], $2::text[], $3::bigint[]) AS added(s, h, a)",
            { std::string_view(students),
                std::string_view(array_of(
                    added, [](const IssuedCredential& c) { return c.hash; }, true)),
                std::string_view(array_of(
                    added, [](const IssuedCredential& c) { return std::to_string(c.at); }, false)) });
        connection->query("UPDATE phone_credentials SET ended_at = $2 WHERE id IN (SELECT id FROM (SELECT id, "
                          "ROW_NUMBER() OVER (PARTITION BY student_id ORDER BY last_used DESC, id DESC) AS n "
                          "FROM phone_credentials WHERE ended_at IS NULL AND student_id = ANY($1::bigint[])) AS "
                          "ranked WHERE n > $3)",
            { std::string_view(students), latest, kMaxLivePhones });
        added.clear();
    }
    // Each student's phones past the most are ended once the batch's are in: the twenty kept are
    // the same as ending them one new phone at a time, for a statement a student, not a phone.
    std::unordered_map<std::int64_t, std::int64_t> latest_of;
    for (const IssuedCredential* credential : added) {
        connection->query("INSERT INTO phone_credentials (student_id, token_hash, first_used, last_used) "
                          "VALUES ($1, $2, $3, $3)",
            { credential->student_id, std::string_view(credential->hash), credential->at });
        auto& at = latest_of[credential->student_id];
        at = std::max(at, credential->at);
    }
    for (const auto& [student_id, at] : latest_of) {
        connection->query("UPDATE phone_credentials SET ended_at = $2 WHERE id IN ("
                          "SELECT id FROM phone_credentials WHERE student_id = $1 AND ended_at IS NULL "
                          "ORDER BY last_used DESC, id DESC LIMIT 1000000000 OFFSET $3)",
            { student_id, at, kMaxLivePhones });
    }
    transaction.commit();
    check_written();
}

PhoneCredentialState SqlStorage::phone_credential(std::int64_t student_id, const std::string& hash)
{
    // One round trip: whether the student holds any, the row the hash names, the stored report.
    static const std::string sql
        = "SELECT (SELECT COUNT(*) FROM phone_credentials WHERE student_id = $1 AND ended_at IS NULL), "
          "p.id, p.ended_at, p.last_used, r.updated_at, r.games_seconds + r.ar_seconds + r.cp_seconds "
          "FROM (SELECT 1) AS one "
          "LEFT JOIN phone_credentials p ON p.token_hash = $2 AND p.student_id = $1 "
          "LEFT JOIN reports r ON r.student_id = $1";
    const ConnectionLease connection = reader();
    const auto rows = connection->query(sql, { student_id, std::string_view(hash) });
    PhoneCredentialState state;
    if (rows.empty()) {
        return state;
    }
    const SqlRow& row = rows.front();
    state.held = row.integer(0) > 0;
    if (row.cells.at(1)) {
        state.phone = row.integer(1);
        state.ended = row.cells.at(2).has_value();
        state.last_used = row.integer(3);
    }
    if (row.cells.at(4)) {
        state.report_at = row.integer(4);
        state.report_seconds = row.integer(5);
    }
    return state;
}

void SqlStorage::mark_phones_used(std::span<const PhoneUse> uses)
{
    const ConnectionLease connection = writer();
    WriteTransaction transaction(*connection);
    for (const PhoneUse& use : uses) {
        connection->query(
            "UPDATE phone_credentials SET last_used = $2 WHERE id = $1 AND last_used < $2", { use.phone, use.at });
    }
    transaction.commit();
}

void SqlStorage::count_refused_upload(std::int64_t phone)
{
    const ConnectionLease connection = writer();
    connection->query("UPDATE phone_credentials SET refused_uploads = refused_uploads + 1 WHERE id = $1", { phone });
}

std::vector<PhoneRecord> SqlStorage::phones_of(std::int64_t student_id)
{
    const ConnectionLease connection = reader();
    const auto rows = connection->query("SELECT id, token_hash, first_used, last_used, refused_uploads, ended_at "
                                        "FROM phone_credentials WHERE student_id = $1 ORDER BY last_used DESC, id DESC",
        { student_id });
    std::vector<PhoneRecord> phones;
    phones.reserve(rows.size());
    for (const SqlRow& row : rows) {
        PhoneRecord phone { row.integer(0), row.text(1).substr(0, kPhoneLabelLength), row.integer(2), row.integer(3),
            row.integer(4), std::nullopt };
        if (row.cells.at(5)) {
            phone.ended_at = row.integer(5);
        }
        phones.push_back(std::move(phone));
    }
    return phones;
}

bool SqlStorage::end_phone(std::int64_t student_id, std::int64_t phone, std::int64_t now)
{
    const ConnectionLease connection = writer();
    const auto ended = connection->query("UPDATE phone_credentials SET ended_at = $3 "
                                         "WHERE id = $1 AND student_id = $2 AND ended_at IS NULL RETURNING id",
        { phone, student_id, now });
    check_written();
    return !ended.empty();
}

} // namespace tavrosk::school
