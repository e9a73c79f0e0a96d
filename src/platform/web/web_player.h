#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavrosk {
class Engine;
}

namespace tavrosk::web {

class IdbStorage;

// The page around an engine: installs the web backends (canvas drawing, Web Audio, dialogs,
// capture), turns the page's input into the engine's, and runs the engine's frame from the
// browser's animation frames, only while something has work: a still screen asks for none,
// and input, a reply, a picture that arrived or the next routine's due time wakes it.
class WebPlayer {
public:
    WebPlayer(Engine& engine, IdbStorage* storage);
    ~WebPlayer();
    WebPlayer(const WebPlayer&) = delete;
    WebPlayer& operator=(const WebPlayer&) = delete;

    // Asks for the first frame; the page's events drive everything after it.
    void start();
    // What runs when the browser says the network is back (its `online` event).
    void on_network_back(std::function<void()> handler);
    // The current scene and what is shown on it, as JSON (window.tavrosk.describe()).
    std::string describe() const;

    // What the page reports (library.js calls these through the exported tvk_* functions).
    void frame(double now_ms);
    void wake();
    void pointer(int phase, float x, float y);
    void wheel(float dy);
    void key(int key);
    void back();
    void field_text(const char* utf8);
    void field_blur();
    void dialog_answer(int index);
    void storage_synced(int serial, bool failed);
    void online();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace tavrosk::web
