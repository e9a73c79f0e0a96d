/*
 * Recognises signed-in staff by their cookie, decides which branches and students a request may
 * see, and carries a sign-in from its form to a new session. open() must have found an account
 * before the Visit methods that read the account or the form key are called. A sign-in passes the
 * form token, then the queue's room, then the rate limit, and only then is its password checked on
 * a queue thread, which answers through the callback. The form key and the dummy hash are shared
 * by all requests and each is made once, on first need.
 */
#include "server/staff/session.h"

#include "server/staff/pages/pages.h"
#include "server/staff/reply.h"
#include "server/staff/staff_auth.h"
#include "server/transport/client_address.h"
#include "server/transport/text.h"

#include <algorithm>
#include <charconv>

namespace tavrosk::school {

namespace {

constexpr const char* kSessionCookie = "tvk_sessao";
constexpr const char* kSignInCookie = "tvk_entrada"; // ties the sign-in form's CSRF token to its browser
constexpr std::int64_t kRateWindow = 60;
constexpr std::int64_t kMaxFailures = 5;

constexpr std::string_view kWrongSignIn = "E-mail ou senha incorretos.";
constexpr std::string_view kTooManySignIns
    = "Muitas tentativas de entrada sem sucesso. Aguarde um minuto e tente de novo.";
constexpr std::string_view kBusy = "Muitas entradas ao mesmo tempo. Tente de novo em alguns segundos.";

// Password checks at once, each with 64 MiB, and the tries that may wait for one: under a second
// at most. Two, not more: each check maps and unmaps its 64 MiB and keeps a core busy, which under
// a flood of sign-ins held the pages' threads far more than the extra sign-ins a second were worth.
constexpr std::size_t kPasswordThreads = 2;
constexpr std::size_t kPasswordQueue = 32;

// Returns the first pair with exactly this name, across all Cookie headers. The value comes back
// as sent, possibly empty, so callers check its content themselves.
std::optional<std::string> cookie(const HttpRequest& request, std::string_view name)
{
    for (const auto& [header, value] : request.headers) {
        if (!iequals(header, "Cookie")) {
            continue;
        }
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find(';'), rest.size());
            std::string_view pair = rest.substr(0, end);
            // The last pair has no ';', so end is already the size of the rest; without the min,
            // end + 1 would step past the end of the view.
            rest.remove_prefix(std::min(end + 1, rest.size()));
            while (pair.starts_with(' ')) {
                pair.remove_prefix(1);
            }
            const std::size_t eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
                return std::string(pair.substr(eq + 1));
            }
        }
    }
    return std::nullopt;
}

// Secure is added only when the proxy reports https, because a browser would not send such a
// cookie back over plain HTTP. Clearing works by sending the same name and path with Max-Age=0, so
// both must stay as they were when the cookie was set.
std::string set_cookie(const HttpRequest& request, std::string_view name, std::string_view value, bool clear = false)
{
    std::string text = std::string(name) + "=" + std::string(value) + "; Path=/painel/; HttpOnly; SameSite=Strict";
    if (from_proxy(request) && request.header("X-Forwarded-Proto") == "https") {
        text += "; Secure";
    }
    if (clear) {
        text += "; Max-Age=0";
    }
    return text;
}

} // namespace

