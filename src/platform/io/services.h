#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrosk {

class Engine;
class SoundSource;

// The platform services that differ between the desktop player and the headless driver.

class AudioService {
public:
    virtual ~AudioService() = default;
    // path: the clip's file under the content folder.
    virtual void play(const SoundSource& source, const std::string& path) = 0;
    virtual void stop(const SoundSource& source) = 0;
    // A new scene's objects own their sources: the old one's sounds end with it.
    virtual void stop_all() { }
};

// A native confirmation dialog: title, message, buttons with callbacks and a dismiss callback.
struct ConfirmDialog {
    struct Choice {
        std::string label;
        std::function<void()> on_press;
    };
    std::string title;
    std::string message;
    std::vector<Choice> choices;
    std::function<void()> on_dismiss;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    virtual void show(std::shared_ptr<ConfirmDialog> dialog) = 0;
    // The dialog shown and not yet answered, if the service keeps one open.
    virtual std::shared_ptr<ConfirmDialog> open_dialog() const { return nullptr; }
    // Answers the open dialog with the choice labelled label, or dismisses it when label is
    // empty; false when no dialog is open or no choice has that label.
    virtual bool answer(const std::string& /*label*/) { return false; }
    // After a frame: shows the dialogs it asked for, where the platform shows them itself; true
    // when one covered the window.
    virtual bool present_pending() { return false; }
};

class CaptureService {
public:
    virtual ~CaptureService() = default;
    // Writes the current frame as a PNG file; false (with error) when there is no frame to take.
    virtual bool capture_png(const std::string& path, std::string& error) = 0;
};

// Draws the current scene; the frame loop calls it between the routine steps.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void draw(Engine& engine) = 0;
};

} // namespace tavrosk
