#pragma once

#include "server/storage.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace tavrosk {

class ReportWriter;

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 8765; // 0 picks a free port
    std::string report_token = "tvk-demo-r12"; // the 12-character token of the local demo service
    std::string email_token = "tvk-mail10"; // the 10-character token of the e-mail check
    // cpp-httplib serves one kept-alive connection per pool thread, so this bounds the clients
    // served at once.
    std::size_t threads = 64;
};

// The fixed reply texts the app tells apart.
namespace replies {
inline constexpr std::string_view kStored = "\nrelatório salvo!";
inline constexpr std::string_view kNotStoredBadToken = "\nrelatório não salvo: acesso negado";
inline constexpr std::string_view kNotStoredUnknownStudent = "\nrelatório não salvo: aluno não encontrado";
inline constexpr std::string_view kNotStoredInvalidForm = "\nrelatório não salvo: formulário inválido";
inline constexpr std::string_view kNotStoredFailure = "\nrelatório não salvo: erro ao gravar";
inline constexpr std::string_view kStudentNotFound = "Usuário não encontrado!!!"; // 25 characters
inline constexpr std::string_view kNoReport = "[{}]";
inline constexpr std::string_view kForbidden = "acesso negado";
} // namespace replies

// The school web service over a Storage. bind() then run() (blocking) on one thread; stop() from
// any thread makes run() return once the requests in progress are answered.
class SchoolServer {
public:
    using LogSink = std::function<void(std::string_view line)>;

    // Without a sink, request log lines go to stderr.
    SchoolServer(Storage& storage, ServerSettings settings, LogSink log = {});
    ~SchoolServer();
    SchoolServer(const SchoolServer&) = delete;
    SchoolServer& operator=(const SchoolServer&) = delete;

    // Returns the port listened on; throws std::runtime_error when the address cannot be bound.
    int bind();
    void run();
    // Safe at any moment, before or during run(); returns once run() has returned (at once when
    // run() is not running).
    void stop();

private:
    void install_routes();

    Storage& m_storage;
    ServerSettings m_settings;
    LogSink m_log;
    std::unique_ptr<ReportWriter> m_writer;
    std::unique_ptr<httplib::Server> m_http;
    std::mutex m_state_mutex;
    std::condition_variable m_state_changed;
    bool m_running = false;
    bool m_stop_requested = false;
};

} // namespace tavrosk
