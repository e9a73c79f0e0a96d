#pragma once

#include "server/staff/html.h"
#include "server/staff/password_queue.h"
#include "server/storage/account_storage.h"
#include "server/storage/limit_storage.h"
#include "server/storage/pin_storage.h"
#include "server/storage/phone_storage.h"
#include "server/storage/staff_storage.h"
#include "server/transport/form.h"
#include "server/transport/http.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrosk::school {

// One request to the staff pages, with its account when signed in. Every page asks it what the
// account may see.
struct Visit {
    const HttpRequest& request;
    StaffPageStorage& storage;
    AccountStorage& accounts; // the account's own sessions
    Form query;
    std::int64_t now = 0;
    std::optional<StaffAccount> account;
    std::string session_token;
    const std::string* form_key = nullptr; // with the account: the key of its forms' tokens
    std::int64_t sessions_since = 0; // sessions begun before have ended
    PinStorage* pins = nullptr; // the students' PINs
    PhoneStorage* phones = nullptr; // the students' phones
    // Told the student whose phones or record staff changed (see Dashboard).
    const std::function<void(std::int64_t student_id)>* student_changed = nullptr;

    std::string_view param(std::string_view name) const { return query.value(name).value_or(""); }
    bool may_see(std::string_view branch_id) const;
    // The branch a parameter names ("sem-filial" for the students without one), when the account
    // may see it.
    std::optional<std::string> visible_branch(std::string_view name) const;
    // The student of the "id" parameter, when the account may see it.
    std::optional<Student> visible_student() const;
    // The token of the signed-in page's forms.
    std::string csrf() const;
    // The body of a form the signed-in page posted, when it carries the page's token.
    std::optional<Form> posted_form() const;
    PageUser user() const;
};

inline constexpr std::string_view kNoBranch = "sem-filial";

// A parameter that must be a whole number above 0 (an id, a page).
std::optional<std::int64_t> positive_number(std::optional<std::string_view> text);

// Ends the visit's session (the form's POST, with its token).
HttpReply sign_out(const Visit& visit);

// The staff session: its cookies, the sign-in form's token, sign-in and its limits, sign-out.
class StaffSession {
public:
    StaffSession(
        AccountStorage& accounts, LimitStorage& limits, std::chrono::minutes idle, std::chrono::hours lifetime);

    // Fills the visit's account from its session cookie.
    void open(Visit& visit);

    using Respond = std::function<void(HttpReply)>;

    // The form; after a refused try it keeps the e-mail typed and says why.
    HttpReply sign_in_form(
        const HttpRequest& request, int status, std::string_view message, std::string_view email = {});
    // Answers through `respond`: at once when the try is refused before its password is checked,
    // else from the password queue once checked.
    void sign_in(const Visit& visit, Respond respond);
    // The answer to a sign-in while the password queue is full, when it needs no database (the
    // forms' key is known): what sign_in would answer, but on the caller's thread, so a flood of
    // refused tries never waits in line with the pages. Nullopt: sign_in decides.
    std::optional<HttpReply> refuse_when_full(const HttpRequest& request);

private:
    // A sign-in's form, once its token holds.
    struct Try {
        Form form;
        std::string email; // as typed, or empty when it is not clean text
    };
    std::variant<Try, HttpReply> read_try(const HttpRequest& request);
    const std::string& dummy_hash();
    // The key of the forms' tokens, made at the service's first start and kept in the database.
    const std::string& form_key();
    // The form again when the password queue is full.
    HttpReply busy(const HttpRequest& request, std::string_view email);

    AccountStorage& m_accounts;
    LimitStorage& m_limits;
    std::chrono::minutes m_idle;
    std::chrono::hours m_lifetime;
    std::once_flag m_dummy_once;
    std::string m_dummy_hash; // checked for unknown e-mails, so they take as long as wrong passwords
    std::once_flag m_key_once;
    std::string m_form_key;
    std::atomic<bool> m_key_known = false; // m_form_key is read: no database behind form_key()
    PasswordQueue m_passwords;
};

} // namespace tavrosk::school
