#pragma once

// Plain bytes to a loopback port and back, without an HTTP library, so the tests and the fuzz
// targets that use it hold for any transport the service is built on. Signals (libFuzzer's timer,
// say) may interrupt any call; none of them counts as a failure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrosk::test {

struct LoopbackExchange {
    // End the sending side after the bytes, so a request they leave unfinished ends there.
    bool half_close = false;
    std::chrono::milliseconds timeout { 5000 };
};

// Connects, sends `bytes`, and reads until the peer closes. nullopt when the port cannot be
// reached or the peer neither answered whole nor closed within the timeout.
inline std::optional<std::string> loopback_exchange(int port, std::string_view bytes, LoopbackExchange how = {})
{
    const auto deadline = std::chrono::steady_clock::now() + how.timeout;
    const auto wait_for = [&](int fd, short events) {
        pollfd waiting { fd, events, 0 };
        while (true) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready > 0) {
                return true;
            }
            if (ready == 0 || errno != EINTR) {
                return false;
            }
        }
    };
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer { fd };
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // Interrupted, the connection goes on being made: wait for it and read its outcome.
        int error = errno;
        socklen_t size = sizeof(error);
        if (error != EINTR || !wait_for(fd, POLLOUT) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0
            || error != 0) {
            return std::nullopt;
        }
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the peer may close early, having answered already
        }
        sent += static_cast<std::size_t>(n);
    }
    if (how.half_close) {
        shutdown(fd, SHUT_WR);
    }
    std::string reply;
    while (true) {
        if (!wait_for(fd, POLLIN)) {
            return std::nullopt;
        }
        char buffer[8192];
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return reply.empty() ? std::nullopt : std::optional(reply);
        }
        if (n == 0) {
            return reply;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace tavrosk::test
