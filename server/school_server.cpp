/*
 * Answers the school app's HTTP requests: report uploads and downloads, account checks and the
 * branch list, with the dashboard and static files handled by helpers. The constructor fills the
 * route table and wires the listener to handle() and log(); after that the table is only read, so
 * request threads walk it without a lock. A form route parses the body and hands its handler an
 * optional form, which the handler must test. An upload waits in the ReportWriter until its batch
 * is answered, while lookups go straight to the Storage. bind() has to come before run().
 */
#include "server/school_server.h"

#include "server/dashboard.h"
#include "server/form.h"
#include "server/http_listener.h"
#include "server/report_writer.h"
#include "server/static_files.h"
#include "server/text.h"
#include "server/token.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace tavrosk {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";

// `outcome` goes to the request log, not to the client; nullptr leaves that member out of the log
// line.
HttpReply answer(int status, std::string_view body, const char* type, const char* outcome)
{
    return { status, std::string(body), type, outcome, {}, {} };
}

// Form fields come as a urlencoded body or as multipart/form-data; nullopt when the body does not
// read as the form its type names.
std::optional<Form> request_form(const HttpRequest& request)
{
    // A missing Content-Type becomes "", which names no boundary, so the body is then read as
    // urlencoded.
    const std::string_view type = request.header("Content-Type").value_or("");
    if (const auto boundary = multipart_boundary(type)) {
        return Form::parse_multipart(request.body, *boundary);
    }
    return Form::parse_urlencoded(request.body);
}

// Gives an array holding one object whose numbers are sent as strings, such as
// [{"games_tempo_a":"12"}] with all the other fields. report_fields() and Report share their
// index, so field i names value i.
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

std::string student_reply(const Student& student)
{
    const nlohmann::json reply = { { "name", student.name }, { "full_name", student.full_name },
        { "course_name", student.course_name }, { "email", student.email } };
    // The `replace` handler puts U+FFFD in place of bytes that are not UTF-8. With the default
    // handler dump() would throw, and the sign-in would end as a 500.
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The two account checks differ only in their token and whether a student number is sent.
struct AccountCheck {
    const char* path;
    // A pointer to member lets the table be a constant while the token itself is read from the
    // running server's settings.
    const std::string ServerSettings::*token;
    bool sends_matricula;
};

// The route handlers keep references to these entries, so the table must have static storage.
constexpr AccountCheck kAccountChecks[] = {
    { "/vorna_app/pelmar/check_user_new.php", &ServerSettings::report_token, true }, // student sign-in
    { "/vorna_app/pelmar/check_mavrel.php", &ServerSettings::email_token, false }, // e-mail sign-in
};

} // namespace

SchoolServer::SchoolServer(Storage& storage, ServerSettings settings, LogSink log)
    : m_storage(storage)
    , m_settings(std::move(settings))
    , m_log(std::move(log))
    , m_writer(std::make_unique<ReportWriter>(storage, 256, storage.parallel_writes()))
    , m_dashboard(std::make_unique<Dashboard>(storage, m_settings.session_idle))
{
    // log() calls the sink without testing it, so an empty one has to be replaced here.
    if (!m_log) {
        m_log = [](std::string_view line) {
            // One write per line, so lines of concurrent requests never interleave.
            std::string out(line);
            out += '\n';
            std::fwrite(out.data(), 1, out.size(), stderr);
        };
    }
    // Without a directory m_app stays null, and handle() answers 404 for a path that no route
    // takes.
    if (!m_settings.app_dir.empty()) {
        m_app = std::make_unique<StaticFiles>(m_settings.app_dir);
    }
    install_routes();
    ListenerSettings listener;
    listener.host = m_settings.host;
    listener.port = m_settings.port;
    listener.threads = std::max<std::size_t>(m_settings.threads, 1);
    listener.request_timeout = m_settings.request_timeout;
    listener.idle_timeout = m_settings.idle_timeout;
    // Both callbacks capture `this`, so the listener must not run longer than this object lives.
    // In the second one `this->` is needed: the constructor's parameter `log` hides the method of
    // that name.
    m_http = std::make_unique<HttpListener>(
        listener, [this](const HttpRequest& request) { return handle(request); },
        [this](std::string_view method, std::string_view path, const HttpReply& reply, double ms) {
            this->log(method, path, reply, ms);
        });
}

// The listener stops first, while the writer can still answer the uploads in progress. In the
// other order store() would refuse late ones and they would end as "store_failed".
SchoolServer::~SchoolServer()
{
    stop();
    m_writer->shut_down();
}

int SchoolServer::bind() { return m_http->bind(); }

void SchoolServer::run() { m_http->run(); }

void SchoolServer::stop() { m_http->stop(); }

// The order decides who answers: the size limit, the dashboard's paths, the exact routes, then
// static files. A known path with another method matches no route and falls through to the files
// or the 404.
HttpReply SchoolServer::handle(const HttpRequest& request)
{
    try {
        if (request.body.size() > kMaxBodyBytes) {
            return answer(413, "corpo grande demais", kTextType, "body_too_large");
        }
        const std::string_view path = request.path();
        if (Dashboard::owns(path)) {
            return m_dashboard->handle(request);
        }
        for (const Route& route : m_routes) {
            if (route.path == path && route.method == request.method) {
                return route.answer(request);
            }
        }
        if (m_app) {
            if (auto file = m_app->answer(request)) {
                return std::move(*file);
            }
        }
        return answer(404, "", kTextType, nullptr);
    } catch (const std::exception& e) {
        HttpReply reply = answer(500, "erro interno", kTextType, "error");
        // The exception's text travels in reply.error to the log line; the client sees only the
        // fixed body.
        reply.error = e.what();
        return reply;
    }
}

