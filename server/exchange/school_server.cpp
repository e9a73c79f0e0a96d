#include "server/exchange/school_server.h"

#include "server/exchange/history_folding.h"

#include "server/staff/dashboard.h"
#include "server/staff/password_queue.h"
#include "server/staff/staff_auth.h"
#include "server/transport/client_address.h"
#include "server/transport/form.h"
#include "server/transport/http_listener.h"
#include "server/exchange/phone_writer.h"
#include "server/exchange/plausibility.h"
#include "server/exchange/report_writer.h"
#include "server/exchange/student_pin.h"
#include "server/exchange/verified_phones.h"
#include "server/transport/static_files.h"
#include "server/transport/text.h"
#include "server/exchange/token.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <future>

namespace tavrosk::school {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
// Often enough that a day's uploads are folded soon after they are a month old.
constexpr std::chrono::seconds kFoldHistoryEvery = std::chrono::hours(1);

HttpReply answer(int status, std::string_view body, const char* type, const char* outcome)
{
    // Replies name students and hold their progress: no cache keeps them, no browser takes them
    // for another type.
    return { status, std::string(body), type, outcome, {},
        { { "Cache-Control", "no-store" }, { "X-Content-Type-Options", "nosniff" } } };
}

// Form fields come as a urlencoded body or as multipart/form-data; nullopt when the body does not
// read as the form its type names.
std::optional<Form> request_form(const HttpRequest& request)
{
    return parse_form_body(request.header("Content-Type"), request.body);
}

std::string download_reply(const Report& report)
{
    std::string body = "[{";
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            body += ',';
        }
        // Member names are fixed ASCII; the values are digits: nothing to escape.
        body += '"';
        body += fields[i].download_name;
        body += "\":\"";
        body += std::to_string(report[i]);
        body += '"';
    }
    body += "}]";
    return body;
}

// `known`: the phone already holds this student's credential, or the student none at all;
// otherwise only the name the app needs is told, not the e-mail, the full name or the course.
std::string student_reply(const Student& student, bool known, const std::string& credential)
{
    const std::string hidden;
    nlohmann::json reply = { { "name", student.name }, { "full_name", known ? student.full_name : hidden },
        { "course_name", known ? student.course_name : hidden }, { "email", known ? student.email : hidden } };
    if (!credential.empty()) {
        reply[kCredentialField] = credential;
    }
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A read is tried again once: a pooled connection the database dropped (a restart) fails once
// and is opened anew, and that failure is no reason to refuse the student.
template <class Read> auto read_retried(Read read)
{
    try {
        return read();
    } catch (const StorageError&) {
        return read();
    }
}

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A phone's last use is written at most once a minute, so steady play costs no write a request.
constexpr std::int64_t kPhoneUseResolution = 60;
// How far the clocks of the service's instances may disagree, for times one writes and another
// compares.
constexpr std::int64_t kClockMargin = 60;

// Tags the request's log line: every request without a credential, and every one refused.
void tag_credential(HttpReply& reply, const std::string& sent, bool refused)
{
    if (sent.empty()) {
        reply.credential = "none";
    } else if (refused) {
        reply.credential = "refused";
    }
}

// Whom a try counts against: the number or the e-mail it names, as the lookup compares them.
std::string tried_student(const StudentNames& names)
{
    const auto key = student_key(names.matricula, names.email);
    if (!key) {
        return {};
    }
    return (key->by_matricula ? "m:" : "e:") + email_key(key->key);
}

// Whom a PIN try counts against: the student found, by whichever name (number or e-mail) the
// check came, so switching between them buys no more guesses.
std::string pin_tries_of(const Student& student) { return "pin:" + std::to_string(student.id); }

std::string sent_credential(const Form& form) { return std::string(form.value(kCredentialField).value_or("")); }

// The two account checks differ only in their token and whether a student number is sent.
struct AccountCheck {
    const char* path;
    const std::string ServerSettings::*token;
    bool sends_matricula;
};

constexpr AccountCheck kAccountChecks[] = {
    { "/vorna_app/pelmar/check_user_new.php", &ServerSettings::report_token, true }, // student sign-in
    { "/vorna_app/pelmar/check_mavrel.php", &ServerSettings::email_token, false }, // e-mail sign-in
};

HttpReply internal_error(const std::exception& error)
{
    HttpReply reply = answer(500, "erro interno", kTextType, "error");
    reply.error = error.what();
    return reply;
}

HttpReply credential_refused()
{
    // The phone keeps its report and sends it again once signed in anew.
    return answer(200, replies::kNotStoredCredential, kTextType, "credential_refused");
}

HttpReply upload_outcome(StoreOutcome outcome)
{
    switch (outcome) {
    case StoreOutcome::stored:
        return answer(200, replies::kStored, "text/html; charset=utf-8", "stored");
    case StoreOutcome::phone_ended:
        return credential_refused();
    case StoreOutcome::not_stored:
        break;
    }
    return answer(500, replies::kNotStoredFailure, kTextType, "store_failed");
}

// The reply to a request whose student could not be looked up, as handle() gives it.
HttpReply lookup_failed(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return internal_error(e);
    }
}

