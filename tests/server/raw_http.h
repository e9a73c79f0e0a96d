#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrosk::test {

// A loopback TCP connection that sends exactly the bytes it is given, to speak HTTP the way no
// well-behaved client library would: broken framing, pipelining, one byte at a time.
class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_fd >= 0; }
    // False when the bytes could not all be handed to the socket (the server closed it, say).
    bool send(std::string_view bytes);

    struct Reply {
        int status = 0;
        std::string body;
        bool says_close = false; // "Connection: close"
        std::size_t content_length = 0;
    };
    // The replies that arrive within the timeout, up to `count`; fewer when the server closes.
    // Replies to HEAD come without the body their Content-Length names: `to_head`.
    std::vector<Reply> read_replies(std::size_t count, std::chrono::milliseconds timeout, bool to_head = false);
    // Whether the server closes the connection within the timeout; what arrives is dropped.
    bool closed_within(std::chrono::milliseconds timeout);

private:
    // Reads what is there within the deadline; false once the server has closed.
    bool fill(std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    bool m_peer_closed = false;
    std::string m_buffer;
};

// Connections that each send a request one byte per interval, from a thread of their own, the way
// a client on a failing link (or one holding the service's sockets on purpose) does.
class Trickler {
public:
    Trickler(int port, std::size_t connections, std::chrono::milliseconds interval);
    ~Trickler();
    Trickler(const Trickler&) = delete;
    Trickler& operator=(const Trickler&) = delete;

    std::size_t opened() const { return m_opened; }
    // Connections the other side has closed so far.
    std::size_t closed();

private:
    std::vector<std::unique_ptr<RawConnection>> m_connections;
    std::size_t m_opened = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<bool> m_closed;
    std::thread m_thread;
};

// What a well-behaved client saw while the service was under a condition: every `every` for
// `duration`, a health check on a new connection and an upload on a kept-alive one.
struct ProbeResult {
    int health_checks = 0;
    int uploads = 0;
    std::vector<std::string> failures;
    std::chrono::milliseconds slowest { 0 };
};
ProbeResult probe_service(int port, std::chrono::milliseconds duration, std::chrono::milliseconds every);

// Raises this process's limit of open files as far as the system allows; returns the new limit.
std::size_t raise_open_file_limit();

} // namespace tavrosk::test
