/*
 * Notes the sounds a headless run asks for and answers the dialog that show() left open, by its
 * button label or, with an empty label, by dismissing it.
 */
#include "platform/headless/headless_services.h"

namespace tavrosk {

void RecordingAudio::play(const SoundSource&, const std::string& path) { m_played.push_back(path); }

void RecordingAudio::stop(const SoundSource&) { }

bool ScriptedDialogs::answer(const std::string& label)
{
    if (!m_open)
        return false;
    // This copy keeps the dialog alive through the handler. m_open is cleared before the handler
    // runs, so a dialog the handler shows stays open.
    auto dialog = m_open;
    if (label.empty()) {
        m_open.reset();
        if (dialog->on_dismiss)
            dialog->on_dismiss();
        return true;
    }
    for (const auto& choice : dialog->choices) {
        if (choice.label != label)
            continue;
        m_open.reset();
        if (choice.on_press)
            choice.on_press();
        return true;
    }
    return false;
}

} // namespace tavrosk
