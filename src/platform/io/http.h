#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrosk {

struct HttpSettings {
    // 0 or less: no limit of our own (curl's defaults).
    double connect_timeout_s = 10;
    double total_timeout_s = 30;
    std::string ca_file; // empty: the system's trust store
    std::size_t max_body_bytes = 8 * 1024 * 1024;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded body, fields in the given order. Everything but the unreserved
// characters is percent-encoded, a space as %20, which every form decoder reads the same way
// (a '+' would be read as a space by PHP but kept by plain URL decoders).
std::string form_urlencode(const FormFields& fields);

// One request's outcome, shared between the HTTP service and the routine or driver awaiting it:
// the completion handle, whatever carries the request. The service completes it once when the
// transfer ends; until then done() is false.
class WebRequest {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // A reply came: status >= 400 makes it a failure named by the status line. body is decoded
    // as UTF-8 here; header names are matched case-insensitively.
    void complete(long status, std::string status_line, Headers headers, const std::string& body);
    // No reply (could not connect, timed out, too large, cancelled): error names the cause.
    void fail(std::string error, long status = 0);

    bool done() const { return m_done; }
    // Could not connect, timed out, reply too large, or HTTP status >= 400.
    bool failed() const { return m_failed; }
    // The reply body decoded as UTF-8; kept for status >= 400 too, empty after a transport error.
    const std::string& text() const { return m_text; }
    // The transport's message, or the status line for status >= 400; empty on success.
    const std::string& error() const { return m_error; }
    long status() const { return m_status; } // 0 when no reply
    // Response headers by case-insensitive name (repeated headers joined with ", "). "STATUS"
    // gives the status line, e.g. "HTTP/1.1 200 OK". After redirects: the final reply's.
    std::optional<std::string> header(std::string_view name) const;

private:
    bool m_done = false;
    bool m_failed = false;
    long m_status = 0;
    std::string m_text;
    std::string m_error;
    std::string m_status_line;
    Headers m_headers; // names lower-cased
};

using WebRequestPtr = std::shared_ptr<WebRequest>;

// The platform's HTTP: libcurl on the desktop, the browser's fetch on the web. Requests progress
// only inside poll() and wait(), which the engine and the driver call; a request whose
// WebRequestPtr nobody holds any more is abandoned at the next poll(). GET follows redirects; a
// form post follows none, so its fields (tokens among them) never go to another address.
class HttpService {
public:
    virtual ~HttpService() = default;
    // on_done, if given, runs once when the request ends, inside poll() after every finished
    // request is complete (it may start others): for an owner whose requests outlive the scene
    // that started them, and with it any routine that could wait on them. It does not run for a
    // request that could not start (done() at once), nor when the service is destroyed first.
    virtual WebRequestPtr post_form(
        const std::string& url, const FormFields& fields, std::function<void()> on_done = {})
        = 0;
    virtual WebRequestPtr get(const std::string& url) = 0;
    // A form post the platform may deliver by itself once the app is gone (a browser's service
    // worker, when the network comes back with no page open), in place of any kept under key;
    // when it does, it also removes the data-folder file clears. Only where the platform can
    // do so: the default keeps nothing.
    virtual void keep_for_later(
        const std::string& key, const std::string& url, const FormFields& fields, const std::string& clears)
    {
        (void)key;
        (void)url;
        (void)fields;
        (void)clears;
    }
    // The post kept under key is no longer needed (it arrived, or what it was for is gone).
    virtual void drop_kept(const std::string& key) { (void)key; }
    // Non-blocking progress; completes finished requests.
    virtual void poll() = 0;
    // Blocks up to at_most for network activity, then polls; returns at once when idle. Where
    // nothing may block (a browser), it only polls.
    virtual void wait(std::chrono::milliseconds at_most) = 0;
    virtual std::size_t pending() const = 0;
    bool idle() const { return pending() == 0; }
};

// The build's own HTTP service (each platform's backend defines it).
std::unique_ptr<HttpService> make_http_service(const HttpSettings& settings);

} // namespace tavrosk
