/*
 * Runs HTTP requests on the caller's thread through one curl multi handle. start() sets up an easy
 * handle and puts its Transfer on a list; curl's callbacks gather headers and body there, and
 * finish() moves them into the WebRequest the caller holds. Replies are gathered and delivered
 * only inside poll() and wait(), so one of them must be called until the request is done. The list
 * owns the transfers, and each one has to leave the multi handle before it is destroyed, since its
 * destructor cleans up the easy handle.
 */
#include "platform/io/curl_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tavrosk {
namespace {

constexpr long max_redirects = 5;

std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Rounds up so that a small positive limit stays at least 1 ms instead of turning into the special
// value 0: 0.0004 s gives 1, 1.5 s gives 1500.
long to_milliseconds(double seconds)
{
    // Written as a negation so that NaN ends up here too, along with zero and negative values.
    if (!(seconds > 0))
        return 0; // curl: no limit
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= static_cast<double>(LONG_MAX) ? LONG_MAX : static_cast<long>(ms);
}

bool init_curl_once()
{
    // The static makes curl_global_init run on the first call alone. A failure is remembered as
    // well, and later clients then get no multi handle.
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

} // namespace

// One transfer in flight. The client holds only a weak reference to the request: when the last
// owner drops it, the transfer is abandoned.
struct HttpClient::Transfer {
    CURL* easy = nullptr;
    curl_slist* request_headers = nullptr;
    std::weak_ptr<WebRequest> request;
    std::function<void()> on_done;
    std::size_t max_body = 0;
    // Tells finish() that on_body broke off the transfer, because curl itself reports just a write
    // error.
    bool too_large = false;
    std::string body;
    std::string status_line;
    std::vector<std::pair<std::string, std::string>> headers;
    // curl writes its message here and its callbacks get a pointer to this object, so a Transfer
    // must keep its address while the handle lives. The list holds unique_ptr for that reason.
    char error_buffer[CURL_ERROR_SIZE] = {};

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(request_headers);
    }

    // curl passes decoded bytes, so the limit applies to the unpacked size. With a limit of 10 and
    // 8 bytes held, a block of 2 still fits and a block of 3 is refused whole.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& self = *static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        if (self.body.size() + bytes > self.max_body) {
            self.too_large = true;
            return 0; // makes curl end the transfer with a write error
        }
        self.body.append(data, bytes);
        return bytes;
    }

    // Gets one complete header line a call, line end included. "Name:  a b" is stored as "Name"
    // and "a b"; the blank line that closes the headers has no colon and is passed over.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& self = *static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        const std::string_view line(data, bytes);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new reply begins (after a redirect or a 100 Continue): only the last one counts.
            self.status_line = std::string(trimmed(line));
            self.headers.clear();
            self.body.clear();
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!self.headers.empty()) // folded continuation of the previous header
                self.headers.back().second.append(" ").append(trimmed(line));
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            self.headers.emplace_back(
                std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
        }
        // Any other count would make curl end the transfer, so lines that were passed over are
        // reported as taken too.
        return bytes;
    }
};

struct HttpClient::Impl {
    HttpSettings settings;
    CURLM* multi = nullptr;
    std::vector<std::unique_ptr<Transfer>> transfers;

    // Detaches the handle first, because erase() destroys the Transfer and with it the handle.
    // Later entries move down by one, so a caller that removes while walking by index must go from
    // the end.
    void remove(std::size_t index)
    {
        curl_multi_remove_handle(multi, transfers[index]->easy);
        transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(index));
    }

    std::string too_large_message() const
    {
        return "reply body larger than " + std::to_string(settings.max_body_bytes) + " bytes";
    }
};

HttpClient::HttpClient(HttpSettings settings)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->settings = std::move(settings);
    // If either step fails, multi stays null: start() then returns failed requests and poll() does
    // nothing.
    if (init_curl_once())
        m_impl->multi = curl_multi_init();
}

HttpClient::~HttpClient()
{
    // Whoever still waits on a request must not wait forever.
    for (const auto& transfer : m_impl->transfers) {
        // The request is marked failed but on_done is not called, so an owner learns of the
        // cancellation from the request itself.
        if (const auto request = transfer->request.lock())
            request->fail("request cancelled");
        curl_multi_remove_handle(m_impl->multi, transfer->easy);
    }
    m_impl->transfers.clear();
    if (m_impl->multi)
        curl_multi_cleanup(m_impl->multi);
}

WebRequestPtr HttpClient::post_form(const std::string& url, const FormFields& fields, std::function<void()> on_done)
{
    return start(url, &fields, std::move(on_done));
}

WebRequestPtr HttpClient::get(const std::string& url) { return start(url, nullptr, {}); }

