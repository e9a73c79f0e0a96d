/*
 * Implements the engine's sound, dialog, capture, HTTP and storage services through the page's
 * tvk_* calls and Emscripten's fetch. Work that ends later is tracked until its answer comes:
 * on_end() fills in a request and marks its Transfer ended, then poll() frees it and runs the
 * handler, while IdbStorage gives each change a serial that done() crosses off. Dialogs wait in a
 * queue until present_pending() shows one, and answered() makes room for the next.
 */
#include "platform/web/web_services.h"

#include "platform/ui/widgets.h"
#include "platform/web/web_js.h"

#include <emscripten/fetch.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace tavrosk::web {

namespace {

// The source's address is its identity on the page, so stop() reaches what play() started only
// when given the same object; a copy would have another key.
std::string voice_key(const SoundSource& source) { return std::to_string(reinterpret_cast<std::uintptr_t>(&source)); }

} // namespace

void WebAudio::play(const SoundSource& source, const std::string& path)
{
    tvk_audio_play(voice_key(source).c_str(), path.c_str(), source.volume, source.loop ? 1 : 0);
}

void WebAudio::stop(const SoundSource& source) { tvk_audio_stop(voice_key(source).c_str()); }

void WebAudio::stop_all() { tvk_audio_stop_all(); }

void WebDialogs::show(std::shared_ptr<ConfirmDialog> dialog)
{
    if (dialog)
        m_queue.push_back(std::move(dialog));
}

bool WebDialogs::present_pending()
{
    // One dialog is open at a time and the rest keep their order in the queue. The result is true
    // only when this call put one on the page.
    if (m_open || m_queue.empty())
        return false;
    m_open = m_queue.front();
    m_queue.pop_front();
    // These pointers borrow the text of m_open's choices, and the array itself is gone when this
    // method returns, so the page has to read the labels during the call.
    std::vector<const char*> labels;
    for (const auto& choice : m_open->choices)
        labels.push_back(choice.label.c_str());
    tvk_dialog_show(m_open->title.c_str(), m_open->message.c_str(), labels.data(), int(labels.size()));
    return true;
}

void WebDialogs::answered(int index)
{
    // The dialog leaves m_open before its callback runs, so the callback sees no open dialog and
    // may queue another, while the local pointer keeps this one alive. A second answer finds
    // nothing open and returns.
    auto dialog = std::move(m_open);
    m_open.reset();
    if (!dialog)
        return;
    // With two choices, 0 and 1 press a button, while -1 or 2 dismisses. A choice without a
    // handler just closes the dialog; it does not count as a dismissal.
    if (index >= 0 && std::size_t(index) < dialog->choices.size()) {
        if (dialog->choices[std::size_t(index)].on_press)
            dialog->choices[std::size_t(index)].on_press();
    } else if (dialog->on_dismiss) {
        dialog->on_dismiss();
    }
}

bool WebDialogs::answer(const std::string& label)
{
    if (!m_open)
        return false;
    // An empty label dismisses. Otherwise the first choice with exactly this label is pressed, and
    // an unknown label leaves the dialog open and returns false.
    if (label.empty()) {
        answered(-1);
        return true;
    }
    for (std::size_t i = 0; i < m_open->choices.size(); ++i)
        if (m_open->choices[i].label == label) {
            answered(int(i));
            return true;
        }
    return false;
}

bool WebCapture::capture_png(const std::string& path, std::string& error)
{
    // Only the file name goes to the page: "shots/a.png" gives "a.png". Without a slash, npos + 1
    // wraps to 0 and the whole path is kept; a path that ends in a slash leaves nothing and gets
    // the default name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.empty())
        name = "Tavrosk.png";
    if (!tvk_capture(name.c_str())) {
        error = "the page has no frame to take";
        return false;
    }
    return true;
}

