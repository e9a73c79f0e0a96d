#pragma once

#include "platform/io/services.h"

#include <map>
#include <string>
#include <vector>

namespace tavrosk {
class Log;
}

struct Mix_Chunk;

namespace tavrosk::sdl {

// Sound sources on SDL2_mixer: every play takes a free mixer channel, so several clips sound at
// once. Without an audio device the service stays silent and says so once in the log.
class SdlAudio final : public AudioService {
public:
    explicit SdlAudio(Log& log);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    void play(const SoundSource& source, const std::string& path) override;
    void stop(const SoundSource& source) override;
    // Scene objects own their sources: a new scene silences the old one's sounds.
    void stop_all() override;

    bool open() const { return m_open; }
    int playing() const;

private:
    Mix_Chunk* clip(const std::string& path);

    Log& m_log;
    bool m_open = false;
    std::map<std::string, Mix_Chunk*> m_clips;
    std::vector<const SoundSource*> m_channel_owner;
};

} // namespace tavrosk::sdl
