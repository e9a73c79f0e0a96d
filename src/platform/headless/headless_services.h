#pragma once

#include "platform/io/services.h"

#include <string>
#include <vector>

namespace tavrosk {

// Sound that is recorded instead of played: headless runs have no audio device.
class RecordingAudio final : public AudioService {
public:
    void play(const SoundSource& source, const std::string& path) override;
    void stop(const SoundSource& source) override;
    const std::vector<std::string>& played() const { return m_played; }

private:
    std::vector<std::string> m_played;
};

// Keeps the dialog open until the driver answers it.
class ScriptedDialogs final : public DialogService {
public:
    void show(std::shared_ptr<ConfirmDialog> dialog) override { m_open = std::move(dialog); }
    std::shared_ptr<ConfirmDialog> open_dialog() const override { return m_open; }
    bool answer(const std::string& label) override;

private:
    std::shared_ptr<ConfirmDialog> m_open;
};

} // namespace tavrosk