// One fetch in flight: the client holds the request weakly, so a request nobody waits on any
// more is closed at the next poll.
struct WebHttp::Transfer {
    std::weak_ptr<WebRequest> request;
    std::function<void()> on_done;
    emscripten_fetch_t* fetch = nullptr;
    std::string body; // kept alive while the fetch sends it
    std::vector<std::string> header_text;
    // Points into header_text, which must not change once this is filled.
    std::vector<const char*> headers;
    std::size_t max_body = 0;
    // Set by on_end() and read by poll(), which alone removes transfers from the list.
    bool ended = false;
};

namespace {

WebRequest::Headers parse_headers(emscripten_fetch_t* fetch)
{
    WebRequest::Headers out;
    std::size_t size = emscripten_fetch_get_response_headers_length(fetch);
    // One byte more than the reported length leaves room for the terminating null.
    std::string text(size + 1, '\0');
    emscripten_fetch_get_response_headers(fetch, text.data(), text.size());
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        // A value of nothing but blanks gives npos here, which erases it to an empty text.
        value.erase(0, value.find_first_not_of(" \t"));
        out.emplace_back(line.substr(0, colon), value);
    }
    return out;
}

// Serves success and error alike, because an HTTP error status is still a reply: a 404 completes
// the request with its body. Only status 0, where no reply came, or a body over the limit fails
// it. The fetch is left open for poll() to close.
void on_end(emscripten_fetch_t* fetch)
{
    auto* transfer = static_cast<WebHttp::Transfer*>(fetch->userData);
    transfer->ended = true;
    auto request = transfer->request.lock();
    if (request && !request->done()) {
        long status = fetch->status;
        if (status == 0) {
            request->fail("could not connect to the service");
        } else if (std::size_t(fetch->numBytes) > transfer->max_body) {
            request->fail("reply body larger than " + std::to_string(transfer->max_body) + " bytes", status);
        } else {
            std::string status_line = "HTTP/1.1 " + std::to_string(status);
            if (fetch->statusText[0])
                status_line += std::string(" ") + fetch->statusText;
            // The data has no terminating null to rely on, so its length is passed along; an empty
            // body may come with a null pointer.
            request->complete(status, status_line, parse_headers(fetch),
                std::string(fetch->data ? fetch->data : "", std::size_t(fetch->numBytes)));
        }
    }
    tvk_wake(); // whoever waits on the reply goes on in the next frame
}

} // namespace

WebHttp::WebHttp(HttpSettings settings)
    : m_settings(std::move(settings))
{
}

WebHttp::~WebHttp()
{
    for (auto& t : m_in_flight) {
        // Failing the request first means that an end callback raised by the close finds it done
        // and leaves it alone. The on_done handlers are not run here.
        if (auto request = t->request.lock(); request && !request->done())
            request->fail("request cancelled");
        if (t->fetch)
            emscripten_fetch_close(t->fetch);
    }
}

WebRequestPtr WebHttp::post_form(const std::string& url, const FormFields& fields, std::function<void()> on_done)
{
    return start(url, &fields, std::move(on_done));
}

WebRequestPtr WebHttp::get(const std::string& url) { return start(url, nullptr, {}); }

void WebHttp::keep_for_later(
    const std::string& key, const std::string& url, const FormFields& fields, const std::string& clears)
{
    tvk_http_keep(key.c_str(), url.c_str(), form_urlencode(fields).c_str(), clears.c_str());
}

void WebHttp::drop_kept(const std::string& key) { tvk_http_drop(key.c_str()); }