std::optional<std::int64_t> positive_number(std::optional<std::string_view> text)
{
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The end pointer refuses trailing text: "12abc" parses as 12 but stops at the 'a'. A number
    // too large for 64 bits sets ec, and "0" or "-3" fails the last test.
    if (ec != std::errc {} || end != text->data() + text->size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// Reads the account without testing it, so the visit must be signed in. An empty branch id, a
// student without a branch, is visible to coordinators alone.
bool Visit::may_see(std::string_view branch_id) const
{
    if (account->role == StaffRole::coordinator) {
        return true;
    }
    return !branch_id.empty()
        && std::find(account->branch_ids.begin(), account->branch_ids.end(), branch_id) != account->branch_ids.end();
}

// An empty string inside the result means "no branch" and differs from nullopt, which means
// refused. For "sem-filial" the branch becomes empty, so a coordinator gets the empty string and
// other roles get nullopt. An empty parameter is refused for everyone.
std::optional<std::string> Visit::visible_branch(std::string_view name) const
{
    const std::string branch = name == kNoBranch ? std::string() : std::string(name);
    if (name.empty() || !may_see(branch)) {
        return std::nullopt;
    }
    return branch;
}

// A bad id, an unknown student and a student of another branch all give the same nullopt, so a
// page built on it cannot reveal that a hidden student exists.
std::optional<Student> Visit::visible_student() const
{
    const auto id = positive_number(query.value("id"));
    const auto student = id ? storage.student_by_id(*id) : std::nullopt;
    if (!student || !may_see(student->branch_id)) {
        return std::nullopt;
    }
    return student;
}

// Dereferences form_key, which open() sets only together with an account; calling this on a
// signed-out visit would follow a null pointer.
std::string Visit::csrf() const { return csrf_token(session_token, *form_key); }

// The expected token is computed again from the session token and the key, so nothing has to be
// remembered between showing a form and receiving it.
std::optional<Form> Visit::posted_form() const
{
    auto form = Form::parse_urlencoded(request.body);
    const auto sent = form ? form->value("csrf") : std::nullopt;
    if (!sent || !same_token(*sent, csrf())) {
        return std::nullopt;
    }
    return form;
}

PageUser Visit::user() const
{
    const bool coordinator = account->role == StaffRole::coordinator;
    return { account->name, coordinator ? "Coordenação" : "Professor(a)", csrf(), coordinator };
}

// The password queue is the last member, so it is destroyed first: its destructor runs the waiting
// jobs and joins the threads while the dummy hash, the key and the storage references they use
// still exist.
StaffSession::StaffSession(
    AccountStorage& accounts, LimitStorage& limits, std::chrono::minutes idle, std::chrono::hours lifetime)
    : m_accounts(accounts)
    , m_limits(limits)
    , m_idle(idle)
    , m_lifetime(lifetime)
    , m_passwords(kPasswordThreads, kPasswordQueue)
{
}

const std::string& StaffSession::form_key()
{
    std::call_once(m_key_once, [this] {
        // If the storage throws here, call_once stays open and the next caller tries again. The
        // flag is stored after the key is in place, so a thread that sees it true can call
        // form_key() without waiting for the database.
        m_form_key = m_accounts.service_secret("form_mac_key", random_token());
        m_key_known.store(true, std::memory_order_release);
    });
    return m_form_key;
}

const std::string& StaffSession::dummy_hash()
{
    // The first sign-in that needs this pays for one more hash; later ones reuse it. The password
    // behind it is random and thrown away.
    std::call_once(m_dummy_once, [this] { m_dummy_hash = hash_password(random_token()); });
    return m_dummy_hash;
}

void StaffSession::open(Visit& visit)
{
    const auto token = cookie(visit.request, kSessionCookie);
    if (!token || token->empty() || !is_clean_text(*token)) {
        return;
    }
    // Both limits become cut-off instants: with a lifetime of 12 hours, sessions_since is now
    // minus 43200. The idle limit is turned into a cut-off the same way, and the storage gets the
    // token's hash, not the token.
    visit.sessions_since = visit.now - std::chrono::duration_cast<std::chrono::seconds>(m_lifetime).count();
    visit.account = m_accounts.session_account(token_hash(*token),
        visit.now - std::chrono::duration_cast<std::chrono::seconds>(m_idle).count(), visit.sessions_since, visit.now);
    // Set even when no account was found, so a filled session_token does not mean signed in; test
    // the account instead.
    visit.session_token = *token;
    if (visit.account) {
        visit.form_key = &form_key();
    }
}

HttpReply StaffSession::busy(const HttpRequest& request, std::string_view email)
{
    HttpReply r = sign_in_form(request, 503, kBusy, email);
    r.headers.emplace_back("Retry-After", "5");
    return r;
}

HttpReply StaffSession::sign_in_form(
    const HttpRequest& request, int status, std::string_view message, std::string_view email)
{
    // The form's CSRF token is tied to a random cookie of this browser; another site can read
    // neither.
    std::string browser = cookie(request, kSignInCookie).value_or("");
    // 64 is the length of random_token(), 32 bytes in hexadecimal. A cookie of that shape is kept,
    // so a form already open in another tab still matches; a new cookie for each form would make
    // the earlier ones expire.
    const bool fresh = browser.size() != 64 || !is_clean_text(browser);
    if (fresh) {
        browser = random_token();
    }
    HttpReply r = staff_reply(status, pages::sign_in(csrf_token(browser, form_key()), message, email), kHtmlType,
        status == 200 ? nullptr : "sign_in_refused");
    if (fresh) {
        r.headers.emplace_back("Set-Cookie", set_cookie(request, kSignInCookie, browser));
    }
    return r;
}

// Gives either the parsed form or the finished 403 reply. The expected token comes from the
// browser's cookie, so a post without that cookie is refused whatever token it carries.
std::variant<StaffSession::Try, HttpReply> StaffSession::read_try(const HttpRequest& request)
{
    auto form = Form::parse_urlencoded(request.body);
    const auto browser = cookie(request, kSignInCookie);
    const auto sent = form ? form->value("csrf") : std::nullopt;
    if (!browser || !sent || !same_token(*sent, csrf_token(*browser, form_key()))) {
        return staff_reply(403,
            page_shell("Entrar", {},
                Html() << "<p class=\"error\">Formulário expirado. <a href=\"/painel/entrar\">Tente de novo</a>.</p>"),
            kHtmlType, "bad_csrf");
    }
    // Copied into its own string before the form is moved into the Try below.
    std::string email(form->value("email").value_or(""));
    if (!is_clean_text(email)) {
        email.clear();
    }
    return Try { std::move(*form), std::move(email) };
}

std::optional<HttpReply> StaffSession::refuse_when_full(const HttpRequest& request)
{
    // The acquire load pairs with the release store in form_key(), so read_try() below finds the
    // key ready. The room seen here may change at once; sign_in() looks again for itself.
    if (!m_key_known.load(std::memory_order_acquire) || m_passwords.has_room()) {
        return std::nullopt;
    }
    auto read = read_try(request);
    if (auto* refused = std::get_if<HttpReply>(&read)) {
        return std::move(*refused);
    }
    return busy(request, std::get<Try>(read).email);
}

// The request is captured by reference in the queued job, so it must stay alive until respond has
// been called; the other values the job needs are copied or moved into it.
void StaffSession::sign_in(const Visit& visit, Respond respond)
{
    auto read = read_try(visit.request);
    if (auto* refused = std::get_if<HttpReply>(&read)) {
        return respond(std::move(*refused));
    }
    const Form& form = std::get<Try>(read).form;
    const std::string& email = std::get<Try>(read).email;
    // A try counts against both its account and its address, so neither many addresses on one
    // account nor many accounts from one address get round the limit.
    std::string keys[] = { "conta:" + email_key(email), "endereco:" + client_address(visit.request) };
    // A full queue answers before the database is asked anything: a flood costs no writes.
    if (!m_passwords.has_room()) {
        return respond(busy(visit.request, email));
    }
    // The try takes its place before the password is checked, so tries sent at once are held
    // to the limit too.
    const std::string attempt = random_token();
    // The +1 makes the window 60 whole seconds with both ends counted: at now = 1000 it runs from
    // 941 to 1000.
    if (!m_limits.reserve_sign_in(keys, attempt, visit.now - kRateWindow + 1, visit.now, kMaxFailures)) {
        return respond(sign_in_form(visit.request, 429, kTooManySignIns, email));
    }
    auto account = email.empty() ? std::nullopt : m_accounts.staff_by_email(email);
    // A disabled account is answered as a wrong password: nobody learns which accounts exist.
    const bool has_password = account && !account->password_hash.empty() && !account->disabled;
    std::string hash = has_password ? account->password_hash : std::string();
    auto check = [this, &request = visit.request, now = visit.now, respond, attempt, email, has_password,
                     account = std::move(account), hash = std::move(hash),
                     password = std::string(form.value("senha").value_or(""))] {
        // The queue's threads call jobs without catching anything, and an exception leaving a
        // thread ends the process, so failures of hashing or storage are turned into a 500 here.
        // The password check stands first in the condition below: with has_password first, an
        // unknown e-mail would skip the hash and answer sooner.
        try {
            // An unknown e-mail costs the same check as a wrong password and gets the same
            // answer. The stand-in hash is made here, not on the pages' threads.
            if (!verify_password(password, has_password ? hash : dummy_hash()) || !has_password) {
                return respond(sign_in_form(request, 401, kWrongSignIn, email)); // its place stays a failure
            }
            // A right password gives its place back, so only failed tries and those still being
            // checked use up the limit.
            m_limits.release_sign_in(attempt);
            const std::string token = random_token();
            m_accounts.create_session(token_hash(token), account->id, now);
            HttpReply r = staff_redirect("/painel/", "signed_in");
            r.headers.emplace_back("Set-Cookie", set_cookie(request, kSessionCookie, token));
            respond(std::move(r));
        } catch (const std::exception& e) {
            HttpReply r = staff_reply(500, "erro interno", kTextType, "error");
            r.error = e.what();
            respond(std::move(r));
        }
    };
    // has_room() was only a glimpse: other sign-ins may have filled the queue since, so the result
    // of submit() decides.
    if (!m_passwords.submit(std::move(check))) {
        m_limits.release_sign_in(attempt); // not checked, so no failure of the account
        respond(busy(visit.request, email));
    }
}

// Needs a signed-in visit, since posted_form() uses its form key. The session ends in the database
// as well as in the browser, so a kept copy of the cookie stops working.
HttpReply sign_out(const Visit& visit)
{
    if (!visit.posted_form()) {
        return bad_form_token();
    }
    visit.accounts.end_session(token_hash(visit.session_token));
    HttpReply r = staff_redirect("/painel/entrar", "signed_out");
    r.headers.emplace_back("Set-Cookie", set_cookie(visit.request, kSessionCookie, "", true));
    return r;
}

} // namespace tavrosk::school
