/*
 * Holds the fallback behaviour of the storage interfaces, the rule for looking a student up, and
 * the choice of engine from an address. A storage that does not override an optional method gets
 * its default here: staff, session and sign-in calls throw, while most phone and PIN calls answer
 * as if nothing were kept. The callback lookups wrap the blocking ones in a task, hand it to the
 * caller's `run` and report through `found`. Those blocking lookups first pass through
 * student_key(), which settles whether the matricula or the email is used.
 */
#include "server/storage/storage.h"

#include "server/storage/postgres_storage.h"
#include "server/storage/sqlite_storage.h"
#include "server/transport/text.h"

namespace tavrosk::school {

namespace {

// Throws instead of returning something empty, which a caller would take for "no such student" or
// "no accounts". [[noreturn]] is what lets the value-returning methods below end without a return
// statement.
[[noreturn]] void refuse_staff_data() { throw StorageError("this storage keeps no staff data"); }

} // namespace

std::optional<Student> StaffPageStorage::student_by_id(std::int64_t) { refuse_staff_data(); }
std::optional<Branch> StaffPageStorage::branch_by_id(std::string_view) { refuse_staff_data(); }
std::vector<BranchSummary> StaffPageStorage::branch_summaries(std::int64_t) { refuse_staff_data(); }
std::vector<StudentProgress> StaffPageStorage::branch_students(std::string_view) { refuse_staff_data(); }
StudentPage StaffPageStorage::student_page(const StudentQuery&) { refuse_staff_data(); }
std::vector<StudentTotals> StaffPageStorage::branch_student_totals(std::string_view) { refuse_staff_data(); }
std::vector<HistoryEntry> StaffPageStorage::history(std::int64_t) { refuse_staff_data(); }
std::size_t StaffPageStorage::fold_history(std::int64_t) { refuse_staff_data(); }
std::optional<HistoryEntry> StaffPageStorage::put_back(std::int64_t, std::int64_t, std::int64_t)
{
    refuse_staff_data();
}
StaffAccount AccountStorage::upsert_staff(const StaffInput&) { refuse_staff_data(); }
std::optional<StaffAccount> AccountStorage::staff_by_email(std::string_view) { refuse_staff_data(); }
bool AccountStorage::set_staff_password(std::string_view, const std::string&) { refuse_staff_data(); }
void AccountStorage::create_session(const std::string&, std::int64_t, std::int64_t) { refuse_staff_data(); }
std::optional<StaffAccount> AccountStorage::session_account(
    const std::string&, std::int64_t, std::int64_t, std::int64_t)
{
    refuse_staff_data();
}
std::vector<SessionRecord> AccountStorage::sessions_of(std::int64_t, std::int64_t) { refuse_staff_data(); }
bool AccountStorage::end_session_of(std::int64_t, const std::string&) { refuse_staff_data(); }
std::vector<StaffAccount> AccountStorage::staff_accounts() { refuse_staff_data(); }
bool AccountStorage::set_staff_disabled(std::string_view, bool) { refuse_staff_data(); }
void AccountStorage::end_session(const std::string&) { refuse_staff_data(); }
std::string AccountStorage::service_secret(std::string_view, const std::string&) { refuse_staff_data(); }
bool LimitStorage::reserve_sign_in(
    std::span<const std::string>, const std::string&, std::int64_t, std::int64_t, std::int64_t)
{
    refuse_staff_data();
}
void LimitStorage::release_sign_in(const std::string&) { refuse_staff_data(); }
std::int64_t LimitStorage::sign_in_failures(const std::string&, std::int64_t) { refuse_staff_data(); }
// Returns nothing, so throwing is the one way the caller learns that the credentials were not
// stored.
void PhoneStorage::add_phone_credentials(std::span<const IssuedCredential>)
{
    throw StorageError("this storage keeps no phones");
}
// From here on reading and counting do nothing quietly, so code that calls them along the way
// still works on a storage without phones.
PhoneCredentialState PhoneStorage::phone_credential(std::int64_t, const std::string&) { return {}; }
void PhoneStorage::mark_phones_used(std::span<const PhoneUse>) { }
void PhoneStorage::count_refused_upload(std::int64_t) { }
std::string PinStorage::student_pin_hash(std::int64_t) { return {}; }
// Setting a PIN throws although reading one gives an empty hash: a PIN that cannot be kept must
// not be dropped in silence.
bool PinStorage::set_student_pin(std::int64_t, const std::string&) { throw StorageError("this storage keeps no PINs"); }
bool PinStorage::branch_asks_pin(std::string_view) { return false; }
bool PinStorage::set_branch_pin(std::string_view, bool) { throw StorageError("this storage keeps no PINs"); }
std::vector<PhoneRecord> PhoneStorage::phones_of(std::int64_t) { return {}; }
// Agrees with the empty list of phones_of(): there is no phone to end.
bool PhoneStorage::end_phone(std::int64_t, std::int64_t, std::int64_t) { return false; }

namespace {

// Runs the blocking form on a thread `run` gives.
template <class T, class Lookup>
void later_through(ExchangeStorage::Run run, ExchangeStorage::Found<T> found, Lookup lookup)
{
    // The task owns both callables, as it may run after this function has returned. `found` gets
    // one of three outcomes: a value, nullopt with a null exception (no match), or nullopt with
    // the exception that stopped the lookup.
    run([found = std::move(found), lookup = std::move(lookup)] {
        std::optional<T> result;
        try {
            result = lookup();
        } catch (...) {
            return found(std::nullopt, std::current_exception());
        }
        // Outside the try block, so an exception thrown by `found` itself does not make it run a
        // second time.
        found(std::move(result), nullptr);
    });
}

} // namespace

void ExchangeStorage::find_student_later(
    std::string_view matricula, std::string_view email, Run run, Found<Student> found)
{
    // The views are copied into strings because the caller's text may be gone when the task runs.
    // `this` is captured as a bare pointer: the storage must outlive every task handed to `run`.
    later_through(
        std::move(run), std::move(found), [this, matricula = std::string(matricula), email = std::string(email)] {
            return find_student(*this, matricula, email);
        });
}

void ExchangeStorage::find_report_later(
    std::string_view matricula, std::string_view email, Run run, Found<Report> found)
{
    later_through(
        std::move(run), std::move(found), [this, matricula = std::string(matricula), email = std::string(email)] {
            return find_report(*this, matricula, email);
        });
}

void ExchangeStorage::find_current_later(
    std::string_view matricula, std::string_view email, Run run, Found<CurrentReport> found)
{
    find_report_later(matricula, email, std::move(run),
        [found = std::move(found)](std::optional<Report> report, std::exception_ptr failure) {
            // On failure `report` is empty, so the caller gets nullopt together with the exception
            // passed on unchanged.
            found(report ? std::optional<CurrentReport>(CurrentReport { *report, std::nullopt }) : std::nullopt,
                std::move(failure));
        });
}

std::optional<StudentKey> student_key(std::string_view matricula, std::string_view email)
{
    // Both texts must pass, even the one that is then not used: a bad email refuses a request
    // whose matricula is good.
    if (!is_clean_text(matricula) || !is_clean_text(email)) {
        return std::nullopt;
    }
    // Two characters are enough: "42" is looked up as a matricula, while "7" is passed over and
    // the email decides.
    if (character_count(matricula) >= 2) {
        return StudentKey { true, matricula };
    }
    return StudentKey { false, email };
}

std::optional<Student> find_student(ExchangeStorage& storage, std::string_view matricula, std::string_view email)
{
    const auto named = student_key(matricula, email);
    if (!named) {
        return std::nullopt;
    }
    // One lookup, with no second try: a matricula that matches nobody is not followed by a search
    // for the email. The caller cannot tell "no match" from names student_key() refused, as both
    // give nullopt.
    return named->by_matricula ? storage.student_by_matricula(named->key) : storage.student_by_email(named->key);
}

std::optional<Report> find_report(ExchangeStorage& storage, std::string_view matricula, std::string_view email)
{
    const auto named = student_key(matricula, email);
    if (!named) {
        return std::nullopt;
    }
    return named->by_matricula ? storage.report_by_matricula(named->key) : storage.report_by_email(named->key);
}

std::unique_ptr<Storage> open_storage(const std::string& address)
{
    constexpr std::string_view sqlite_scheme = "sqlite:";
    if (address.starts_with(sqlite_scheme)) {
        // "sqlite:school.db" opens "school.db", relative to the working directory. The prefix
        // match is case-sensitive, so "SQLite:school.db" ends at the last throw.
        const std::string path = address.substr(sqlite_scheme.size());
        if (path.empty()) {
            throw StorageError("sqlite: needs a file name");
        }
        return std::make_unique<SqliteStorage>(path);
    }
    if (address.starts_with("postgresql://") || address.starts_with("postgres://")) {
        // Passed on whole, scheme included, unlike the SQLite path.
        return std::make_unique<PostgresStorage>(address);
    }
    // Keep the address itself out of this message: a mistyped one may still hold a password.
    throw StorageError("unknown database address (use sqlite:FILE or postgresql://...)");
}

} // namespace tavrosk::school
