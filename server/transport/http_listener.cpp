#include "server/transport/http_listener.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sched.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <list>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavrosk::school {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// What a connection holds of bytes not parsed yet. The parser bounds the header but not a chunk's
// size line (its extensions) nor the trailer; they must fit here, else the request is refused.
constexpr std::size_t kMaxBufferedBytes = kMaxHeaderBytes;
constexpr std::size_t kFirstReadBytes = 4096;
// After the last reply of a connection, what the client still sends is read and dropped for a
// short while before closing: closing a socket with unread data resets it, and the client could
// lose the reply it is owed (a 413 sent while its body is still coming, say).
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 1 << 20;
// Accepting again at once when the process is out of descriptors would only spin.
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);

std::string_view view(beast::string_view text) { return { text.data(), text.size() }; }

// The reply to a request that cannot be read as one, by the parser's complaint.
HttpReply refusal(const beast::error_code& ec)
{
    HttpReply reply;
    if (ec == http::error::body_limit) {
        reply = { 413, "corpo grande demais", kTextType, "body_too_large", {} };
    } else if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        reply = { 431, "cabeçalhos grandes demais", kTextType, "headers_too_large", {} };
    } else {
        reply = { 400, "requisição inválida", kTextType, "bad_request", {} };
    }
    reply.error = ec == http::error::buffer_overflow ? "chunk line or trailer too long" : ec.message();
    return reply;
}

HttpReply bad_request(const char* why) { return { 400, "requisição inválida", kTextType, "bad_request", why }; }

// The origin form of a target: an absolute-form one ("http://host/path?q", what clients speaking
// to a proxy send) names the same resource, and a server must accept it (RFC 9112 3.2.2).
std::string origin_form(std::string_view target)
{
    const auto scheme_end = target.find("://");
    if (target.starts_with('/') || scheme_end == std::string_view::npos) {
        return std::string(target);
    }
    const beast::string_view scheme(target.data(), scheme_end);
    if (!beast::iequals(scheme, "http") && !beast::iequals(scheme, "https")) {
        return std::string(target);
    }
    const auto path = target.find_first_of("/?", scheme_end + 3);
    if (path == std::string_view::npos) {
        return "/";
    }
    return (target[path] == '?' ? "/" : "") + std::string(target.substr(path));
}

// The CPUs this process may run on (its affinity, which a deployment may narrow).
std::size_t usable_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return std::max(CPU_COUNT(&set), 1);
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

// Parser complaints about the request itself, as opposed to the client going away.
bool is_refusable(const beast::error_code& ec)
{
    return ec.category() == beast::error_code(http::error::bad_method).category() && ec != http::error::end_of_stream
        && ec != http::error::partial_message;
}

// One event loop per thread, each run by its thread alone: a connection lives on one loop, so its
// steps need no lock and no hand-over between threads. One loop run by many threads woke an idle
// thread for nearly every step, which cost more than the step (a health check fell from about
// 75k requests/s to 9k with 64 threads and 32 clients).
// Work handed to a loop from other threads. The first job of a burst posts one drain and the rest
// join it: a writer that answers a batch of uploads wakes each loop once, not once a reply (a
// wake-up is a system call on each side, and with one a reply it was most of the writer's time).
class Inbox {
public:
    explicit Inbox(net::io_context& context)
        : m_context(context)
    {
    }

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            if (m_drain_posted) {
                return;
            }
            m_drain_posted = true;
        }
        net::post(m_context, [this] { drain(); });
    }

private:
    void drain()
    {
        std::vector<std::function<void()>> jobs;
        {
            const std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
            m_drain_posted = false;
        }
        for (auto& job : jobs) {
            job();
        }
    }

    net::io_context& m_context;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_jobs;
    bool m_drain_posted = false;
};

struct Loop {
    net::io_context context { 1 };
    Inbox inbox { context }; // destroyed first: its jobs may hold the context's work
};