// Milliseconds are cut, not rounded, to three decimals: 12.34567 becomes 12345 and then 12.345.
void SchoolServer::log(std::string_view method, std::string_view path, const HttpReply& reply, double ms)
{
    // Form fields and tokens are never logged: only what identifies the exchange.
    nlohmann::json line = { { "method", method }, { "path", path }, { "status", reply.status },
        { "ms", static_cast<double>(static_cast<long long>(ms * 1000)) / 1000 } };
    if (reply.outcome) {
        line["outcome"] = reply.outcome;
    }
    if (!reply.error.empty()) {
        line["error"] = reply.error;
    }
    // The path comes from the client and may hold bytes that are not UTF-8. This runs outside the
    // try block of handle(), so a throwing dump() would not be turned into a 500.
    m_log(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void SchoolServer::form_route(std::string_view path, FormHandler handler)
{
    m_routes.push_back({ "POST", path,
        [handler = std::move(handler)](const HttpRequest& request) { return handler(request_form(request)); } });
}

HttpReply SchoolServer::upload(const std::optional<Form>& form)
{
    // Every refusal is a 200 with a text the app does not take for "stored".
    if (!form) {
        return answer(200, replies::kNotStoredInvalidForm, kTextType, "invalid_form");
    }
    // The token is checked before anything else is read, so a request without it causes no
    // database query.
    const auto token = form->value("myform_hash");
    if (!token || !tokens_equal(*token, m_settings.report_token)) {
        return answer(200, replies::kNotStoredBadToken, kTextType, "bad_token");
    }
    const auto app_id = form->value("app_id");
    const auto matricula = form->value("Matricula");
    const auto email = form->value("Email");
    // A missing app_id is an empty optional, which never equals "10", so it needs no test of its
    // own. Matricula and Email must be present but may be empty.
    if (app_id != "10" || !matricula || !email) {
        return answer(200, replies::kNotStoredInvalidForm, kTextType, "invalid_form");
    }
    StoredReport stored;
    const auto fields = report_fields();
    // One missing field, or one that is not a 32-bit integer, refuses the whole report; nothing is
    // filled in with zero.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto text = form->value(fields[i].upload_name);
        const auto number = text ? parse_int32(*text) : std::nullopt;
        if (!number) {
            return answer(200, replies::kNotStoredInvalidForm, kTextType, "invalid_form");
        }
        stored.values[i] = *number;
    }
    const auto student = find_student(m_storage, *matricula, *email);
    if (!student) {
        return answer(200, replies::kNotStoredUnknownStudent, kTextType, "unknown_student");
    }
    stored.student_id = student->id;
    // Blocks until the writer has dealt with the batch, so `stored` can stay a local that the
    // writer only points to. False means that the write failed or the server is shutting down.
    if (!m_writer->store(stored)) {
        return answer(500, replies::kNotStoredFailure, kTextType, "store_failed");
    }
    return answer(200, replies::kStored, "text/html; charset=utf-8", "stored");
}

HttpReply SchoolServer::download(const std::optional<Form>& form)
{
    // A form that did not parse gives no token and ends in the 403 below, so `form` may be
    // dereferenced after that check.
    const auto token = form ? form->value("myform_hash") : std::nullopt;
    if (!token || !tokens_equal(*token, m_settings.report_token)) {
        return answer(403, replies::kForbidden, kTextType, "bad_token");
    }
    const auto matricula = form->value("matricula");
    const auto email = form->value("email");
    if (form->value("app_id") != "8") {
        return answer(200, replies::kNoReport, kJsonType, "invalid_form");
    }
    // An unknown student and a known one without a report get the same reply.
    const auto report = find_report(m_storage, matricula.value_or(""), email.value_or(""));
    if (!report) {
        return answer(200, replies::kNoReport, kJsonType, "no_report");
    }
    return answer(200, download_reply(*report), kJsonType, "found");
}

void SchoolServer::install_routes()
{
    m_routes.push_back({ "GET", "/healthz", [](const HttpRequest&) { return answer(200, "ok", kTextType, nullptr); } });
    form_route("/vorna_app/pelmar/save_data_zb.php", [this](const std::optional<Form>& form) { return upload(form); });
    form_route(
        "/vorna_app/pelmar/load_user2_zb.php", [this](const std::optional<Form>& form) { return download(form); });
    for (const AccountCheck& check : kAccountChecks) {
        form_route(check.path, [this, &check](const std::optional<Form>& form) {
            const auto token = form ? form->value("myform_hash") : std::nullopt;
            // `.*` binds less tightly than `.`, so this reads m_settings.*(check.token).
            if (!token || !tokens_equal(*token, m_settings.*check.token)) {
                return answer(403, replies::kForbidden, kTextType, "bad_token");
            }
            const auto matricula = check.sends_matricula ? form->value("Matricula").value_or("") : std::string_view();
            const auto student = find_student(m_storage, matricula, form->value("Email").value_or(""));
            if (!student) {
                return answer(200, replies::kStudentNotFound, kTextType, "unknown_student");
            }
            return answer(200, student_reply(*student), kJsonType, "found");
        });
    }
    m_routes.push_back({ "GET", "/filiais-qz/dadosc/get2", [this](const HttpRequest&) {
                            // Made an array explicitly: a default json value is null, and an empty
                            // branch list would be sent as "null" instead of "[]".
                            nlohmann::json rows = nlohmann::json::array();
                            for (const Branch& branch : m_storage.branches()) {
                                rows.push_back(branch);
                            }
                            return answer(200, rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                kJsonType, nullptr);
                        } });
}

} // namespace tavrosk