// Whom a download asks for, or the reply that refuses it.
std::variant<StudentNames, HttpReply> download_request(const std::string& token, const std::optional<Form>& form)
{
    const auto sent = form ? form->value("myform_hash") : std::nullopt;
    if (!sent || !tokens_equal(*sent, token)) {
        return answer(403, replies::kForbidden, kTextType, "bad_token");
    }
    if (form->value("app_id") != "8") {
        return answer(200, replies::kNoReport, kJsonType, "invalid_form");
    }
    return StudentNames { std::string(form->value("matricula").value_or("")),
        std::string(form->value("email").value_or("")), sent_credential(*form) };
}

HttpReply download_outcome(const std::optional<Report>& report)
{
    // An unknown student and a known one without a report get the same reply.
    if (!report) {
        return answer(200, replies::kNoReport, kJsonType, "no_report");
    }
    return answer(200, download_reply(*report), kJsonType, "found");
}

// Whom a sign-in asks for, or the reply that refuses it.
std::variant<StudentNames, HttpReply> sign_in_request(
    const AccountCheck& check, const ServerSettings& settings, const std::optional<Form>& form)
{
    const auto sent = form ? form->value("myform_hash") : std::nullopt;
    if (!sent || !tokens_equal(*sent, settings.*check.token)) {
        return answer(403, replies::kForbidden, kTextType, "bad_token");
    }
    return StudentNames { std::string(check.sends_matricula ? form->value("Matricula").value_or("") : ""),
        std::string(form->value("Email").value_or("")), sent_credential(*form),
        std::string(form->value(kPinField).value_or("")) };
}

// PIN checks at once (each an Argon2id check of 64 MiB) and the sign-ins that may wait for one: a
// classroom of thirty signing in together waits about a second.
constexpr std::size_t kPinThreads = 2;
constexpr std::size_t kPinQueue = 64;

// What a sign-in at a branch that asks for a PIN still needs: nothing of the student is told.
HttpReply pin_reply(std::string_view needs, const char* outcome)
{
    const nlohmann::json reply
        = { { "name", "" }, { "full_name", "" }, { "course_name", "" }, { "email", "" }, { kPinMember, needs } };
    return answer(200, reply.dump(), kJsonType, outcome);
}

HttpReply student_not_found() { return answer(200, replies::kStudentNotFound, kTextType, "unknown_student"); }

// The lookup's blocking form, its outcome handed over as the form without blocking hands it.
template <class T>
void look_up_now(ExchangeStorage& storage, const StudentNames& names,
    std::optional<T> (*lookup)(ExchangeStorage&, std::string_view, std::string_view), const Storage::Found<T>& found)
{
    std::optional<T> result;
    try {
        result = lookup(storage, names.matricula, names.email);
    } catch (...) {
        return found(std::nullopt, std::current_exception());
    }
    found(std::move(result), nullptr);
}