std::vector<std::unique_ptr<Loop>> make_loops(std::size_t count)
{
    // The first loop only accepts (see accept()), so one more than asked.
    count = count == 0 ? usable_cpus() : count;
    std::vector<std::unique_ptr<Loop>> loops;
    for (std::size_t i = 0; i < count + 1; ++i) {
        loops.push_back(std::make_unique<Loop>());
    }
    return loops;
}

bool is_out_of_resources(const beast::error_code& ec)
{
    return ec.value() == EMFILE || ec.value() == ENFILE || ec.value() == ENOBUFS || ec.value() == ENOMEM;
}

} // namespace

class Connection;

class HttpListener::Impl {
public:
    // Every open connection, those waiting longest for their next request first.
    struct Entry {
        Connection* connection;
        std::weak_ptr<Connection> handle;
    };
    using Place = std::list<Entry>::iterator;

    Impl(ListenerSettings settings, Handler handler, Completed completed)
        : m_settings(std::move(settings))
        , m_handler(std::move(handler))
        , m_completed(std::move(completed))
        , m_loops(make_loops(m_settings.io_threads))
        , m_acceptor(m_loops.front()->context)
        , m_retry(m_acceptor.get_executor())
    {
    }

    int bind()
    {
        const std::string address = m_settings.host + ":" + std::to_string(m_settings.port);
        try {
            tcp::resolver resolver(m_loops.front()->context);
            const auto endpoints = resolver.resolve(m_settings.host, std::to_string(m_settings.port),
                tcp::resolver::passive | tcp::resolver::numeric_service);
            const tcp::endpoint endpoint = endpoints.begin()->endpoint();
            m_acceptor.open(endpoint.protocol());
            // SO_REUSEADDR allows a quick restart; SO_REUSEPORT is left off, as with it a second
            // service started on a busy port would silently take half the connections.
            m_acceptor.set_option(tcp::acceptor::reuse_address(true));
            m_acceptor.bind(endpoint);
            m_acceptor.listen(net::socket_base::max_listen_connections);
            return m_acceptor.local_endpoint().port();
        } catch (const boost::system::system_error& error) {
            beast::error_code ignored;
            m_acceptor.close(ignored);
            throw std::runtime_error("cannot listen on " + address + ": " + error.code().message());
        }
    }

    void serve()
    {
        // A loop without connections would end at once: each is held until the listener stops.
        for (const auto& loop : m_loops) {
            m_keep_running.push_back(net::make_work_guard(loop->context));
        }
        net::post(m_acceptor.get_executor(), [this] { accept(); });
        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < m_loops.size(); ++i) {
            threads.emplace_back([loop = m_loops[i].get()] { loop->context.run(); });
        }
        m_loops.front()->context.run();
        for (auto& thread : threads) {
            thread.join();
        }
    }

    void request_stop()
    {
        net::post(m_acceptor.get_executor(), [this] { begin_stop(); });
    }

    bool stopping() const { return m_stopping; }
    const ListenerSettings& settings() const { return m_settings; }

    void handle(const HttpRequest& request, Respond respond) { m_handler(request, std::move(respond)); }

    void completed(std::string_view method, std::string_view path, const HttpReply& reply, double ms)
    {
        if (m_completed) {
            m_completed(method, path, reply, ms);
        }
    }

    Place remember(Connection* connection, std::weak_ptr<Connection> handle)
    {
        const std::lock_guard lock(m_connections_mutex);
        return m_connections.insert(m_connections.end(), { connection, std::move(handle) });
    }

    // The connection waits for its next request from now on: it is the last to make room.
    void waiting(Place place)
    {
        const std::lock_guard lock(m_connections_mutex);
        m_connections.splice(m_connections.end(), m_connections, place);
    }

    void forget(Place place)
    {
        const std::lock_guard lock(m_connections_mutex);
        m_connections.erase(place);
    }

