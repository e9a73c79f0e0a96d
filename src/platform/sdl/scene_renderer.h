#pragma once

#include "platform/base/math.h"
#include "platform/io/services.h"
#include "platform/render/frame_recorder.h"
#include "platform/sdl/png_file.h"
#include "platform/sdl/text_cache.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

struct SDL_Renderer;
struct SDL_Texture;

namespace tavrosk {
class Engine;
class Object;
struct Texture;
} // namespace tavrosk

namespace tavrosk::sdl {

// Draws the current scene with an SDL renderer into a frame texture, so the frame can be read
// back (captures) at any point until the next one is drawn, then shown in the window. What is
// drawn again, and where, is the frame recorder's to say.
class SceneRenderer final : public Renderer, private DrawBackend {
public:
    SceneRenderer(SDL_Renderer* renderer, const std::string& content_dir);
    ~SceneRenderer() override;
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    bool fonts_found() const { return m_text.ok(); }
    // The output size in pixels; the frame texture follows it.
    void resize(int width, int height);
    void draw(Engine& engine) override;
    // Shows the last frame drawn.
    void present();
    // The next draw() draws the whole frame (the window's buffer was lost).
    void invalidate();
    bool read_pixels(Image& image, std::string& error);
    bool drawn() const { return m_recorder.drawn(); }
    // Whether the last draw() changed the frame, and how many of its pixels it drew again.
    bool changed() const { return m_recorder.changed(); }
    std::uint64_t redrawn_pixels() const { return m_recorder.redrawn_pixels(); }
    // Milliseconds (SDL ticks) at which the frame changes with nothing else happening (a
    // blinking caret); 0 when it never does.
    std::uint32_t next_change_ticks() const { return m_recorder.next_change_ticks(); }

private:
    struct Shape {
        SDL_Texture* texture = nullptr;
        unsigned long used = 0;
    };
    struct Upload {
        std::weak_ptr<Texture> source;
        SDL_Texture* texture = nullptr;
        std::uint64_t version = 0;
        std::uint64_t serial = 0;
        int width = 0;
        int height = 0;
    };

    ImageId shape(int w, int h, int radius, int ring) override;
    ImageId white() override;
    ImageId sprite(const std::string& path, Size& size) override;
    ImageId text(const std::string& utf8, int px, bool bold, int wrap, TextAlign align, Size& size) override;
    int text_width(const std::string& utf8, int px, bool bold) override;
    ImageId upload(const std::shared_ptr<Texture>& texture, std::uint64_t& serial) override;
    std::uint32_t ticks() override;
    void replay(const std::vector<DrawBox>& boxes, const std::vector<DrawCall>& calls,
        const std::vector<DrawBox>& where) override;
    void end_frame(unsigned long frame) override;
    SDL_Texture* load_sprite(const std::string& path);

    SDL_Renderer* m_renderer;
    std::string m_content_dir;
    TextCache m_text;
    FrameRecorder m_recorder;
    SDL_Texture* m_frame_texture = nullptr;
    SDL_Texture* m_white = nullptr;
    int m_width = 0;
    int m_height = 0;
    unsigned long m_frame = 0;
    std::uint64_t m_uploads_made = 0;
    std::map<std::tuple<int, int, int, int>, Shape> m_shapes;
    std::map<std::string, SDL_Texture*> m_sprites;
    std::map<const Texture*, Upload> m_uploads;
};

} // namespace tavrosk::sdl
