#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrosk::school {

// One parsed HTTP request, independent of the connection it came on, so request handling can be
// tested and fuzzed without sockets.
struct HttpRequest {
    std::string method;
    std::string target; // as sent: path and query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string peer; // the client's address, as the connection tells it; empty when unknown

    // The path part of the target.
    std::string_view path() const;
    // The first header of that name (names compare without case).
    std::optional<std::string_view> header(std::string_view name) const;
};

inline constexpr const char* kTextType = "text/plain; charset=utf-8";

struct HttpReply {
    int status = 200;
    std::string body;
    const char* content_type = kTextType;
    // What the request log line says beside method, path and status.
    const char* outcome = nullptr;
    std::string error;
    // Further header fields (cookies, redirects, caching, the encoding of files sent as they are).
    std::vector<std::pair<std::string, std::string>> headers {};
    // A file sent as the body instead of `body`: the transport reads it from disk a piece at a
    // time as the client takes it, so a large file is never held whole, once per connection.
    std::string file {};
    // What the log line says of the phone credential the request sent; nothing when not told.
    const char* credential = nullptr;
    // What a staff member changed, and who did it, for the log line; empty when nothing.
    std::string staff_action {};
};

// The largest request body taken; a larger one is answered 413 before the rest is read.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

} // namespace tavrosk::school
