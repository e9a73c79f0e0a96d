#include "server/exchange/school_server.h"

#include "server/exchange/history_folding.h"

#include "server/staff/dashboard.h"
#include "server/transport/form.h"
#include "server/transport/http_listener.h"
#include "server/exchange/report_writer.h"
#include "server/transport/static_files.h"
#include "server/transport/text.h"
#include "server/exchange/token.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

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

std::string student_reply(const Student& student)
{
    const nlohmann::json reply = { { "name", student.name }, { "full_name", student.full_name },
        { "course_name", student.course_name }, { "email", student.email } };
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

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

HttpReply upload_outcome(bool stored)
{
    if (!stored) {
        return answer(500, replies::kNotStoredFailure, kTextType, "store_failed");
    }
    return answer(200, replies::kStored, "text/html; charset=utf-8", "stored");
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
        std::string(form->value("email").value_or("")) };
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
        std::string(form->value("Email").value_or("")) };
}

HttpReply sign_in_outcome(const std::optional<Student>& student)
{
    if (!student) {
        return answer(200, replies::kStudentNotFound, kTextType, "unknown_student");
    }
    return answer(200, student_reply(*student), kJsonType, "found");
}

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
            HttpReply reply = upload_outcome(false);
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
    , m_writer(std::make_unique<ReportWriter>(storage, 256, storage.parallel_writes()))
    , m_dashboard(std::make_unique<Dashboard>(
          storage, m_settings.session_idle, Dashboard::Clock {}, m_settings.session_lifetime))
{
    if (!m_log) {
        m_log = [](std::string_view line) {
            // One write per line, so lines of concurrent requests never interleave.
            std::string out(line);
            out += '\n';
            std::fwrite(out.data(), 1, out.size(), stderr);
        };
    }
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
    if (!reply.error.empty()) {
        line["error"] = reply.error;
    }
    m_log(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void SchoolServer::form_route(std::string_view path, FormHandler handler)
{
    m_routes.push_back({ "POST", path,
        [handler = std::move(handler)](const HttpRequest& request) { return handler(request_form(request)); } });
}

void SchoolServer::student_later(const StudentNames& names, Storage::Found<Student> found)
{
    if (m_storage.reads_may_wait()) {
        return m_storage.find_student_later(names.matricula, names.email, m_on_workers, std::move(found));
    }
    look_up_now(m_storage, names, find_student, found);
}

void SchoolServer::report_later(const StudentNames& names, Storage::Found<Report> found)
{
    if (m_storage.reads_may_wait()) {
        return m_storage.find_report_later(names.matricula, names.email, m_on_workers, std::move(found));
    }
    look_up_now(m_storage, names, find_report, found);
}

HttpReply SchoolServer::upload(const std::optional<Form>& form)
{
    auto request = upload_request(form);
    if (auto* refusal = std::get_if<HttpReply>(&request)) {
        return std::move(*refusal);
    }
    // Plain references: clang before 16 cannot capture a structured binding.
    const StoredReport& report = std::get<0>(request).first;
    const StudentNames& names = std::get<0>(request).second;
    HttpReply reply;
    look_up_now<Student>(
        m_storage, names, find_student, [&](std::optional<Student> student, std::exception_ptr failure) {
            auto stored = upload_of(report, student, failure);
            reply = std::holds_alternative<HttpReply>(stored)
                ? std::get<HttpReply>(std::move(stored))
                : upload_outcome(m_writer->store(std::get<StoredReport>(stored)));
        });
    return reply;
}

void SchoolServer::upload_later(
    StoredReport report, std::optional<Student> student, std::exception_ptr failure, Respond respond)
{
    auto stored = upload_of(report, student, failure);
    if (auto* refusal = std::get_if<HttpReply>(&stored)) {
        return respond(std::move(*refusal));
    }
    m_writer->store_later(
        std::get<StoredReport>(stored), [respond = std::move(respond)](bool ok) { respond(upload_outcome(ok)); });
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
    return std::pair { stored, StudentNames { std::string(*matricula), std::string(*email) } };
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
    form_route("/vorna_app/pelmar/save_data_zb.php", [this](const std::optional<Form>& form) { return upload(form); });
    m_routes.back().answer_later = [this](const HttpRequest& request, Respond& respond) {
        auto upload = upload_request(request_form(request));
        if (auto* refusal = std::get_if<HttpReply>(&upload)) {
            return respond(std::move(*refusal));
        }
        auto& [report, names] = std::get<0>(upload);
        student_later(names,
            [this, report = report, respond = std::move(respond)](std::optional<Student> student,
                std::exception_ptr failure) { upload_later(report, std::move(student), std::move(failure), respond); });
    };
    form_route("/vorna_app/pelmar/load_user2_zb.php", [this](const std::optional<Form>& form) {
        auto request = download_request(m_settings.report_token, form);
        if (auto* refusal = std::get_if<HttpReply>(&request)) {
            return std::move(*refusal);
        }
        const StudentNames& names = std::get<StudentNames>(request);
        return download_outcome(find_report(m_storage, names.matricula, names.email));
    });
    m_routes.back().answer_later = [this](const HttpRequest& request, Respond& respond) {
        auto download = download_request(m_settings.report_token, request_form(request));
        if (auto* refusal = std::get_if<HttpReply>(&download)) {
            return respond(std::move(*refusal));
        }
        report_later(std::get<StudentNames>(download),
            [respond = std::move(respond)](std::optional<Report> report, std::exception_ptr failure) {
                respond(failure ? lookup_failed(failure) : download_outcome(report));
            });
    };
    for (const AccountCheck& check : kAccountChecks) {
        form_route(check.path, [this, &check](const std::optional<Form>& form) {
            auto request = sign_in_request(check, m_settings, form);
            if (auto* refusal = std::get_if<HttpReply>(&request)) {
                return std::move(*refusal);
            }
            const StudentNames& names = std::get<StudentNames>(request);
            return sign_in_outcome(find_student(m_storage, names.matricula, names.email));
        });
        m_routes.back().answer_later = [this, &check](const HttpRequest& request, Respond& respond) {
            auto sign_in = sign_in_request(check, m_settings, request_form(request));
            if (auto* refusal = std::get_if<HttpReply>(&sign_in)) {
                return respond(std::move(*refusal));
            }
            student_later(std::get<StudentNames>(sign_in),
                [respond = std::move(respond)](std::optional<Student> student, std::exception_ptr failure) {
                    respond(failure ? lookup_failed(failure) : sign_in_outcome(student));
                });
        };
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
