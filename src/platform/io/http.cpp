/*
 * Encodes form fields as a request body and keeps the outcome of one request. A backend settles
 * the request through complete() or fail(), and both set m_done after the results are stored.
 * complete() lowers the header names, and header() depends on that for lookups that ignore case.
 */
#include "platform/io/http.h"

#include "platform/base/text.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tavrosk {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// Escapes each byte outside the unreserved set, so a space becomes %20 and not a plus sign, and a
// two-byte UTF-8 character becomes two escapes.
void append_encoded(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        // Unsigned, because a negative char would give a negative index into hex.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
}

} // namespace

std::string form_urlencode(const FormFields& fields)
{
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body.push_back('&');
        append_encoded(body, name);
        body.push_back('=');
        append_encoded(body, value);
    }
    return body;
}

// The name "status", in any case, gives the status line instead of a header. A header that came
// twice, with "a" and "b", gives "a, b"; one that is absent gives nullopt.
std::optional<std::string> WebRequest::header(std::string_view name) const
{
    const std::string key = lowered(name);
    if (key == "status") {
        if (m_status_line.empty())
            return std::nullopt;
        return m_status_line;
    }
    std::optional<std::string> found;
    for (const auto& [header_name, value] : m_headers) {
        if (header_name != key)
            continue;
        if (found)
            found->append(", ").append(value);
        else
            found = value;
    }
    return found;
}

void WebRequest::complete(long status, std::string status_line, Headers headers, const std::string& body)
{
    m_status = status;
    m_status_line = std::move(status_line);
    m_headers = std::move(headers);
    for (auto& header : m_headers)
        header.first = lowered(header.first);
    m_text = sanitize_utf8(body);
    // An error status still keeps its headers and text, so the caller can read what the server
    // said. A 404 without a status line gets the error "HTTP status 404".
    if (status >= 400) {
        m_failed = true;
        m_error = m_status_line.empty() ? "HTTP status " + std::to_string(status) : m_status_line;
    }
    m_done = true;
}

// Leaves headers and text untouched. The status may be a good one, such as 200 for a reply whose
// body was over the size limit, so callers must go by the failed flag.
void WebRequest::fail(std::string error, long status)
{
    m_status = status;
    m_failed = true;
    m_error = std::move(error);
    m_done = true;
}

} // namespace tavrosk
