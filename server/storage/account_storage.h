#pragma once

#include "server/storage/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk::school {

// Staff accounts and their sessions, for the staff pages' sign-in and the command line. A storage
// that keeps none (a test's stand-in) refuses it.
class AccountStorage {
public:
    virtual ~AccountStorage() = default;

    // Finds the account by e-mail (in any case); throws StorageError naming an unknown branch.
    virtual StaffAccount upsert_staff(const StaffInput& staff);
    virtual std::optional<StaffAccount> staff_by_email(std::string_view email);
    // Sets the hash and ends the account's sessions; false for an unknown e-mail.
    virtual bool set_staff_password(std::string_view email, const std::string& password_hash);

    // Sessions are kept by the hash of their token, never the token itself.
    virtual void create_session(const std::string& token_hash, std::int64_t staff_id, std::int64_t now);
    // The account of a session used since idle_since and begun since created_since, of an account
    // not disabled; marks it used now.
    virtual std::optional<StaffAccount> session_account(
        const std::string& token_hash, std::int64_t idle_since, std::int64_t created_since, std::int64_t now);
    virtual void end_session(const std::string& token_hash);
    // An account's sessions begun since created_since, the last used first.
    virtual std::vector<SessionRecord> sessions_of(std::int64_t staff_id, std::int64_t created_since);
    // Ends a session of that account only; false when it has no such session.
    virtual bool end_session_of(std::int64_t staff_id, const std::string& token_hash);

    // Every account, by name.
    virtual std::vector<StaffAccount> staff_accounts();
    // Disabling ends the account's sessions; false for an unknown e-mail.
    virtual bool set_staff_disabled(std::string_view email, bool disabled);

    // A secret of the service by name: `fresh` becomes it the first time it is asked for, and
    // every instance on the database gets the same one from then on.
    virtual std::string service_secret(std::string_view name, const std::string& fresh);
};

} // namespace tavrosk::school
