/*
 * Picks the database from the scheme of its address, and looks up a student or a report by
 * matricula or, failing that, by e-mail.
 */
#include "server/storage.h"

#include "server/postgres_storage.h"
#include "server/sqlite_storage.h"
#include "server/text.h"

namespace tavrosk {

std::optional<Student> find_student(Storage& storage, std::string_view matricula, std::string_view email)
{
    if (!is_clean_text(matricula) || !is_clean_text(email)) {
        return std::nullopt;
    }
    // A matricula under two characters counts as not given: "7" leads to the e-mail lookup. Once
    // it is long enough the e-mail is ignored, even if no student matches.
    if (character_count(matricula) >= 2) {
        return storage.student_by_matricula(matricula);
    }
    return storage.student_by_email(email);
}

std::optional<Report> find_report(Storage& storage, std::string_view matricula, std::string_view email)
{
    if (!is_clean_text(matricula) || !is_clean_text(email)) {
        return std::nullopt;
    }
    if (character_count(matricula) >= 2) {
        return storage.report_by_matricula(matricula);
    }
    return storage.report_by_email(email);
}

std::unique_ptr<Storage> open_storage(const std::string& address)
{
    constexpr std::string_view sqlite_scheme = "sqlite:";
    if (address.starts_with(sqlite_scheme)) {
        // All that follows the scheme is the file name: "sqlite:data.db" opens data.db. PostgreSQL
        // addresses are instead passed on whole, scheme included.
        const std::string path = address.substr(sqlite_scheme.size());
        if (path.empty()) {
            throw StorageError("sqlite: needs a file name");
        }
        return std::make_unique<SqliteStorage>(path);
    }
    if (address.starts_with("postgresql://") || address.starts_with("postgres://")) {
        return std::make_unique<PostgresStorage>(address);
    }
    throw StorageError("unknown database address (use sqlite:FILE or postgresql://...)");
}

} // namespace tavrosk
