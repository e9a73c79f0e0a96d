#include "raw_http.h"

#include "server_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace tavrosk::test {
using namespace tavrosk::school;

namespace {

// Header names may come in any case, so heads are lowered before they are searched. The cast to
// unsigned char matters: std::tolower is undefined for negative values, which a plain char above
// 127 can be.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

RawConnection::RawConnection(int port)
{
    // SOCK_CLOEXEC keeps the descriptor out of programs this process executes; a copy left open
    // there would keep the connection alive after the close here.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(m_fd);
        // Back to -1, so that connected() says false and the destructor does not close the same
        // number again.
        m_fd = -1;
        return;
    }
    int yes = 1;
    // Without TCP_NODELAY the kernel may hold a small write back until earlier data is
    // acknowledged, and bytes sent one at a time would leave in clumps.
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default
        // SIGPIPE would end the whole test process.
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        // The kernel may take just part of the bytes: of 1000 with 600 taken, the next turn sends
        // the last 400.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// True does not mean that bytes came: a wait that runs out, or a poll that fails, also gives true.
// Callers therefore loop and check the deadline themselves.
bool RawConnection::fill(std::chrono::steady_clock::time_point deadline)
{
    if (m_peer_closed) {
        return false;
    }
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting { m_fd, POLLIN, 0 };
    // A negative timeout makes poll wait without end, so a deadline already past is raised to 0,
    // which looks once and returns.
    if (::poll(&waiting, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
        return true; // nothing within the deadline
    }
    char chunk[4096];
    const ssize_t got = ::recv(m_fd, chunk, sizeof(chunk), 0);
    if (got <= 0) {
        // Stays set, so later calls return false without touching the socket. Bytes already in
        // m_buffer are kept.
        m_peer_closed = true; // closed, or reset
        return false;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
}

std::vector<RawConnection::Reply> RawConnection::read_replies(
    std::size_t count, std::chrono::milliseconds timeout, bool to_head)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<Reply> replies;
    while (replies.size() < count && std::chrono::steady_clock::now() < deadline) {
        // Buffered replies are used up before the socket is read again, so several that arrived in
        // one chunk, or just before a close, are all returned.
        const std::size_t head_end = m_buffer.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            // The + 2 keeps the line break of the last header, so that "\r\nconnection: close\r\n"
            // also matches when it is the final one.
            const std::string head = lower(std::string_view(m_buffer).substr(0, head_end + 2));
            Reply reply;
            // In "http/1.1 200 ok" the status is the three characters from offset 9 up to 12.
            std::from_chars(head.data() + 9, head.data() + std::min<std::size_t>(head.size(), 12), reply.status);
            std::size_t length = 0;
            if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
                // 17 is the length of "\r\ncontent-length:"; strtoul skips the space after it and
                // stops at the line break. Without the header the length stays 0.
                length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
            }
            reply.says_close = head.find("\r\nconnection: close\r\n") != std::string::npos;
            reply.content_length = length;
            if (to_head) {
                length = 0;
            }
            // The 4 is the blank line's "\r\n\r\n". With head_end at 40 and a length of 5 the
            // reply ends at 49; with fewer bytes buffered the loop reads more and parses the head
            // again.
            if (m_buffer.size() >= head_end + 4 + length) {
                reply.body = m_buffer.substr(head_end + 4, length);
                m_buffer.erase(0, head_end + 4 + length);
                replies.push_back(std::move(reply));
                continue;
            }
        }
        if (!fill(deadline)) {
            break;
        }
    }
    return replies;
}

bool RawConnection::closed_within(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The body runs before the clock is checked, so a timeout of 0 still looks at the socket once.
    // Trickler relies on that.
    do {
        m_buffer.clear();
        if (!fill(deadline)) {
            return true;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return m_peer_closed;
}

Trickler::Trickler(int port, std::size_t connections, std::chrono::milliseconds interval)
{
    for (std::size_t i = 0; i < connections; ++i) {
        auto connection = std::make_unique<RawConnection>(port);
        if (connection->connected()) {
            m_connections.push_back(std::move(connection));
        }
    }
    m_opened = m_connections.size();
    // Sized before the thread starts, with one flag for each connection at the same index.
    // Connections that failed to open are left out of both.
    m_closed.assign(m_opened, false);
    m_thread = std::thread([this, interval] {
        const std::string request = std::string("POST ") + kUploadPath
            + " HTTP/1.1\r\nHost: school\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 400\r\n\r\n"
            + std::string(400, 'x');
        // Position in the request, shared by all connections; the modulo starts the request over
        // after its last byte.
        std::size_t at = 0;
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            for (std::size_t i = 0; i < m_connections.size(); ++i) {
                // A connection marked closed is not touched again. For the others a failed send is
                // enough; else one look without waiting finds a close and drops whatever the
                // server sent.
                if (!m_closed[i]
                    && (!m_connections[i]->send(std::string_view(request).substr(at % request.size(), 1))
                        || m_connections[i]->closed_within(std::chrono::milliseconds(0)))) {
                    m_closed[i] = true;
                }
            }
            ++at;
            // The wait gives the mutex up, which is when closed() and the destructor get in;
            // during a round they are kept out.
            m_wake.wait_for(lock, interval, [this] { return m_stop; });
        }
    });
}

Trickler::~Trickler()
{
    {
        // Setting the flag under the mutex keeps it from falling between the thread's check and
        // its sleep, where the notification would be lost for a whole interval.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

std::size_t Trickler::closed()
{
    const std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count(m_closed.begin(), m_closed.end(), true));
}

ProbeResult probe_service(int port, std::chrono::milliseconds duration, std::chrono::milliseconds every)
{
    ProbeResult result;
    httplib::Client uploader("127.0.0.1", port);
    uploader.set_connection_timeout(5);
    uploader.set_read_timeout(5);
    const auto end = std::chrono::steady_clock::now() + duration;
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        // Taken before the new client is made, so a round's time covers connecting, the health
        // check and the upload together.
        const auto started = std::chrono::steady_clock::now();
        httplib::Client fresh("127.0.0.1", port);
        fresh.set_connection_timeout(5);
        fresh.set_read_timeout(5);
        const auto health = fresh.Get("/healthz");
        if (health && health->status == 200 && health->body == "ok") {
            ++result.health_checks;
        } else {
            // With a reply the failure holds its body; with none it holds the client's error.
            result.failures.push_back("health check: " + (health ? health->body : httplib::to_string(health.error())));
        }
        const auto upload = post_form(uploader, kUploadPath, upload_form("20231002", "", sample_report(round)));
        if (upload && upload->body == replies::kStored) {
            ++result.uploads;
        } else {
            result.failures.push_back("upload: " + (upload ? upload->body : httplib::to_string(upload.error())));
        }
        const auto took
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        result.slowest = std::max(result.slowest, took);
        // Rounds are paced from their start: with `every` at 100 ms, a round of 30 ms sleeps 70,
        // and one of 150 ms is followed at once by the next.
        std::this_thread::sleep_until(started + every);
    }
    return result;
}

std::size_t raise_open_file_limit()
{
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) {
        return 0;
    }
    if (files.rlim_cur < files.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    return static_cast<std::size_t>(files.rlim_cur);
}

} // namespace tavrosk::test
