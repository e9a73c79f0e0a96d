#pragma once

#include "server/exchange/attempt_limits.h"
#include "server/transport/http.h"
#include "server/storage/storage.h"

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrosk::school {

class Dashboard;
class Form;
class HttpListener;
class PasswordQueue;
class PhoneWriter;
class VerifiedPhones;
class ReportWriter;
class Workers;
class StaticFiles;

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 8765; // 0 picks a free port
    std::string report_token = "tvk-demo-r12"; // the 12-character token of the local demo service
    std::string email_token = "tvk-mail10"; // the 10-character token of the e-mail check
    // Threads for database work that may wait (PostgreSQL's lookups, the staff pages); the event
    // loops answer what cannot wait. Requests queued for a lookup or a commit take none.
    std::size_t threads = 64;
    // Event loops reading and writing connections; 0: one per CPU the service may run on.
    std::size_t io_threads = 0;
    // Open connections at most (below the open-file limit); past it, the connection waiting
    // longest without being answered is closed to make room for a new one.
    std::size_t max_connections = 10'000;
    // How long an upload may wait for a database another process holds (an import, say) before
    // it is refused; the admin commands themselves wait longer.
    std::chrono::milliseconds write_wait { 2'000 };
    // From a request's first byte until its body is in: phones on a poor connection take seconds
    // for an upload of a few hundred bytes, a client that trickles its request ties up a socket.
    std::chrono::milliseconds request_timeout { 15'000 };
    // How long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds idle_timeout { 30'000 };
    // The browser build of the app, served at "/" beside the exchange; empty: none.
    std::string app_dir;
    // A staff session unused this long ends.
    std::chrono::minutes session_idle { 30 };
    // And however busy, this long after it began.
    std::chrono::hours session_lifetime { 12 };
    // Whether a report download or upload without a phone credential is refused for every
    // student. Off while phones signed in before credentials were issued are still in use: then
    // only the students who hold one are refused without it, and every such request is logged.
    bool require_credentials = false;
    // Misses of the account checks and downloads without a credential, per address and student.
    AttemptLimitSettings limits;
};

// The student number and e-mail a request sends, with the phone's credential when it sends one.
struct StudentNames {
    std::string matricula;
    std::string email;
    std::string credential;
    std::string pin = {}; // an account check's, where the student's branch asks for one
};

// The form field (and the account check's reply member) that carries a phone's credential.
inline constexpr const char* kCredentialField = "credencial";

// The fixed reply texts the app tells apart.
namespace replies {
inline constexpr std::string_view kStored = "\nrelatório salvo!";
inline constexpr std::string_view kNotStoredBadToken = "\nrelatório não salvo: acesso negado";
inline constexpr std::string_view kNotStoredUnknownStudent = "\nrelatório não salvo: aluno não encontrado";
inline constexpr std::string_view kNotStoredInvalidForm = "\nrelatório não salvo: formulário inválido";
inline constexpr std::string_view kNotStoredFailure = "\nrelatório não salvo: erro ao gravar";
inline constexpr std::string_view kNotStoredImplausible = "\nrelatório não salvo: valores que o jogo não produz";
inline constexpr std::string_view kNotStoredCredential = "\nrelatório não salvo: entre de novo neste aparelho";
inline constexpr std::string_view kStudentNotFound = "Usuário não encontrado!!!"; // 25 characters
inline constexpr std::string_view kNoReport = "[{}]";
inline constexpr std::string_view kForbidden = "acesso negado";
} // namespace replies

// The school web service over a Storage. bind() then run() (blocking) on one thread; stop() from
// any thread makes run() return once the requests in progress are answered. handle() answers one
// parsed request without any connection, as the transport does for each request it reads.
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

    HttpReply handle(const HttpRequest& request);
    // Returns once the phone credentials issued so far are in the database.
    void write_issued_credentials();

private:
    using Respond = std::function<void(HttpReply)>;
    using AnswerLater = std::function<void(const HttpRequest&, Respond&)>;
    // What a download or upload's credential says about the student it names.
    enum class Credential : std::uint8_t { valid, without, refused };
    // `cached_since`: when this instance found the credential valid, when that verdict was kept
    // rather than checked now (0).
    using Checked = std::function<void(std::optional<Student>, Credential, const PhoneCredentialState&,
        std::int64_t cached_since, std::exception_ptr)>;
    // What answering a route may wait for, which decides where it runs: on the event loop when it
    // cannot wait, else on a worker thread, so the loop's other connections are not held up.
    enum class Waits : std::uint8_t { nothing, reads, writes };
    struct Route {
        std::string_view method;
        std::string_view path;
        std::function<HttpReply(const HttpRequest&)> answer;
        Waits waits = Waits::writes;
        // Answers without holding a thread while the database does (a lookup, a commit); takes
        // `respond` over only once it can no longer throw.
        std::function<void(const HttpRequest&, Respond&)> answer_later = {};
    };

    // How the transport has a request answered: on the event loop when nothing can wait, else
    // on a worker thread, or queued for a lookup or a commit that answers it.
    void respond_to(const HttpRequest& request, Respond respond);
    const Route* route_for(const HttpRequest& request) const;
    void install_routes();
    // A route answered by `later` alone; handle() waits for its answer.
    void later_route(std::string_view path, AnswerLater later);
    void log(std::string_view method, std::string_view path, const HttpReply& reply, double ms);
    // The student a request names, as the storage finds it: at once where reads cannot wait, else
    // without holding this thread (an event loop).
    void student_later(const StudentNames& names, Storage::Found<Student> found);
    void report_later(const StudentNames& names, Storage::Found<CurrentReport> found);
    // Runs a job that may wait on the database: on a worker where reads may wait, else here.
    void on_worker(std::function<void()> job);
    // The student a download or upload names, with what its credential says: as this instance
    // found it a moment ago when `may_reuse`, else as the database says now.
    void checked_later(const StudentNames& names, bool upload, Checked checked, bool may_reuse = true);
    Credential credential_of(
        const Student& student, const std::string& credential, bool upload, PhoneCredentialState& state);
    // An upload the write refused for an ended phone, counted for the staff.
    void count_refused_later(std::int64_t phone);
    void sign_in(const StudentNames& names, const std::string& address, Respond respond);
    // The sign-in of a student whose branch asks for a PIN: `reserved` is the place a PIN sent
    // took under the limits, given back unless the PIN was wrong.
    void pin_sign_in(Student student, StudentNames names, std::string address,
        std::optional<AttemptLimits::Clock::time_point> reserved, std::uint64_t written_before, Respond respond);
    // The reply to a sign-in that found the student (and its PIN right): a fresh credential.
    // written_before: the phone writer's batches_written() before the student was looked up.
    HttpReply signed_in(
        const Student& student, const std::string& tried, const std::string& credential, std::uint64_t written_before);
    void download(const StudentNames& names, const std::string& address, Respond respond);
    void download_checked(const StudentNames& names, bool may_reuse, Respond respond);
    // The report an upload asks to store (its student still to find), or the reply that refuses it.
    std::variant<std::pair<StoredReport, StudentNames>, HttpReply> upload_request(const std::optional<Form>& form);
    // The reply to an upload of `report` by the student found (or the failure to find it), once
    // stored.
    void upload_later(StoredReport report, std::optional<Student> student, std::exception_ptr failure, Respond respond);

    Storage& m_storage;
    Storage::Run m_on_workers; // runs a job on a worker thread
    ServerSettings m_settings;
    LogSink m_log;
    std::vector<Route> m_routes;
    AttemptLimits m_limits;
    std::unique_ptr<ReportWriter> m_writer;
    std::unique_ptr<PhoneWriter> m_phones;
    std::unique_ptr<VerifiedPhones> m_verified;
    std::unique_ptr<StaticFiles> m_app;
    std::unique_ptr<Dashboard> m_dashboard;
    std::unique_ptr<Workers> m_workers; // while serving
    std::unique_ptr<HttpListener> m_http;
    // Last, so it is gone first: the PIN checks still queued are answered while the rest is here.
    std::unique_ptr<PasswordQueue> m_pins;
};

} // namespace tavrosk::school
