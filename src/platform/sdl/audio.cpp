/*
 * Plays sound sources through SDL_mixer and remembers which source started the sound on each
 * channel, so that stop can find it again. Clips are loaded on first play and kept by path until
 * the destructor frees them. Every public operation checks m_open first, so without a device calls
 * do nothing and playing gives 0.
 */
#include "platform/sdl/audio.h"

#include "platform/io/log.h"
#include "platform/ui/widgets.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>

namespace tavrosk::sdl {

namespace {
constexpr int channel_count = 16;
}

SdlAudio::SdlAudio(Log& log)
    : m_log(log)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        m_log.line(std::string("audio: no audio device (") + SDL_GetError() + "); sounds are off");
        return;
    }
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        m_log.line(std::string("audio: no audio device (") + Mix_GetError() + "); sounds are off");
        // Undoes the start here, because the destructor releases nothing while m_open is false.
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Mix_AllocateChannels(channel_count);
    m_channel_owner.assign(channel_count, nullptr);
    m_open = true;
}

SdlAudio::~SdlAudio()
{
    if (!m_open)
        return;
    Mix_HaltChannel(-1);
    for (auto& [path, chunk] : m_clips)
        if (chunk)
            Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* SdlAudio::clip(const std::string& path)
{
    auto it = m_clips.find(path);
    if (it != m_clips.end())
        return it->second;
    // A clip that fails to load is remembered as missing, so it is reported once.
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    if (!chunk)
        m_log.line("audio: cannot load " + path + ": " + Mix_GetError());
    m_clips[path] = chunk;
    return chunk;
}

void SdlAudio::play(const SoundSource& source, const std::string& path)
{
    if (!m_open || source.clip.empty())
        return;
    Mix_Chunk* chunk = clip(path);
    if (!chunk)
        return;
    // A loop count of -1 repeats until the channel is halted; 0 plays the clip once.
    int channel = Mix_PlayChannel(-1, chunk, source.loop ? -1 : 0);
    if (channel < 0) {
        // Every channel is busy: the oldest sound makes way, as a phone's mixer would.
        Mix_HaltChannel(0);
        channel = Mix_PlayChannel(0, chunk, source.loop ? -1 : 0);
    }
    if (channel < 0 || channel >= channel_count)
        return;
    // A channel keeps its volume from the sound before, so each play sets it. With a maximum of
    // 128, a volume of 0.5 gives 64, and 1.5 gives 192, clamped to 128.
    Mix_Volume(channel, std::clamp(static_cast<int>(source.volume * MIX_MAX_VOLUME), 0, MIX_MAX_VOLUME));
    // The address serves only for comparison in stop. It stays after the sound ends by itself,
    // until the channel is reused or stopped.
    m_channel_owner[static_cast<std::size_t>(channel)] = &source;
}

void SdlAudio::stop(const SoundSource& source)
{
    if (!m_open)
        return;
    // No early exit: one source may hold several channels after repeated plays.
    for (int c = 0; c < channel_count; ++c)
        if (m_channel_owner[static_cast<std::size_t>(c)] == &source) {
            Mix_HaltChannel(c);
            m_channel_owner[static_cast<std::size_t>(c)] = nullptr;
        }
}

void SdlAudio::stop_all()
{
    if (!m_open)
        return;
    Mix_HaltChannel(-1);
    std::fill(m_channel_owner.begin(), m_channel_owner.end(), nullptr);
}

int SdlAudio::playing() const { return m_open ? Mix_Playing(-1) : 0; }

} // namespace tavrosk::sdl