// The upload's report with its student, once looked up, or the reply that refuses it.
std::variant<StoredReport, HttpReply> upload_of(
    StoredReport report, const std::optional<Student>& student, const std::exception_ptr& failure)
{
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const StorageError& error) {
            // The upload's own refusal for a database that fails, whichever step it failed in.
            HttpReply reply = upload_outcome(StoreOutcome::not_stored);
            reply.error = error.what();
            return reply;
        } catch (...) {
            return lookup_failed(std::current_exception());
        }
    }
    if (!student) {
        return answer(200, replies::kNotStoredUnknownStudent, kTextType, "unknown_student");
    }
    report.student_id = student->id;
    return report;
}

} // namespace

// The threads that answer requests which may wait on the database, apart from the event loops.
class Workers : public boost::asio::thread_pool {
public:
    using boost::asio::thread_pool::thread_pool;
};

SchoolServer::SchoolServer(Storage& storage, ServerSettings settings, LogSink log)
    : m_storage(storage)
    , m_settings(std::move(settings))
    , m_log(std::move(log))
    , m_limits(m_settings.limits)
    , m_writer(std::make_unique<ReportWriter>(storage, 256, storage.parallel_writes()))
    , m_dashboard(std::make_unique<Dashboard>(storage, m_settings.session_idle, Dashboard::Clock {},
          m_settings.session_lifetime, [this](std::int64_t student_id) { m_verified->forget_student(student_id); }))
{
    if (!m_log) {
        m_log = [](std::string_view line) {
            // One write per line, so lines of concurrent requests never interleave.
            std::string out(line);
            out += '\n';
            std::fwrite(out.data(), 1, out.size(), stderr);
        };
    }
    m_phones = std::make_unique<PhoneWriter>(m_storage, m_log, kPhoneUseResolution);
    m_verified = std::make_unique<VerifiedPhones>();
    m_pins = std::make_unique<PasswordQueue>(kPinThreads, kPinQueue);
    if (!m_settings.app_dir.empty()) {
        m_app = std::make_unique<StaticFiles>(m_settings.app_dir);
    }
    install_routes();
    ListenerSettings listener;
    listener.host = m_settings.host;
    listener.port = m_settings.port;
    listener.io_threads = m_settings.io_threads;
    listener.max_connections = m_settings.max_connections;
    listener.request_timeout = m_settings.request_timeout;
    listener.idle_timeout = m_settings.idle_timeout;
    m_storage.limit_write_wait(m_settings.write_wait);
    m_http = std::make_unique<HttpListener>(
        listener, [this](const HttpRequest& request, Respond respond) { respond_to(request, std::move(respond)); },
        [this](std::string_view method, std::string_view path, const HttpReply& reply, double ms) {
            this->log(method, path, reply, ms);
        });
}

SchoolServer::~SchoolServer()
{
    stop();
    m_writer->shut_down();
}

int SchoolServer::bind() { return m_http->bind(); }

void SchoolServer::run()
{
    m_workers = std::make_unique<Workers>(std::max<std::size_t>(m_settings.threads, 1));
    m_on_workers
        = [workers = m_workers.get()](std::function<void()> job) { boost::asio::post(*workers, std::move(job)); };
    {
        const HistoryFolding folding(m_storage, kFoldHistoryEvery);
        m_http->run();
    }
    // Every connection has closed, so every request handed to a worker has been answered.
    m_workers->join();
    m_on_workers = {};
    m_workers.reset();
}

void SchoolServer::stop() { m_http->stop(); }

void SchoolServer::write_issued_credentials() { m_phones->flush(); }

const SchoolServer::Route* SchoolServer::route_for(const HttpRequest& request) const
{
    const std::string_view path = request.path();
    for (const Route& route : m_routes) {
        if (route.path == path && route.method == request.method) {
            return &route;
        }
    }
    return nullptr;
}

HttpReply SchoolServer::handle(const HttpRequest& request)
{
    try {
        if (request.body.size() > kMaxBodyBytes) {
            return answer(413, "corpo grande demais", kTextType, "body_too_large");
        }
        if (Dashboard::owns(request.path())) {
            return m_dashboard->handle(request);
        }
        if (const Route* route = route_for(request)) {
            return route->answer(request);
        }
        if (m_app) {
            if (auto file = m_app->answer(request)) {
                return std::move(*file);
            }
        }
        return answer(404, "", kTextType, nullptr);
    } catch (const std::exception& e) {
        return internal_error(e);
    }
}

