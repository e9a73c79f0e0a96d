#include "server/school_server.h"

#include "server/form.h"
#include "server/report_writer.h"
#include "server/text.h"
#include "server/token.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace tavrosk {

namespace {

constexpr std::size_t kMaxBodyBytes = 64 * 1024; // larger bodies get 413
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kJsonType = "application/json; charset=utf-8";

// What the log line of the request in progress on this thread says beside method, path and
// status. cpp-httplib answers the requests of one connection one after another on one pool thread.
struct RequestTrace {
    std::chrono::steady_clock::time_point start;
    bool started = false;
    const char* outcome = nullptr;
    std::string error;
};

thread_local RequestTrace t_trace;

void answer(httplib::Response& res, int status, std::string_view body, const char* type, const char* outcome)
{
    res.status = status;
    res.set_content(std::string(body), type);
    t_trace.outcome = outcome;
}

using FormHandler = std::function<void(const httplib::Request&, httplib::Response&, const std::optional<Form>&)>;

// POST routes read their body themselves: httplib's own form parsing refuses urlencoded bodies
// over 8 KiB, while the size limit of this service is the payload limit (64 KiB, answered 413).
void form_route(httplib::Server& http, const char* path, FormHandler handler)
{
    http.Post(path,
        [handler = std::move(handler)](
            const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
            std::optional<Form> form;
            if (req.is_multipart_form_data()) {
                std::vector<std::pair<std::string, std::string>> fields;
                const bool read = reader(
                    [&](const httplib::MultipartFormData& part) {
                        fields.emplace_back(part.name, std::string());
                        return true;
                    },
                    [&](const char* data, std::size_t size) {
                        if (!fields.empty()) {
                            fields.back().second.append(data, size);
                        }
                        return true;
                    });
                if (!read) {
                    t_trace.outcome = "unreadable_body";
                    return; // httplib has set the status (413 for a body over the limit)
                }
                form = Form::from_fields(std::move(fields));
            } else {
                std::string body;
                const bool read = reader([&](const char* data, std::size_t size) {
                    body.append(data, size);
                    return true;
                });
                if (!read) {
                    t_trace.outcome = "unreadable_body";
                    return;
                }
                form = Form::parse_urlencoded(body);
            }
            handler(req, res, form);
        });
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

} // namespace

SchoolServer::SchoolServer(Storage& storage, ServerSettings settings, LogSink log)
    : m_storage(storage)
    , m_settings(std::move(settings))
    , m_log(std::move(log))
    , m_writer(std::make_unique<ReportWriter>(storage))
    , m_http(std::make_unique<httplib::Server>())
{
    if (!m_log) {
        m_log = [](std::string_view line) {
            // One write per line, so lines of concurrent requests never interleave.
            std::string out(line);
            out += '\n';
            std::fwrite(out.data(), 1, out.size(), stderr);
        };
    }
    install_routes();
}

SchoolServer::~SchoolServer()
{
    stop();
    m_writer->shut_down();
}

int SchoolServer::bind()
{
    int listen_socket = -1;
    // httplib's default sets SO_REUSEPORT, with which a second service started on a busy port
    // binds it too and silently takes half the connections; SO_REUSEADDR alone still allows a
    // quick restart.
    m_http->set_socket_options([&listen_socket](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listen_socket = sock;
    });
    const int port = m_settings.port == 0
        ? m_http->bind_to_any_port(m_settings.host)
        : (m_http->bind_to_port(m_settings.host, m_settings.port) ? m_settings.port : -1);
    if (port < 0) {
        throw std::runtime_error("cannot listen on " + m_settings.host + ":" + std::to_string(m_settings.port));
    }
    // httplib listens with a backlog of 5: phones connecting at once overflow it and see their
    // connection dropped. Listening again on the bound socket only raises the backlog.
    if (listen_socket >= 0) {
        ::listen(listen_socket, SOMAXCONN);
    }
    return port;
}

void SchoolServer::run()
{
    {
        const std::lock_guard lock(m_state_mutex);
        if (m_stop_requested) {
            return;
        }
        m_running = true;
    }
    m_http->listen_after_bind();
    {
        const std::lock_guard lock(m_state_mutex);
        m_running = false;
    }
    m_state_changed.notify_all();
}

void SchoolServer::stop()
{
    std::unique_lock lock(m_state_mutex);
    m_stop_requested = true;
    // httplib ignores a stop that comes before its accept loop has started, so repeat it until
    // run() is seen to return.
    while (m_running) {
        m_http->stop();
        m_state_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return !m_running; });
    }
}

