#pragma once

#include "platform/base/math.h"
#include "platform/io/services.h"
#include "platform/sdl/png_file.h"
#include "platform/sdl/text_cache.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace tavrosk {
class Engine;
class Object;
struct Texture;
} // namespace tavrosk

namespace tavrosk::sdl {

// Draws the current scene with an SDL renderer into a frame texture, so the frame can be read
// back (captures) at any point until the next one is drawn, then shown in the window.
//
// A frame is first recorded as a list of draw calls and compared with the last frame's list:
// only the regions where the two differ are drawn again, and a frame equal to the last one draws
// nothing. The comparison sees every change, however the scene's state was changed.
class SceneRenderer final : public Renderer {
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
    bool drawn() const { return m_drawn; }
    // Whether the last draw() changed the frame, and how many of its pixels it drew again.
    bool changed() const { return m_changed; }
    std::uint64_t redrawn_pixels() const { return m_redrawn_pixels; }
    // Milliseconds (SDL ticks) at which the frame changes with nothing else happening (a
    // blinking caret); 0 when it never does.
    std::uint32_t next_change_ticks() const { return m_next_change_ticks; }

private:
    struct Place;
    // One draw call: a texture (or, when null, a plain rectangle) tinted into dst, rotated by
    // angle degrees clockwise about its centre, inside clip.
    struct Call {
        SDL_Texture* texture = nullptr;
        std::uint64_t serial = 0; // what the texture holds: uploads change in place
        float x = 0, y = 0, w = 0, h = 0; // window pixels, y down
        float angle = 0;
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
        bool clipped = false;
        int clip_x = 0, clip_y = 0, clip_w = 0, clip_h = 0;
        bool operator==(const Call& o) const;
    };
    struct Box {
        int x0, y0, x1, y1; // window pixels, half-open
    };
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

    Place place(const Object& object) const;
    void draw_object(Engine& engine, Object& object);
    void draw_dropdown_list(Engine& engine);
    void fill(const Place& p, Rect r, Color c, float radius, float ring = 0);
    void draw_text(
        const Place& p, const std::string& text, int px, bool bold, Color c, TextAlign align, int wrap, Rect box);
    void field_text(Engine& engine, const Place& p, Object& object, Color tint);
    void set_clip(const Rect* clip);
    SDL_Texture* shape(int w, int h, int radius, int ring);
    SDL_Texture* sprite(const std::string& path);
    const Upload* upload(const std::shared_ptr<Texture>& texture);
    void evict();
    void record(SDL_Texture* texture, const Rect& screen, Color c, float alpha, float angle, std::uint64_t serial = 0);
    Box bounds(const Call& call) const;
    void damage(std::vector<Box>& boxes) const;
    void replay(const std::vector<Box>& boxes);

    SDL_Renderer* m_renderer;
    std::string m_content_dir;
    TextCache m_text;
    SDL_Texture* m_frame_texture = nullptr;
    SDL_Texture* m_white = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_drawn = false;
    bool m_changed = false;
    std::uint64_t m_redrawn_pixels = 0;
    bool m_redraw = false; // draw the whole frame next time
    std::uint32_t m_next_change_ticks = 0;
    unsigned long m_frame = 0;
    std::uint64_t m_uploads_made = 0;
    bool m_clipped = false;
    Rect m_clip {};
    std::vector<Call> m_calls; // this frame's
    std::vector<Call> m_last; // the frame texture's
    const Object* m_hot = nullptr; // the control under the pointer
    bool m_held = false;
    std::map<std::tuple<int, int, int, int>, Shape> m_shapes;
    std::map<std::string, SDL_Texture*> m_sprites;
    std::map<const Texture*, Upload> m_uploads;
};

} // namespace tavrosk::sdl