void SchoolServer::respond_to(const HttpRequest& request, Respond respond)
{
    const Route* route = request.body.size() > kMaxBodyBytes ? nullptr : route_for(request);
    const bool reads_at_once = !m_storage.reads_may_wait();
    if (route && route->answer_later) {
        try {
            return route->answer_later(request, respond);
        } catch (const std::exception& e) {
            return respond(internal_error(e));
        }
    }
    // The staff pages read and write sessions and sign-in failures: they may wait on the database.
    const bool staff_page = !route && Dashboard::owns(request.path());
    if (!staff_page && (!route || route->waits == Waits::nothing || (route->waits == Waits::reads && reads_at_once))) {
        return respond(handle(request));
    }
    // The request stays valid until it is answered.
    if (staff_page && request.body.size() <= kMaxBodyBytes) {
        // What needs no database is answered here, on the connection's own thread: a flood of
        // sign-ins refused for a full password queue never waits in line ahead of the pages.
        try {
            if (auto reply = m_dashboard->answer_at_once(request)) {
                return respond(std::move(*reply));
            }
        } catch (const std::exception& e) {
            return respond(internal_error(e));
        }
        // A sign-in is answered from the password queue, without holding a worker meanwhile.
        return boost::asio::post(*m_workers, [this, &request, respond = std::move(respond)] {
            try {
                m_dashboard->handle(request, respond);
            } catch (const std::exception& e) {
                respond(internal_error(e));
            }
        });
    }
    boost::asio::post(*m_workers, [this, &request, respond = std::move(respond)] { respond(handle(request)); });
}