WebRequestPtr WebHttp::start(const std::string& url, const FormFields* fields, std::function<void()> on_done)
{
    auto request = std::make_shared<WebRequest>();
    auto transfer = std::make_unique<Transfer>();
    transfer->request = request;
    transfer->on_done = std::move(on_done);
    transfer->max_body = m_settings.max_body_bytes;
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.onsuccess = on_end;
    attr.onerror = on_end;
    // A plain pointer is enough because the Transfer stays at its heap address when its unique_ptr
    // moves into the list.
    attr.userData = transfer.get();
    // A limit of zero or less leaves the fetch's default in place; 2.5 s becomes 2500 ms.
    if (m_settings.total_timeout_s > 0)
        attr.timeoutMSecs = static_cast<unsigned long>(m_settings.total_timeout_s * 1000);
    if (fields) {
        std::strcpy(attr.requestMethod, "POST");
        transfer->body = form_urlencode(*fields);
        transfer->header_text = { "Content-Type", "application/x-www-form-urlencoded" };
        for (const auto& h : transfer->header_text)
            transfer->headers.push_back(h.c_str());
        // The fetch reads names and values in turn until this null.
        transfer->headers.push_back(nullptr);
        attr.requestHeaders = transfer->headers.data();
        attr.requestData = transfer->body.data();
        attr.requestDataSize = transfer->body.size();
    } else {
        std::strcpy(attr.requestMethod, "GET");
    }
    transfer->fetch = emscripten_fetch(&attr, url.c_str());
    // The caller gets a request that has already failed. Its Transfer never enters the list, so
    // on_done is not called.
    if (!transfer->fetch) {
        request->fail("could not start the request");
        return request;
    }
    m_in_flight.push_back(std::move(transfer));
    return request;
}

void WebHttp::poll()
{
    std::vector<std::function<void()>> ended;
    for (std::size_t i = 0; i < m_in_flight.size();) {
        Transfer& t = *m_in_flight[i];
        // The list holds requests weakly, so a caller that drops its pointer cancels the fetch,
        // and its handler is never run.
        bool held = !t.request.expired();
        if (!t.ended && held) {
            ++i;
            continue;
        }
        if (t.ended && held && t.on_done)
            ended.push_back(std::move(t.on_done));
        // An abandoned fetch is closed, which stops it; an ended one has been reported.
        emscripten_fetch_close(t.fetch);
        // Erased only after the close, since the fetch points to this Transfer through userData.
        // The index stays put because the next transfer moves into its place.
        m_in_flight.erase(m_in_flight.begin() + std::ptrdiff_t(i));
    }
    // Only now: a handler may start requests, which changes the list walked above.
    for (const auto& handler : ended)
        handler();
}

void WebHttp::wait(std::chrono::milliseconds) { poll(); }

bool IdbStorage::remove(const std::string& path)
{
    if (!PosixStorage::remove(path))
        return false;
    // begin() runs before the page is called, so the serial is already pending even if the answer
    // comes at once. A removal that fails locally is never sent to the page.
    tvk_storage_remove(begin(), path.c_str());
    return true;
}

bool IdbStorage::write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error)
{
    if (!PosixStorage::write(path, bytes, error))
        return false;
    tvk_storage_put(begin(), path.c_str(), bytes.data(), int(bytes.size()));
    return true;
}

bool IdbStorage::claim(const std::string& path, std::string& error)
{
    if (tvk_storage_claim(path.c_str()))
        return true;
    error = "o perfil está aberto em outra aba";
    return false;
}

int IdbStorage::begin()
{
    // A failure belongs to the batch of changes it was part of; a new batch starts clean.
    if (m_pending.empty())
        m_error.clear();
    m_pending.insert(++m_serial);
    return m_serial;
}

void IdbStorage::done(int serial, const std::string& error)
{
    // An unknown or repeated serial is ignored. If changes 4 and 5 are pending and both fail, the
    // error of whichever ends first is kept.
    if (!m_pending.erase(serial))
        return;
    if (!error.empty() && m_error.empty())
        m_error = "the browser's storage refused the file: " + error;
}

PackedContent::PackedContent(std::string folder)
    : m_folder(folder)
{
    if (auto list = m_folder.read("files.txt")) {
        std::istringstream lines(*list);
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty())
                m_files.insert(line);
    }
}

// The list also names files that the page fetches itself, so a true result does not promise that
// read() will find the file. Without files.txt only the folder is asked.
bool PackedContent::has(const std::string& relative) const { return m_files.count(relative) || m_folder.has(relative); }

} // namespace tavrosk::web

namespace tavrosk {

std::unique_ptr<HttpService> make_http_service(const HttpSettings& settings)
{
    return std::make_unique<web::WebHttp>(settings);
}

} // namespace tavrosk
