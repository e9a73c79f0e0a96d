#pragma once

#include "server/storage/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    // The account of a session used since idle_since; marks it used now.
    virtual std::optional<StaffAccount> session_account(
        const std::string& token_hash, std::int64_t idle_since, std::int64_t now);
    virtual void end_session(const std::string& token_hash);
};

} // namespace tavrosk::school