private:
    void accept();
    void make_room();
    void begin_stop();

    ListenerSettings m_settings;
    Handler m_handler;
    Completed m_completed;
    std::vector<std::unique_ptr<Loop>> m_loops;
    // The acceptor, m_retry, m_next_loop and m_keep_running are used on the first loop only.
    tcp::acceptor m_acceptor;
    std::size_t m_next_loop = 0;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> m_keep_running;
    net::steady_timer m_retry;
    std::atomic<bool> m_stopping { false };
    std::mutex m_connections_mutex;
    std::list<Entry> m_connections;
};

// One client connection. Every step runs on its loop's thread, one after another: wait for a
// request, read it, handle it, write the reply, and again. A reply that comes later, from another
// thread, is handed back to the loop; meanwhile the connection does nothing else.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpListener::Impl& owner, tcp::socket socket, Loop& loop)
        : m_owner(owner)
        , m_loop(loop)
        , m_stream(std::move(socket))
    {
    }
    ~Connection()
    {
        if (m_place) {
            m_owner.forget(*m_place);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // On the accepting thread, before start(): the connection counts against the cap from here.
    void register_in_owner() { m_place = m_owner.remember(this, weak_from_this()); }

    void start() { wait_for_request(); }

    // The listener is stopping: a request being handled is still answered, the rest closes.
    void stop()
    {
        m_closing = true;
        if (!m_busy) {
            close();
        }
    }

    // May be read from any thread: whether a request is being handled or its reply written.
    bool busy() const { return m_busy; }
    // Asked from the accepting thread once; true when this connection was not asked before.
    bool mark_for_shedding() { return !m_shed.exchange(true); }

    // Room is needed for a new connection: this one closes unless it is being answered by now.
    void shed()
    {
        if (m_busy || m_closed) {
            return;
        }
        if (m_parser && !m_lingering) {
            // A request had begun; nothing can be answered, but the operator sees it.
            m_owner.completed(method(), path(), { 503, {}, kTextType, "shed", "too many connections" }, elapsed_ms());
        }
        close();
    }

    net::any_io_executor executor() { return m_stream.get_executor(); }

private:
    const ListenerSettings& settings() const { return m_owner.settings(); }

    // The idle time ends at a request's first byte; from there the request has its own deadline.
    void wait_for_request()
    {
        if (m_closing || m_owner.stopping()) {
            return close();
        }
        m_shed = false;
        m_owner.waiting(*m_place);
        if (m_buffer.size() > 0) {
            return read_header(); // a pipelined request is already here
        }
        m_stream.expires_after(settings().idle_timeout);
        m_stream.async_read_some(
            m_buffer.prepare(kFirstReadBytes), [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                if (ec) {
                    return self->close();
                }
                self->m_buffer.commit(bytes);
                self->read_header();
            });
    }

    void read_header()
    {
        m_parser.emplace();
        m_parser->header_limit(kMaxHeaderBytes);
        m_parser->body_limit(kMaxBodyBytes); // also bounds a chunked body, chunk by chunk
        m_head = false;
        m_start = Clock::now();
        m_stream.expires_after(settings().request_timeout);
        http::async_read_header(m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec)
    {
        if (ec) {
            return read_failed(ec);
        }
        const auto& message = m_parser->get();
        // A transfer coding that does not end in chunked leaves the body's end unknown; guessing it
        // is how a request gets smuggled past a proxy that guesses otherwise.
        if (message.find(http::field::transfer_encoding) != message.end() && !m_parser->chunked()) {
            return refuse(refusal(http::error::bad_transfer_encoding));
        }
        // RFC 9112 3.2: HTTP/1.1 names its host, and no request names two.
        const std::size_t hosts = message.count(http::field::host);
        if (hosts > 1 || (hosts == 0 && message.version() >= 11)) {
            return refuse(bad_request(hosts > 1 ? "more than one Host" : "no Host"));
        }
        take_header(message);
        if (m_parser->is_done()) {
            return dispatch();
        }
        // An HTTP/1.0 client cannot expect an interim reply (RFC 9110 10.1.1).
        if (message.version() >= 11 && beast::iequals(message[http::field::expect], "100-continue")) {
            m_continue.emplace(http::status::continue_, message.version());
            return http::async_write(
                m_stream, *m_continue, [self = shared_from_this()](beast::error_code write_ec, std::size_t) {
                    if (write_ec) {
                        return self->close();
                    }
                    self->read_body();
                });
        }
        read_body();
    }

    // The request as its header says, taken before the body: trailer fields, which the parser adds
    // to the same fields, never decide how a request is handled (RFC 9110 6.5.1).
    void take_header(const http::request<http::string_body>& message)
    {
        m_head = message.method() == http::verb::head;
        // HEAD is answered as GET would be, without the body.
        m_request.method = m_head ? std::string("GET") : std::string(view(message.method_string()));
        m_request.target = origin_form(view(message.target()));
        m_request.headers.clear();
        m_request.headers.reserve(8);
        for (const auto& field : message) {
            m_request.headers.emplace_back(std::string(view(field.name_string())), std::string(view(field.value())));
        }
        m_request.body.clear();
        beast::error_code ec;
        const auto peer = m_stream.socket().remote_endpoint(ec);
        m_request.peer = ec ? std::string() : peer.address().to_string();
        m_version = message.version();
        m_keep_alive = message.keep_alive();
    }

    void read_body()
    {
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                return self->read_failed(ec);
            }
            self->dispatch();
        });
    }

    void read_failed(const beast::error_code& ec)
    {
        if (is_refusable(ec)) {
            return refuse(refusal(ec));
        }
        if (ec == beast::error::timeout) {
            // Nothing can be answered (the stream closed the socket), but the operator sees it.
            m_owner.completed(method(), path(), { 408, {}, kTextType, "read_timeout", {} }, elapsed_ms());
        }
        close();
    }

    std::string_view method() const { return m_parser ? view(m_parser->get().method_string()) : std::string_view(); }
    std::string path() const
    {
        if (!m_parser) {
            return {};
        }
        std::string target = origin_form(view(m_parser->get().target()));
        target.resize(std::min(target.size(), target.find('?')));
        return target;
    }
    double elapsed_ms() const { return std::chrono::duration<double, std::milli>(Clock::now() - m_start).count(); }

    void dispatch()
    {
        m_busy = true;
        m_request.body = std::move(m_parser->get().body());
        const bool keep_alive = m_keep_alive && !m_closing && !m_owner.stopping();
        // The loop is kept running until the reply is back, even while the listener stops.
        m_owner.handle(m_request,
            [self = shared_from_this(), keep_alive, work = net::make_work_guard(m_loop.context)](
                HttpReply reply) mutable {
                if (self->m_loop.context.get_executor().running_in_this_thread()) {
                    return self->send(std::move(reply), self->m_version, keep_alive);
                }
                // The connection goes with the reply: a copy left here would end it on the
                // answering thread, whenever that lets go of this function, perhaps after the
                // listener is gone.
                auto& inbox = self->m_loop.inbox;
                inbox.post(
                    [self = std::move(self), reply = std::move(reply), keep_alive, work = std::move(work)]() mutable {
                        self->send(std::move(reply), self->m_version, keep_alive);
                    });
            });
    }

    // Refused requests close the connection: what follows them on it cannot be trusted to start a
    // request.
    void refuse(HttpReply reply)
    {
        m_busy = true;
        m_head = false;
        send(std::move(reply), 11, false);
    }

    void send(HttpReply reply, unsigned version, bool keep_alive)
    {
        if (!reply.file.empty()) {
            return send_file(std::move(reply), version, keep_alive);
        }
        m_response = {};
        start_response(m_response, reply, version, keep_alive);
        if (m_head) {
            m_response.content_length(reply.body.size()); // what GET would send, but not sent
        } else {
            m_response.body() = std::move(reply.body);
            m_response.prepare_payload();
        }
        m_stream.expires_after(settings().request_timeout); // a client that does not read its reply
        http::async_write(m_stream, m_response,
            [self = shared_from_this(), reply = std::move(reply), keep_alive](beast::error_code ec, std::size_t) {
                self->m_response = {}; // the body's memory goes now, not at the next reply
                self->sent(reply, ec, keep_alive);
            });
    }

    template <class Body>
    void start_response(http::response<Body>& response, const HttpReply& reply, unsigned version, bool keep_alive)
    {
        response.version(version);
        response.result(static_cast<unsigned>(reply.status));
        response.set(http::field::content_type, reply.content_type);
        for (const auto& [name, value] : reply.headers) {
            response.insert(name, value);
        }
        response.keep_alive(keep_alive);
    }

    // The file goes out a buffer at a time, read as the socket takes it: what a connection holds
    // stays that buffer however large the file and however slowly the client reads. The client
    // must take each piece within the request timeout, not the whole file.
    void send_file(HttpReply reply, unsigned version, bool keep_alive)
    {
        http::file_body::value_type file;
        beast::error_code ec;
        file.open(reply.file.c_str(), beast::file_mode::scan, ec);
        if (ec) {
            HttpReply failed { 500, "erro interno", kTextType, "error",
                "cannot open " + reply.file + ": " + ec.message() };
            return send(std::move(failed), version, false);
        }
        m_file_response.emplace();
        start_response(*m_file_response, reply, version, keep_alive);
        if (m_head) {
            m_file_response->content_length(file.size());
            m_file_response->body() = {};
        } else {
            m_file_response->body() = std::move(file);
            m_file_response->prepare_payload();
        }
        m_file_serializer.emplace(*m_file_response);
        m_file_reply = std::move(reply);
        m_file_keep_alive = keep_alive;
        send_file_piece();
    }

    void send_file_piece()
    {
        m_stream.expires_after(settings().request_timeout);
        http::async_write_some(
            m_stream, *m_file_serializer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (!ec && !self->m_file_serializer->is_done()) {
                    return self->send_file_piece();
                }
                // The file and its buffer are closed and freed before anything else happens.
                self->m_file_serializer.reset();
                self->m_file_response.reset();
                const HttpReply reply = std::move(self->m_file_reply);
                self->sent(reply, ec, self->m_file_keep_alive);
            });
    }

    void sent(const HttpReply& reply, beast::error_code ec, bool keep_alive)
    {
        m_busy = false;
        m_owner.completed(method(), path(), reply, elapsed_ms());
        if (ec) {
            return close();
        }
        if (!keep_alive || m_closing) {
            return linger();
        }
        m_parser.reset();
        wait_for_request();
    }

    void linger()
    {
        m_lingering = true;
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(kLingerTime);
        drain();
    }

    void drain()
    {
        m_stream.async_read_some(
            net::buffer(m_discard), [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                self->m_lingered += bytes;
                if (ec || self->m_lingered > kLingerBytes || self->m_closing) {
                    return self->close();
                }
                self->drain();
            });
    }

    void close()
    {
        if (m_closed) {
            return;
        }
        m_closed = true;
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }

    HttpListener::Impl& m_owner;
    Loop& m_loop;
    std::optional<HttpListener::Impl::Place> m_place;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer { kMaxBufferedBytes };
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::response<http::empty_body>> m_continue;
    http::response<http::string_body> m_response;
    std::optional<http::response<http::file_body>> m_file_response;
    std::optional<http::response_serializer<http::file_body>> m_file_serializer;
    HttpReply m_file_reply; // what the log line says once the file is sent
    bool m_file_keep_alive = false;
    HttpRequest m_request;
    unsigned m_version = 11;
    bool m_keep_alive = false;
    bool m_head = false;
    Clock::time_point m_start = Clock::now();
    std::array<char, 512> m_discard {};
    std::size_t m_lingered = 0;
    std::atomic<bool> m_busy { false }; // a request is being handled or its reply written
    std::atomic<bool> m_shed { false };
    bool m_closing = false;
    bool m_lingering = false; // answered, reading what the client still sends before closing
    bool m_closed = false;
};

