#pragma once

#include "server/transport/http.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrosk::school {

struct ListenerSettings {
    std::string host = "127.0.0.1";
    int port = 8765; // 0 picks a free port
    // Event loops that read and write; 0: one per CPU this process may run on.
    std::size_t io_threads = 0;
    // Open connections at most; past it, the connection that has waited longest for its next
    // request (or is still sending one) is closed to make room. Keep it below the open-file limit.
    std::size_t max_connections = 10'000;
    // From a request's first byte until its whole body is in; a slower client is dropped.
    std::chrono::milliseconds request_timeout { 15'000 };
    // How long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds idle_timeout { 30'000 };
};

// The HTTP/1.1 transport, event-driven: connections waiting for bytes cost no thread, only a
// socket and a small buffer, so slow or idle clients cannot starve the others. Requests on a
// connection are answered in order (pipelined ones included). Bodies over kMaxBodyBytes get 413,
// ambiguous framing 400, both followed by closing the connection.
class HttpListener {
public:
    // Hands the reply to the connection; call it once, from any thread.
    using Respond = std::function<void(HttpReply)>;
    // Called on an event loop for each request, which stays valid until respond is called. It
    // must neither wait nor throw: what may wait (the database) is answered later, from another
    // thread, while the loop serves its other connections.
    using Handler = std::function<void(const HttpRequest& request, Respond respond)>;
    // Called once per answered request, after its reply went out; method and path are empty when
    // the request could not be parsed.
    using Completed
        = std::function<void(std::string_view method, std::string_view path, const HttpReply& reply, double ms)>;

    HttpListener(ListenerSettings settings, Handler handler, Completed completed);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Returns the port listened on; throws std::runtime_error when the address cannot be bound.
    int bind();
    // Serves on this thread and one more per event loop until stop().
    void run();
    // Safe at any moment, before or during run(); returns once run() has returned (at once when
    // run() is not running). Requests being handled are answered first; waiting connections close.
    void stop();

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::mutex m_state_mutex;
    std::condition_variable m_state_changed;
    bool m_running = false;
    bool m_stop_requested = false;
};

} // namespace tavrosk::school
