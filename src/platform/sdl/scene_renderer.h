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
    bool read_pixels(Image& image, std::string& error);
    bool drawn() const { return m_drawn; }

private:
    struct Place;
    struct Shape {
        SDL_Texture* texture = nullptr;
        unsigned long used = 0;
    };
    struct Upload {
        std::weak_ptr<Texture> source;
        SDL_Texture* texture = nullptr;
        std::uint64_t version = 0;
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
    SDL_Texture* upload(const std::shared_ptr<Texture>& texture);
    void evict();

    SDL_Renderer* m_renderer;
    std::string m_content_dir;
    TextCache m_text;
    SDL_Texture* m_frame_texture = nullptr;
    SDL_Texture* m_white = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_drawn = false;
    unsigned long m_frame = 0;
    bool m_clipped = false;
    Rect m_clip {};
    const Object* m_hot = nullptr; // the control under the pointer
    bool m_held = false;
    std::map<std::tuple<int, int, int, int>, Shape> m_shapes;
    std::map<std::string, SDL_Texture*> m_sprites;
    std::map<const Texture*, Upload> m_uploads;
};

} // namespace tavrosk::sdl