// Returns a request even when setup fails; it is then already failed, on_done is not called and
// nothing joins the list. The caller must keep the pointer, because poll() drops a transfer whose
// request has no owner left.
WebRequestPtr HttpClient::start(const std::string& url, const FormFields* fields, std::function<void()> on_done)
{
    auto request = std::make_shared<WebRequest>();
    auto transfer = std::make_unique<Transfer>();
    transfer->request = request;
    transfer->on_done = std::move(on_done);
    transfer->max_body = m_impl->settings.max_body_bytes;
    transfer->easy = m_impl->multi ? curl_easy_init() : nullptr;
    if (!transfer->easy) {
        request->fail("could not start the request");
        return request;
    }

    const HttpSettings& settings = m_impl->settings;
    CURL* easy = transfer->easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer);
    // Keeps curl from using signals for its timeouts, as they would affect the whole process.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, to_milliseconds(settings.connect_timeout_s));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, to_milliseconds(settings.total_timeout_s));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "tavrosk/" TAVROSK_VERSION);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""); // whatever this libcurl can decode
    // Refuses an announced oversize reply before reading it; on_body catches the unannounced.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_body_bytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());

    if (fields) {
        const std::string body = form_urlencode(*fields);
        // The size has to be set first: COPYPOSTFIELDS copies that many bytes at once. The copy is
        // needed because body ends with this block, before the transfer runs.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        // Without this, a body over 1 KiB waits for a 100 Continue that many servers never send.
        transfer->request_headers = curl_slist_append(nullptr, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->request_headers);
        // A redirect is handed back as the POST's own result: a 302 completes the request with
        // status 302 and does not count as failed.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }

    // Until the push below, the local transfer owns the handle, so returning here frees it.
    if (curl_multi_add_handle(m_impl->multi, easy) != CURLM_OK) {
        request->fail("could not start the request");
        return request;
    }
    m_impl->transfers.push_back(std::move(transfer));
    return request;
}

// Settles the request from curl's result and leaves the removal to poll(). To curl a 404 is a
// successful transfer, so it goes to complete(), which marks the request failed by its status.
bool HttpClient::finish(Transfer& transfer, int curl_code)
{
    const auto request = transfer.request.lock();
    if (!request)
        return false;
    const auto result = static_cast<CURLcode>(curl_code);
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // Tested before the general error, since a body stopped by on_body arrives as a write error
    // whose text would not mention the limit.
    if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED)
        request->fail(m_impl->too_large_message(), status);
    else if (result != CURLE_OK)
        request->fail(
            transfer.error_buffer[0] ? std::string(transfer.error_buffer) : curl_easy_strerror(result), status);
    else
        request->complete(status, std::move(transfer.status_line), std::move(transfer.headers), transfer.body);
    return true;
}

void HttpClient::poll()
{
    if (!m_impl->multi)
        return;
    // Abandoned transfers go first, so that no more work is done for them.
    for (std::size_t i = m_impl->transfers.size(); i-- > 0;) {
        if (m_impl->transfers[i]->request.expired())
            m_impl->remove(i);
    }
    if (m_impl->transfers.empty())
        return;

    int running = 0;
    curl_multi_perform(m_impl->multi, &running);
    std::vector<std::function<void()>> ended;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_impl->multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto found = std::find_if(m_impl->transfers.begin(), m_impl->transfers.end(),
            [&](const auto& transfer) { return transfer->easy == message->easy_handle; });
        if (found == m_impl->transfers.end())
            continue;
        // Read the result before removal: the message belongs to the handle.
        const CURLcode result = message->data.result;
        // The handler is moved out because the removal below destroys the Transfer holding it. If
        // nobody holds the request any more, the handler is dropped without being run.
        if (finish(**found, result) && (*found)->on_done)
            ended.push_back(std::move((*found)->on_done));
        m_impl->remove(static_cast<std::size_t>(found - m_impl->transfers.begin()));
    }
    // Only now: a handler may start requests, which changes the list walked above.
    for (const auto& handler : ended)
        handler();
}

// The first poll() starts new transfers and delivers finished ones, and if that leaves the client
// idle there is no sleep. Otherwise it sleeps until there is activity or at_most has passed, and
// the second poll() delivers what came in.
void HttpClient::wait(std::chrono::milliseconds at_most)
{
    poll();
    if (idle())
        return;
    // A negative time becomes 0, and one above INT_MAX is cut to it so that the cast to int below
    // keeps its value.
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(at_most.count(), 0, INT_MAX);
    int ready = 0;
    curl_multi_poll(m_impl->multi, nullptr, 0, static_cast<int>(ms), &ready);
    poll();
}

// Still counts a transfer whose request was dropped, until the next poll() removes it.
std::size_t HttpClient::pending() const { return m_impl->transfers.size(); }

} // namespace tavrosk

namespace tavrosk {

std::unique_ptr<HttpService> make_http_service(const HttpSettings& settings)
{
    return std::make_unique<HttpClient>(settings);
}

} // namespace tavrosk
