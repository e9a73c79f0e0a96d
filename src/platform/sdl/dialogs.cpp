/*
 * Queues confirmation dialogs and turns an answer into at most one callback. show() appends;
 * present_pending() takes dialogs from the front and asks the presenter, while answer() settles
 * the front one by its label without asking. Both pop the dialog before handing a choice index to
 * run(), where -1 means dismissed.
 */
#include "platform/sdl/dialogs.h"

#include <SDL.h>

#include <vector>

namespace tavrosk::sdl {

int show_message_box(SDL_Window* parent, const ConfirmDialog& dialog)
{
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (std::size_t i = 0; i < dialog.choices.size(); ++i)
        buttons.push_back({ 0, static_cast<int>(i), dialog.choices[i].label.c_str() });
    if (buttons.empty())
        buttons.push_back({ SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, -1, "OK" });
    SDL_MessageBoxData data {};
    data.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = parent;
    data.title = dialog.title.c_str();
    data.message = dialog.message.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) {
        SDL_Log("cannot show the dialog \"%s\": %s", dialog.title.c_str(), SDL_GetError());
        // A box that cannot be shown counts as dismissed, so on_dismiss still runs.
        return -1;
    }
    return chosen;
}

SdlDialogs::SdlDialogs(SDL_Window* parent)
    : m_presenter([parent](const ConfirmDialog& d) { return show_message_box(parent, d); })
{
}

SdlDialogs::SdlDialogs(Presenter presenter)
    : m_presenter(std::move(presenter))
{
}

void SdlDialogs::show(std::shared_ptr<ConfirmDialog> dialog)
{
    if (dialog)
        m_queue.push_back(std::move(dialog));
}

std::shared_ptr<ConfirmDialog> SdlDialogs::open_dialog() const { return m_queue.empty() ? nullptr : m_queue.front(); }

void SdlDialogs::run(const ConfirmDialog& dialog, int choice)
{
    if (choice >= 0 && static_cast<std::size_t>(choice) < dialog.choices.size()) {
        if (auto& f = dialog.choices[static_cast<std::size_t>(choice)].on_press)
            f();
    } else if (dialog.on_dismiss) {
        dialog.on_dismiss();
    }
}

bool SdlDialogs::answer(const std::string& label)
{
    if (m_queue.empty())
        return false;
    auto dialog = m_queue.front();
    int choice = -1;
    // An empty label dismisses. An unknown one leaves the dialog queued; of equal labels the first
    // wins.
    if (!label.empty()) {
        for (std::size_t i = 0; i < dialog->choices.size() && choice < 0; ++i)
            if (dialog->choices[i].label == label)
                choice = static_cast<int>(i);
        if (choice < 0)
            return false;
    }
    m_queue.pop_front();
    run(*dialog, choice);
    return true;
}

bool SdlDialogs::present_pending()
{
    const bool any = !m_queue.empty();
    // A callback may show another dialog; it is taken in the same pass.
    while (!m_queue.empty()) {
        auto dialog = m_queue.front();
        // Popped before its callback runs, so a dialog shown there queues behind those waiting;
        // the local pointer keeps this one alive.
        m_queue.pop_front();
        run(*dialog, m_presenter(*dialog));
    }
    return any;
}

} // namespace tavrosk::sdl
