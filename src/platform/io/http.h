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

// One request's outcome, shared between the client and the routine awaiting it. The client fills
// it in when the transfer ends; until then done() is false.
class WebRequest {
public:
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
    friend class HttpClient;

    bool m_done = false;
    bool m_failed = false;
    long m_status = 0;
    std::string m_text;
    std::string m_error;
    std::string m_status_line;
    std::vector<std::pair<std::string, std::string>> m_headers; // names lower-cased
};

using WebRequestPtr = std::shared_ptr<WebRequest>;

// HTTP client on a single thread: requests progress only inside poll() and wait(), which the
// engine calls once per frame. A request whose WebRequestPtr nobody holds any more is aborted at
// the next poll(). GET follows up to 5 redirects (http and https only); a form post follows none,
// so its fields (tokens among them) never go to an address other than the one given.
class HttpClient {
public:
    explicit HttpClient(HttpSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // on_done, if given, runs once when the request ends, inside poll() after every finished
    // request is complete (it may start others): for an owner whose requests outlive the scene
    // that started them, and with it any routine that could wait on them. It does not run for a
    // request that could not start (done() at once), nor when the client is destroyed first.
    WebRequestPtr post_form(const std::string& url, const FormFields& fields, std::function<void()> on_done = {});
    WebRequestPtr get(const std::string& url);

    // Non-blocking progress; completes finished requests.
    void poll();
    // Blocks up to at_most for network activity, then polls. Returns at once when idle.
    void wait(std::chrono::milliseconds at_most);

    bool idle() const { return pending() == 0; }
    std::size_t pending() const;

private:
    struct Impl;
    struct Transfer;

    // fields null: GET
    WebRequestPtr start(const std::string& url, const FormFields* fields, std::function<void()> on_done);
    bool finish(Transfer& transfer, int curl_code); // false: nobody held the request any more

    std::unique_ptr<Impl> m_impl;
};

} // namespace tavrosk
