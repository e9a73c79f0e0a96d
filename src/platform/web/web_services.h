#pragma once

#include "platform/io/content_source.h"
#include "platform/io/http.h"
#include "platform/io/services.h"
#include "platform/io/storage.h"

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavrosk::web {

// Web Audio: each clip is fetched and decoded once, then every play is a voice of its own, so
// several clips sound at once. It starts on the first touch or key, as browsers require.
class WebAudio final : public AudioService {
public:
    void play(const SoundSource& source, const std::string& path) override;
    void stop(const SoundSource& source) override;
    void stop_all() override;
};

// The confirmation dialog as a box on the page. Shown after the frame that asked for it; the
// answer runs its callback between frames, as on the desktop.
class WebDialogs final : public DialogService {
public:
    void show(std::shared_ptr<ConfirmDialog> dialog) override;
    std::shared_ptr<ConfirmDialog> open_dialog() const override { return m_open; }
    bool answer(const std::string& label) override;
    // Puts the next queued dialog on the page when none is open.
    bool present_pending() override;
    // The page's answer: a choice's index, or -1 for a dismiss.
    void answered(int index);

private:
    std::deque<std::shared_ptr<ConfirmDialog>> m_queue;
    std::shared_ptr<ConfirmDialog> m_open;
};

// The photo step's capture: the canvas as a PNG that the phone offers to share or save.
class WebCapture final : public CaptureService {
public:
    bool capture_png(const std::string& path, std::string& error) override;
};

// HTTP through the page's fetch, to the page's own origin by default (no CORS involved). The
// browser follows a GET's redirects itself and never a form post's; the reply comes between
// frames, so wait() only polls.
class WebHttp final : public HttpService {
public:
    explicit WebHttp(HttpSettings settings);
    ~WebHttp() override;
    WebRequestPtr post_form(
        const std::string& url, const FormFields& fields, std::function<void()> on_done = {}) override;
    WebRequestPtr get(const std::string& url) override;
    void keep_for_later(
        const std::string& key, const std::string& url, const FormFields& fields, const std::string& clears) override;
    void drop_kept(const std::string& key) override;
    void poll() override;
    void wait(std::chrono::milliseconds at_most) override;
    std::size_t pending() const override { return m_in_flight.size(); }

    struct Transfer;

private:
    WebRequestPtr start(const std::string& url, const FormFields* fields, std::function<void()> on_done);

    HttpSettings m_settings;
    std::vector<std::unique_ptr<Transfer>> m_in_flight;
};

// The data folder in the browser's IndexedDB, a record a file (page/store.js): files work as on
// the desktop, and each write or removal counts as done once its record is stored, or failed
// when the browser refuses it or does not answer in time. A profile is claimed by one tab at a
// time.
class IdbStorage final : public PosixStorage {
public:
    bool remove(const std::string& path) override;
    bool write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) override;
    bool claim(const std::string& path, std::string& error) override;
    bool settled() const override { return m_pending.empty(); }
    std::string sync_error() const override { return m_error; }
    // The page's word that change serial has ended; error is empty when it was stored.
    void done(int serial, const std::string& error);

private:
    int begin();

    int m_serial = 0;
    std::set<int> m_pending; // changes asked for that have not ended
    std::string m_error; // the first failure since the changes last all ended
};

// The build's content: scenes, prefabs, lessons and the build list packed into the page's
// file system; pictures and sounds fetched by the page as drawn or played, and known here by
// the list of every content file that the build packs beside them.
class PackedContent final : public ContentSource {
public:
    explicit PackedContent(std::string folder);
    std::optional<std::string> read(const std::string& relative) const override { return m_folder.read(relative); }
    bool has(const std::string& relative) const override;

private:
    FolderContent m_folder;
    std::set<std::string> m_files;
};

} // namespace tavrosk::web