void HttpListener::Impl::accept()
{
    // The first loop accepts, and serves connections only when it is the only one: a request
    // waiting there for the database (an upload waits for its commit) held back every new
    // connection.
    const std::size_t first = m_loops.size() > 1 ? 1 : 0;
    Loop& loop = *m_loops[first + m_next_loop++ % (m_loops.size() - first)];
    m_acceptor.async_accept(loop.context, [this, &loop](beast::error_code ec, tcp::socket socket) {
        if (m_stopping) {
            return;
        }
        if (ec) {
            if (!is_out_of_resources(ec)) {
                return accept();
            }
            m_retry.expires_after(kAcceptRetry);
            return m_retry.async_wait([this](beast::error_code) {
                if (!m_stopping) {
                    accept();
                }
            });
        }
        socket.set_option(tcp::no_delay(true), ec); // else each reply waits on the network stack
        make_room();
        auto connection = std::make_shared<Connection>(*this, std::move(socket), loop);
        connection->register_in_owner();
        net::post(connection->executor(), [connection] { connection->start(); });
        accept();
    });
}

void HttpListener::Impl::make_room()
{
    // The connection closed for a new one is the one that has waited longest without being
    // answered: idle keep-alive connections and requests still coming in, never a request being
    // answered. So a new request is answered although thousands of sockets sit on a byte each.
    std::shared_ptr<Connection> shed;
    {
        const std::lock_guard lock(m_connections_mutex);
        if (m_connections.size() < std::max<std::size_t>(m_settings.max_connections, 1)) {
            return;
        }
        // A listed connection is alive while the lock is held (its destructor unlists it first).
        // No reference to one may end under the lock: the last would unlist it, and deadlock.
        for (const Entry& entry : m_connections) {
            if (!entry.connection->busy() && entry.connection->mark_for_shedding()) {
                shed = entry.handle.lock();
                if (shed) {
                    break;
                }
            }
        }
    }
    if (shed) {
        net::post(shed->executor(), [shed] { shed->shed(); });
    }
}