void SchoolServer::install_routes()
{
    httplib::Server& http = *m_http;
    const std::size_t threads = std::max<std::size_t>(m_settings.threads, 1);
    http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http.set_tcp_nodelay(true);
    http.set_keep_alive_max_count(1000);
    http.set_payload_max_length(kMaxBodyBytes);

    http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        t_trace = RequestTrace { std::chrono::steady_clock::now(), true, nullptr, {} };
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        double ms = 0;
        if (t_trace.started) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_trace.start).count();
        }
        // Form fields and tokens are never logged: only what identifies the exchange.
        nlohmann::json line = { { "method", req.method }, { "path", req.path }, { "status", res.status },
            { "ms", static_cast<double>(static_cast<long long>(ms * 1000)) / 1000 } };
        if (t_trace.outcome) {
            line["outcome"] = t_trace.outcome;
        }
        if (!t_trace.error.empty()) {
            line["error"] = t_trace.error;
        }
        m_log(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        t_trace = RequestTrace {};
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            t_trace.error = e.what();
        } catch (...) {
            t_trace.error = "unknown exception";
        }
        answer(res, 500, "erro interno", kTextType, "error");
    });

    http.Get("/healthz",
        [](const httplib::Request&, httplib::Response& res) { answer(res, 200, "ok", kTextType, nullptr); });

    form_route(http, "/vorna_app/pelmar/save_data_zb.php",
        [this](const httplib::Request&, httplib::Response& res, const std::optional<Form>& form) {
            // Every refusal is a 200 with a text the app does not take for "stored".
            if (!form) {
                return answer(res, 200, replies::kNotStoredInvalidForm, kTextType, "invalid_form");
            }
            const auto token = form->value("myform_hash");
            if (!token || !tokens_equal(*token, m_settings.report_token)) {
                return answer(res, 200, replies::kNotStoredBadToken, kTextType, "bad_token");
            }
            const auto app_id = form->value("app_id");
            const auto matricula = form->value("Matricula");
            const auto email = form->value("Email");
            if (app_id != "10" || !matricula || !email) {
                return answer(res, 200, replies::kNotStoredInvalidForm, kTextType, "invalid_form");
            }
            StoredReport stored;
            const auto fields = report_fields();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const auto text = form->value(fields[i].upload_name);
                const auto number = text ? parse_int32(*text) : std::nullopt;
                if (!number) {
                    return answer(res, 200, replies::kNotStoredInvalidForm, kTextType, "invalid_form");
                }
                stored.values[i] = *number;
            }
            const auto student = find_student(m_storage, *matricula, *email);
            if (!student) {
                return answer(res, 200, replies::kNotStoredUnknownStudent, kTextType, "unknown_student");
            }
            stored.student_id = student->id;
            if (!m_writer->store(stored)) {
                return answer(res, 500, replies::kNotStoredFailure, kTextType, "store_failed");
            }
            answer(res, 200, replies::kStored, "text/html; charset=utf-8", "stored");
        });

    form_route(http, "/vorna_app/pelmar/load_user2_zb.php",
        [this](const httplib::Request&, httplib::Response& res, const std::optional<Form>& form) {
            const auto token = form ? form->value("myform_hash") : std::nullopt;
            if (!token || !tokens_equal(*token, m_settings.report_token)) {
                return answer(res, 403, replies::kForbidden, kTextType, "bad_token");
            }
            const auto matricula = form->value("matricula");
            const auto email = form->value("email");
            if (form->value("app_id") != "8") {
                return answer(res, 200, replies::kNoReport, kJsonType, "invalid_form");
            }
            // An unknown student and a known one without a report get the same reply.
            const auto report = find_report(m_storage, matricula.value_or(""), email.value_or(""));
            if (!report) {
                return answer(res, 200, replies::kNoReport, kJsonType, "no_report");
            }
            answer(res, 200, download_reply(*report), kJsonType, "found");
        });

    for (const AccountCheck& check : kAccountChecks) {
        form_route(http, check.path,
            [this, &check](const httplib::Request&, httplib::Response& res, const std::optional<Form>& form) {
                const auto token = form ? form->value("myform_hash") : std::nullopt;
                if (!token || !tokens_equal(*token, m_settings.*check.token)) {
                    return answer(res, 403, replies::kForbidden, kTextType, "bad_token");
                }
                const auto matricula
                    = check.sends_matricula ? form->value("Matricula").value_or("") : std::string_view();
                const auto student = find_student(m_storage, matricula, form->value("Email").value_or(""));
                if (!student) {
                    return answer(res, 200, replies::kStudentNotFound, kTextType, "unknown_student");
                }
                answer(res, 200, student_reply(*student), kJsonType, "found");
            });
    }

    http.Get("/filiais-qz/dadosc/get2", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::json rows = nlohmann::json::array();
        for (const Branch& branch : m_storage.branches()) {
            rows.push_back(branch);
        }
        answer(res, 200, rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJsonType, nullptr);
    });
}

} // namespace tavrosk