void SchoolServer::log(std::string_view method, std::string_view path, const HttpReply& reply, double ms)
{
    // Form fields and tokens are never logged: only what identifies the exchange.
    nlohmann::json line = { { "method", method }, { "path", path }, { "status", reply.status },
        { "ms", static_cast<double>(static_cast<long long>(ms * 1000)) / 1000 } };
    if (reply.outcome) {
        line["outcome"] = reply.outcome;
    }
    if (reply.credential) {
        line["credential"] = reply.credential;
    }
    if (!reply.error.empty()) {
        line["error"] = reply.error;
    }
    if (!reply.staff_action.empty()) {
        line["staff_action"] = reply.staff_action;
    }
    m_log(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void SchoolServer::later_route(std::string_view path, AnswerLater later)
{
    Route route { "POST", path, {}, Waits::writes, later };
    route.answer = [later = std::move(later)](const HttpRequest& request) {
        auto answered = std::make_shared<std::promise<HttpReply>>();
        auto reply = answered->get_future();
        Respond respond = [answered](HttpReply r) { answered->set_value(std::move(r)); };
        later(request, respond);
        return reply.get();
    };
    m_routes.push_back(std::move(route));
}

void SchoolServer::student_later(const StudentNames& names, Storage::Found<Student> found)
{
    if (m_storage.reads_may_wait() && m_on_workers) {
        return m_storage.find_student_later(names.matricula, names.email, m_on_workers, std::move(found));
    }
    look_up_now(m_storage, names, find_student, found);
}

void SchoolServer::on_worker(std::function<void()> job)
{
    if (m_storage.reads_may_wait() && m_on_workers) {
        return m_on_workers(std::move(job));
    }
    job();
}

SchoolServer::Credential SchoolServer::credential_of(
    const Student& student, const std::string& credential, bool upload, PhoneCredentialState& state)
{
    const std::string hash = credential.empty() ? std::string() : token_hash(credential);
    // Asked before the database is read: a credential leaves the pending ones only once written,
    // so it is either pending now or in what the read finds. Asked after, one written between
    // the two would be in neither.
    const bool pending = !hash.empty() && m_phones->pending(student.id, hash);
    const bool issued = m_phones->issued_to(student.id);
    state = read_retried([&] { return m_storage.phone_credential(student.id, hash); });
    if (pending) {
        return Credential::valid; // issued a moment ago, still on its way to the database
    }
    if (!credential.empty()) {
        if (state.phone != 0 && !state.ended) {
            if (const std::int64_t now = now_seconds(); now - state.last_used >= kPhoneUseResolution) {
                m_phones->used({ state.phone, now });
            }
            return Credential::valid;
        }
        if (upload && state.phone != 0) {
            m_storage.count_refused_upload(state.phone); // an ended phone, for the staff to see
        }
        return Credential::refused;
    }
    const bool held = state.held || issued;
    return held || m_settings.require_credentials ? Credential::refused : Credential::without;
}

void SchoolServer::count_refused_later(std::int64_t phone)
{
    // Counted for the staff to see, off the writer's thread that answers.
    auto count = [this, phone] {
        try {
            m_storage.count_refused_upload(phone);
        } catch (const StorageError&) {
            // Only the count on the staff's page misses it.
        }
    };
    if (m_on_workers) {
        return m_on_workers(std::move(count));
    }
    count();
}

void SchoolServer::checked_later(const StudentNames& names, bool upload, Checked checked, bool may_reuse)
{
    std::string tried = tried_student(names);
    std::string hash = names.credential.empty() ? std::string() : token_hash(names.credential);
    if (!hash.empty()) {
        if (auto seen = may_reuse ? m_verified->find(hash, tried) : std::nullopt) {
            Student student;
            student.id = seen->student_id;
            return checked(std::move(student), Credential::valid, seen->state, seen->found_at, nullptr);
        }
    }
    student_later(names,
        [this, credential = names.credential, tried = std::move(tried), hash = std::move(hash), upload,
            checked = std::move(checked)](std::optional<Student> student, std::exception_ptr failure) mutable {
            if (failure || !student) {
                return checked(std::move(student), Credential::without, {}, 0, std::move(failure));
            }
            on_worker([this, credential = std::move(credential), tried = std::move(tried), hash = std::move(hash),
                          upload, checked = std::move(checked), student = std::move(*student)]() mutable {
                Credential verdict = Credential::refused;
                PhoneCredentialState state;
                try {
                    verdict = credential_of(student, credential, upload, state);
                } catch (...) {
                    return checked(std::nullopt, verdict, state, 0, std::current_exception());
                }
                if (verdict == Credential::valid && state.phone != 0) {
                    m_verified->keep(
                        hash, { student.id, std::move(tried), state, VerifiedPhones::Clock::now(), now_seconds() });
                }
                checked(std::move(student), verdict, state, 0, nullptr);
            });
        });
}

void SchoolServer::report_later(const StudentNames& names, Storage::Found<CurrentReport> found)
{
    if (m_storage.reads_may_wait() && m_on_workers) {
        return m_storage.find_current_later(names.matricula, names.email, m_on_workers, std::move(found));
    }
    m_storage.find_current_later(
        names.matricula, names.email, [](std::function<void()> job) { job(); }, std::move(found));
}

void SchoolServer::sign_in(const StudentNames& names, const std::string& address, Respond respond)
{
    // Every try is looked up, so a refused one costs what any miss costs; the limit then judges
    // it and counts a miss in one step, and a refused one gets a miss's reply.
    const std::uint64_t written_before = m_phones->batches_written();
    student_later(names,
        [this, names, tried = tried_student(names), address, written_before, respond = std::move(respond)](
            std::optional<Student> student, std::exception_ptr failure) mutable {
            if (failure) {
                return respond(lookup_failed(failure));
            }
            // A PIN sent counts as a miss until its check says otherwise, so tries sent at once
            // are held to the limit before any is checked.
            std::optional<AttemptLimits::Clock::time_point> reserved;
            if (student && student->needs_pin && !names.pin.empty()) {
                reserved = m_limits.reserve(address, pin_tries_of(*student));
                if (!reserved) {
                    return respond(answer(200, replies::kStudentNotFound, kTextType, "limited"));
                }
            } else if (!m_limits.admit(address, tried, !student)) {
                return respond(answer(200, replies::kStudentNotFound, kTextType, "limited"));
            }
            if (!student) {
                return respond(student_not_found());
            }
            if (student->needs_pin) {
                return pin_sign_in(std::move(*student), std::move(names), std::move(address), reserved, written_before,
                    std::move(respond));
            }
            // Answered here, on the lookup's thread, unless the answer reads again (a credential
            // sent and not at hand, or the writer unable to tell), which may wait.
            const bool reads = !names.credential.empty()
                || (!student->holds_credential && !m_phones->issued_since(student->id, written_before).has_value());
            if (!reads) {
                return respond(signed_in(*student, tried, names.credential, written_before));
            }
            on_worker([this, tried = std::move(tried), credential = std::move(names.credential), written_before,
                          respond = std::move(respond), student = std::move(*student)] {
                respond(signed_in(student, tried, credential, written_before));
            });
        });
}

void SchoolServer::pin_sign_in(Student student, StudentNames names, std::string address,
    std::optional<AttemptLimits::Clock::time_point> reserved, std::uint64_t written_before, Respond respond)
{
    std::string tried = tried_student(names);
    const auto give_back = [this, address, key = pin_tries_of(student), reserved] {
        if (reserved) {
            m_limits.give_back(address, key, *reserved);
        }
    };
    on_worker([this, student = std::move(student), names = std::move(names), tried = std::move(tried), give_back,
                  written_before, respond = std::move(respond)]() mutable {
        std::string hash;
        try {
            hash = read_retried([&] { return m_storage.student_pin_hash(student.id); });
        } catch (const std::exception& e) {
            give_back();
            return respond(internal_error(e));
        }
        // Not yet given one: no guess to count, the teacher is to be asked.
        if (hash.empty()) {
            give_back();
            return respond(pin_reply(protocol::kPinUnset, "pin_unset"));
        }
        if (names.pin.empty()) {
            return respond(pin_reply(protocol::kPinRequired, "pin_required"));
        }
        // What no PIN can be costs a miss without a check.
        if (!is_pin(names.pin)) {
            return respond(pin_reply(protocol::kPinWrong, "pin_wrong"));
        }
        // The check runs apart from the event loops and the workers, a bounded few at once.
        auto check = [this, student = std::move(student), names = std::move(names), tried, give_back,
                         hash = std::move(hash), written_before, respond]() mutable {
            bool right = false;
            try {
                right = verify_password(names.pin, hash);
            } catch (const std::exception& e) {
                give_back();
                return respond(internal_error(e));
            }
            if (!right) {
                return respond(pin_reply(protocol::kPinWrong, "pin_wrong"));
            }
            give_back();
            respond(signed_in(student, tried, names.credential, written_before));
        };
        if (!m_pins->submit(std::move(check))) {
            give_back(); // not checked: no miss
            HttpReply busy = answer(503, "muitas entradas ao mesmo tempo", kTextType, "pin_busy");
            busy.headers.emplace_back("Retry-After", "5");
            respond(std::move(busy));
        }
    });
}

HttpReply SchoolServer::signed_in(
    const Student& student, const std::string& tried, const std::string& credential, std::uint64_t written_before)
{
    try {
        const std::string sent_hash = credential.empty() ? std::string() : token_hash(credential);
        // Only a credential sent and not at hand needs a read: whether the student holds one
        // came with the lookup.
        const bool at_hand
            = !sent_hash.empty() && (m_verified->find(sent_hash, tried) || m_phones->pending(student.id, sent_hash));
        const PhoneCredentialState state = sent_hash.empty() || at_hand
            ? PhoneCredentialState {}
            : read_retried([&] { return m_storage.phone_credential(student.id, sent_hash); });
        const bool renews = at_hand || (state.phone != 0 && !state.ended);
        bool held = student.holds_credential || state.held;
        // One issued here may still be on its way, or written while the lookup ran and so in
        // neither: the writer tells, and the database is asked only when it no longer can.
        if (!held) {
            const auto issued = m_phones->issued_since(student.id, written_before);
            held = issued ? *issued : read_retried([&] { return m_storage.phone_credential(student.id, {}); }).held;
        }
        if (renews) {
            m_verified->forget(sent_hash); // the phone holds only the new one now
        }
        // A sign-in issues the phone a fresh credential; the one it held, if still live, is
        // replaced, so the phone stays one phone on the staff's list. Answered before the
        // credential is written: the sign-in waits on no commit.
        std::string issued;
        if (m_storage.keeps_phones()) {
            issued = random_token();
            m_phones->issue({ student.id, token_hash(issued), renews ? sent_hash : std::string(), now_seconds() });
        }
        return answer(200, student_reply(student, renews || !held, issued), kJsonType, "found");
    } catch (const std::exception& e) {
        return internal_error(e);
    }
}

void SchoolServer::download(const StudentNames& names, const std::string& address, Respond respond)
{
    // A download without a credential reads a report by a number alone: every one counts, before
    // the report is read.
    if (names.credential.empty() && !m_limits.admit(address, tried_student(names), true)) {
        HttpReply reply = answer(200, replies::kNoReport, kJsonType, "limited");
        tag_credential(reply, names.credential, true);
        return respond(std::move(reply));
    }
    download_checked(names, true, std::move(respond));
}

void SchoolServer::download_checked(const StudentNames& names, bool may_reuse, Respond respond)
{
    checked_later(
        names, false,
        [this, names, respond = std::move(respond)](std::optional<Student> student, Credential verdict,
            const PhoneCredentialState&, std::int64_t cached_since, std::exception_ptr failure) {
            if (failure) {
                return respond(lookup_failed(failure));
            }
            const bool refused = verdict == Credential::refused;
            if (!student || refused) {
                // A refusal gets the reply for a student without a report: it reveals nothing.
                HttpReply reply = refused ? answer(200, replies::kNoReport, kJsonType, "credential_refused")
                                          : download_outcome(std::nullopt);
                tag_credential(reply, names.credential, refused);
                return respond(std::move(reply));
            }
            // The report as any download reads it: with the lookups that arrive together.
            report_later(names,
                [this, names, cached_since, respond](std::optional<CurrentReport> current, std::exception_ptr failed) {
                    // A phone of the student ended (on any instance) since this one found the
                    // credential valid: it may be this phone, so the credential is checked anew.
                    if (!failed && current && cached_since != 0 && current->phone_ended_at
                        && *current->phone_ended_at >= cached_since - kClockMargin) {
                        return download_checked(names, false, respond);
                    }
                    HttpReply reply = failed
                        ? lookup_failed(failed)
                        : download_outcome(current ? std::optional(current->report) : std::nullopt);
                    tag_credential(reply, names.credential, false);
                    respond(std::move(reply));
                });
        },
        may_reuse);
}

void SchoolServer::upload_later(
    StoredReport report, std::optional<Student> student, std::exception_ptr failure, Respond respond)
{
    auto stored = upload_of(report, student, failure);
    if (auto* refusal = std::get_if<HttpReply>(&stored)) {
        return respond(std::move(*refusal));
    }
    const std::int64_t phone = std::get<StoredReport>(stored).phone;
    m_writer->store_later(
        std::get<StoredReport>(stored), [this, phone, respond = std::move(respond)](StoreOutcome outcome) {
            if (outcome == StoreOutcome::phone_ended) {
                // Ended after the phone was found valid, which the write itself saw.
                count_refused_later(phone);
            }
            respond(upload_outcome(outcome));
        });
}

std::variant<std::pair<StoredReport, StudentNames>, HttpReply> SchoolServer::upload_request(
    const std::optional<Form>& form)
{
    // Every refusal is a 200 with a text the app does not take for "stored".
    if (!form) {
        return answer(200, replies::kNotStoredInvalidForm, kTextType, "invalid_form");
    }
    const auto token = form->value("myform_hash");
    if (!token || !tokens_equal(*token, m_settings.report_token)) {
        return answer(200, replies::kNotStoredBadToken, kTextType, "bad_token");
    }
    const auto app_id = form->value("app_id");
    const auto matricula = form->value("Matricula");
    const auto email = form->value("Email");
    if (app_id != "10" || !matricula || !email) {
        return answer(200, replies::kNotStoredInvalidForm, kTextType, "invalid_form");
    }
    StoredReport stored;
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto text = form->value(fields[i].upload_name);
        const auto number = text ? parse_int32(*text) : std::nullopt;
        if (!number) {
            return answer(200, replies::kNotStoredInvalidForm, kTextType, "invalid_form");
        }
        stored.values[i] = *number;
    }
    // Refused with the reason in the log line; the phone keeps its progress.
    if (auto why = implausible(stored.values)) {
        HttpReply reply = answer(200, replies::kNotStoredImplausible, kTextType, "implausible");
        reply.error = std::move(*why);
        return reply;
    }
    return std::pair { stored, StudentNames { std::string(*matricula), std::string(*email), sent_credential(*form) } };
}

void SchoolServer::install_routes()
{
    // A service that can no longer store reports (its database file gone, say) is not healthy,
    // so a balancer stops sending it students; the check itself queries nothing.
    m_routes.push_back({ "GET", "/healthz",
        [this](const HttpRequest&) {
            std::string problem = m_storage.problem();
            if (problem.empty()) {
                return answer(200, "ok", kTextType, nullptr);
            }
            HttpReply reply = answer(503, "banco de dados indisponível", kTextType, "database_unusable");
            reply.error = std::move(problem);
            return reply;
        },
        Waits::nothing });
    // The routes that look a student up do so without holding a thread while the database
    // answers; an upload is then queued for the next commit, which answers it.
    later_route("/vorna_app/pelmar/save_data_zb.php", [this](const HttpRequest& request, Respond& respond) {
        auto upload = upload_request(request_form(request));
        if (auto* refusal = std::get_if<HttpReply>(&upload)) {
            return respond(std::move(*refusal));
        }
        auto& [report, names] = std::get<0>(upload);
        checked_later(names, true,
            [this, report = report, sent = names.credential, respond = std::move(respond)](
                std::optional<Student> student, Credential verdict, const PhoneCredentialState& state,
                std::int64_t /*cached_since*/, std::exception_ptr failure) {
                Respond tagged = [sent, verdict, respond](HttpReply reply) {
                    // Refused here, or by the write for a phone ended since it was found valid.
                    const bool refused = verdict == Credential::refused
                        || (reply.outcome && std::string_view(reply.outcome) == "credential_refused");
                    tag_credential(reply, sent, refused);
                    respond(std::move(reply));
                };
                if (verdict == Credential::refused) {
                    return tagged(credential_refused());
                }
                if (auto why = student
                        ? implausible_growth(report.values, state.report_at, state.report_seconds, now_seconds())
                        : std::nullopt) {
                    HttpReply reply = answer(200, replies::kNotStoredImplausible, kTextType, "implausible");
                    reply.error = std::move(*why);
                    return tagged(std::move(reply));
                }
                StoredReport checked_report = report;
                checked_report.phone = state.phone; // the write refuses it if staff end the phone meanwhile
                upload_later(checked_report, std::move(student), std::move(failure), tagged);
            });
    });
    later_route("/vorna_app/pelmar/load_user2_zb.php", [this](const HttpRequest& request, Respond& respond) {
        auto request_names = download_request(m_settings.report_token, request_form(request));
        if (auto* refusal = std::get_if<HttpReply>(&request_names)) {
            return respond(std::move(*refusal));
        }
        download(std::get<StudentNames>(request_names), client_address(request), std::move(respond));
    });
    for (const AccountCheck& check : kAccountChecks) {
        later_route(check.path, [this, &check](const HttpRequest& request, Respond& respond) {
            auto request_names = sign_in_request(check, m_settings, request_form(request));
            if (auto* refusal = std::get_if<HttpReply>(&request_names)) {
                return respond(std::move(*refusal));
            }
            sign_in(std::get<StudentNames>(request_names), client_address(request), std::move(respond));
        });
    }
    m_routes.push_back({ "GET", "/filiais-qz/dadosc/get2", [this](const HttpRequest&) {
                            nlohmann::json rows = nlohmann::json::array();
                            for (const Branch& branch : m_storage.branches()) {
                                nlohmann::json row = nlohmann::json::array();
                                for (const auto field : kBranchFields) {
                                    row.push_back(branch.*field);
                                }
                                rows.push_back(std::move(row));
                            }
                            return answer(200, rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                kJsonType, nullptr);
                        } });
    m_routes.back().waits = Waits::reads;
}

} // namespace tavrosk::school