void HttpListener::Impl::begin_stop()
{
    m_stopping = true;
    beast::error_code ignored;
    m_acceptor.close(ignored);
    m_retry.cancel();
    std::vector<std::shared_ptr<Connection>> open;
    {
        const std::lock_guard lock(m_connections_mutex);
        for (const Entry& entry : m_connections) {
            if (auto alive = entry.handle.lock()) {
                open.push_back(std::move(alive));
            }
        }
    }
    for (auto& connection : open) {
        net::post(connection->executor(), [connection] { connection->stop(); });
    }
    // Each loop ends once its last connection has closed.
    m_keep_running.clear();
}

std::string_view HttpRequest::path() const
{
    const std::string_view full = target;
    return full.substr(0, full.find('?'));
}

std::optional<std::string_view> HttpRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (beast::iequals(beast::string_view(key.data(), key.size()), beast::string_view(name.data(), name.size()))) {
            return value;
        }
    }
    return std::nullopt;
}

HttpListener::HttpListener(ListenerSettings settings, Handler handler, Completed completed)
    : m_impl(std::make_unique<Impl>(std::move(settings), std::move(handler), std::move(completed)))
{
}

HttpListener::~HttpListener() { stop(); }

int HttpListener::bind() { return m_impl->bind(); }

void HttpListener::run()
{
    {
        const std::lock_guard lock(m_state_mutex);
        if (m_stop_requested) {
            return;
        }
        m_running = true;
    }
    m_impl->serve();
    {
        const std::lock_guard lock(m_state_mutex);
        m_running = false;
    }
    m_state_changed.notify_all();
}

void HttpListener::stop()
{
    std::unique_lock lock(m_state_mutex);
    m_stop_requested = true;
    if (m_running) {
        m_impl->request_stop();
        m_state_changed.wait(lock, [this] { return !m_running; });
    }
}

} // namespace tavrosk::school
