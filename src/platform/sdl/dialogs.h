#pragma once

#include "platform/io/services.h"

#include <deque>
#include <functional>
#include <memory>

struct SDL_Window;

namespace tavrosk::sdl {

// Confirmation dialogs as native message boxes. A behaviour shows one in the middle of a frame, so
// the box waits in a queue and is shown after the frame; the chosen button's callback (or the
// dismiss callback) then runs between frames, where the driver's `dialog` answers too.
class SdlDialogs final : public DialogService {
public:
    // Shows one dialog and returns the index of the chosen choice, or -1 when it was closed.
    using Presenter = std::function<int(const ConfirmDialog&)>;

    explicit SdlDialogs(SDL_Window* parent);
    // For tests: answers come from the presenter instead of a message box.
    explicit SdlDialogs(Presenter presenter);

    void show(std::shared_ptr<ConfirmDialog> dialog) override;
    std::shared_ptr<ConfirmDialog> open_dialog() const override;
    bool answer(const std::string& label) override;

    // Shows the queued dialogs one after another and runs their callbacks.
    bool present_pending() override;

private:
    static void run(const ConfirmDialog& dialog, int choice);
    Presenter m_presenter;
    std::deque<std::shared_ptr<ConfirmDialog>> m_queue;
};

// The message box with the dialog's choices, right-most first as desktops place a default.
int show_message_box(SDL_Window* parent, const ConfirmDialog& dialog);

} // namespace tavrosk::sdl
