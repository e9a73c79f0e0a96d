/*
 * Turns recorded draw calls into SDL drawing. draw() hands the engine and this object to the
 * recorder; shapes, sprites, text and uploaded pictures become image numbers here, and replay()
 * paints the calls box by box into the frame texture. present() then copies that texture to the
 * window, and read_pixels() reads it back. An image number is the texture's own pointer, so it is
 * good only while the cache holding that texture keeps it. resize() has to come before the first
 * draw, since it creates the frame texture and gives the recorder its size.
 */
#include "platform/sdl/scene_renderer.h"

#include "platform/engine/engine.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrosk::sdl {

namespace {

// Bounds a cached shape to 2048 by 2048 pixels, which at four bytes each is 16 MiB.
constexpr int max_shape_side = 2048;

// Clamping comes first so the cast cannot wrap: 1.2 gives 255, and 0.5 gives 127.5, which rounds
// to 128.
Uint8 byte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// A texture as the recorder's image number, and back.
ImageId id_of(SDL_Texture* texture) { return static_cast<ImageId>(reinterpret_cast<std::uintptr_t>(texture)); }
// Number 0 comes back as a null pointer, which replay() takes as a plain fill without a texture.
SDL_Texture* texture_of(ImageId id) { return reinterpret_cast<SDL_Texture*>(static_cast<std::uintptr_t>(id)); }

} // namespace

// The renderer is borrowed and must outlive this object, because the destructor still destroys
// textures that belong to it.
SceneRenderer::SceneRenderer(SDL_Renderer* renderer, const std::string& content_dir)
    : m_renderer(renderer)
    , m_content_dir(content_dir)
    , m_text(renderer, content_dir)
{
    m_white = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 1, 1);
    if (m_white) {
        const Uint8 white[4] = { 255, 255, 255, 255 };
        SDL_UpdateTexture(m_white, nullptr, white, 4);
        SDL_SetTextureBlendMode(m_white, SDL_BLENDMODE_BLEND);
    }
}

SceneRenderer::~SceneRenderer()
{
    for (auto& [k, s] : m_shapes)
        SDL_DestroyTexture(s.texture);
    for (auto& [k, t] : m_sprites)
        if (t)
            SDL_DestroyTexture(t);
    for (auto& [k, u] : m_uploads)
        SDL_DestroyTexture(u.texture);
    if (m_white)
        SDL_DestroyTexture(m_white);
    if (m_frame_texture)
        SDL_DestroyTexture(m_frame_texture);
}

void SceneRenderer::resize(int width, int height)
{
    // The width test also covers a renderer without render targets: once a size is set, the same
    // size does not try to create the frame texture again.
    if (width == m_width && height == m_height && (m_frame_texture || m_width > 0))
        return;
    m_width = width;
    m_height = height;
    if (m_frame_texture)
        SDL_DestroyTexture(m_frame_texture);
    // Without render targets the frame goes straight to the window and is read back before
    // it is shown.
    m_frame_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    // The frame covers the whole window: it is copied, not blended over a cleared one.
    if (m_frame_texture)
        SDL_SetTextureBlendMode(m_frame_texture, SDL_BLENDMODE_NONE);
    m_recorder.resize(width, height);
    // Redrawing only parts relies on the old pixels still being there. The frame texture keeps
    // them between frames, while SDL does not promise that for the window's buffer after a
    // present.
    m_recorder.set_partial(m_frame_texture != nullptr);
}

ImageId SceneRenderer::shape(int w, int h, int radius, int ring)
{
    // Sizes are clamped before the key is built, so widths of 3000 and 2048 share one entry. The
    // radius stops at half the shorter side: a 10 by 6 shape gets at most 3.
    w = std::clamp(w, 1, max_shape_side);
    h = std::clamp(h, 1, max_shape_side);
    radius = std::clamp(radius, 0, std::min(w, h) / 2);
    auto key = std::make_tuple(w, h, radius, ring);
    if (auto it = m_shapes.find(key); it != m_shapes.end()) {
        it->second.used = m_frame;
        return id_of(it->second.texture);
    }
    // Coverage of a rounded rectangle (or its outline) from its signed distance, for soft edges.
    std::vector<Uint8> pixels(std::size_t(w) * std::size_t(h) * 4, 255);
    float hw = w / 2.0f, hh = h / 2.0f, r = float(radius);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Distance of the pixel's centre from the middle, less the half size of the inner box
            // whose corners are the centres of the rounding circles. By symmetry one quarter
            // serves all four corners.
            float qx = std::fabs(x + 0.5f - hw) - (hw - r), qy = std::fabs(y + 0.5f - hh) - (hh - r);
            float d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
            // Distance is negative inside, and the edge fades over one pixel. In a 4 by 4 shape of
            // radius 2, the corner pixel has qx = qy = 1.5, so d = 2.12 - 2 = 0.12 and cover =
            // 0.38, stored as 97.
            float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
            // Takes away the same shape shrunk by ring pixels. With ring 1, a straight edge's
            // first pixel (d = -0.5) stays at 1 and the next (d = -1.5) drops to 0.
            if (ring > 0)
                cover -= std::clamp(0.5f - (d + float(ring)), 0.0f, 1.0f);
            // Only alpha is written; the colour stays white so that replay() can tint one cached
            // shape to any colour.
            pixels[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + 3] = byte(cover);
        }
    SDL_Texture* t = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
    // A failure is not cached, so the next request for this shape tries again.
    if (!t)
        return 0;
    SDL_UpdateTexture(t, nullptr, pixels.data(), w * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    m_shapes[key] = { t, m_frame };
    return id_of(t);
}

ImageId SceneRenderer::sprite(const std::string& path, Size& size)
{
    auto it = m_sprites.find(path);
    // A failed load is stored as null, so a missing picture is read and logged once, not at each
    // request. Sprites stay until the destructor.
    if (it == m_sprites.end())
        it = m_sprites.emplace(path, load_sprite(path)).first;
    // On a failed load the caller's size is left as it was.
    if (it->second)
        SDL_QueryTexture(it->second, nullptr, nullptr, &size.w, &size.h);
    return id_of(it->second);
}

SDL_Texture* SceneRenderer::load_sprite(const std::string& path)
{
    SDL_Texture* t = IMG_LoadTexture(m_renderer, path.c_str());
    if (t)
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    else
        SDL_Log("cannot load the picture %s: %s", path.c_str(), IMG_GetError());
    return t;
}

ImageId SceneRenderer::upload(const std::shared_ptr<Texture>& texture, std::uint64_t& serial)
{
    // The pixel data must fit the size exactly, as the update below reads width * 4 bytes for each
    // row: a 2 by 3 picture needs 24 bytes.
    if (!texture || texture->width <= 0 || texture->height <= 0
        || texture->rgba.size() != std::size_t(texture->width) * std::size_t(texture->height) * 4)
        return 0;
    Upload& u = m_uploads[texture.get()];
    // The map is keyed by address, and a new Texture can land where a freed one was. The weak
    // pointer tells them apart, so the old entry's pixels are not shown for the new picture.
    bool same = !u.source.expired() && u.source.lock() == texture && u.texture && u.width == texture->width
        && u.height == texture->height;
    if (!same) {
        if (u.texture)
            SDL_DestroyTexture(u.texture);
        u = {};
        u.source = texture;
        u.width = texture->width;
        u.height = texture->height;
        u.texture
            = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, u.width, u.height);
        if (!u.texture)
            return 0;
        u.version = texture->version + 1; // forces the first upload
    }
    if (u.version != texture->version) {
        SDL_SetTextureBlendMode(u.texture, texture->opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_UpdateTexture(u.texture, nullptr, texture->rgba.data(), u.width * 4);
        u.version = texture->version;
        // The counter is shared by all uploads, so a serial is never given twice. It shows that
        // the pixels changed even though the image number stayed the same.
        u.serial = ++m_uploads_made;
    }
    serial = u.serial;
    return id_of(u.texture);
}

void SceneRenderer::draw(Engine& engine) { m_recorder.draw(engine, *this); }

ImageId SceneRenderer::white() { return id_of(m_white); }

ImageId SceneRenderer::text(const std::string& utf8, int px, bool bold, int wrap, TextAlign align, Size& size)
{
    const TextCache::Text* t = m_text.text(utf8, px, bold, wrap, align);
    if (!t)
        return 0;
    size = { t->width, t->height };
    return id_of(t->texture);
}

int SceneRenderer::text_width(const std::string& utf8, int px, bool bold) { return m_text.width(utf8, px, bold); }

std::uint32_t SceneRenderer::ticks() { return SDL_GetTicks(); }

void SceneRenderer::end_frame(unsigned long frame)
{
    // Shapes requested during the next frame are stamped with this number.
    m_frame = frame;
    m_text.end_frame();
    // The sweep runs on every 120th frame number. A shape stamped 100 survives frame 240 (age 140)
    // and goes at frame 360 (age 260).
    if (m_frame % 120 != 0)
        return;
    for (auto it = m_shapes.begin(); it != m_shapes.end();) {
        if (m_frame - it->second.used > 240) {
            SDL_DestroyTexture(it->second.texture);
            it = m_shapes.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_uploads.begin(); it != m_uploads.end();) {
        if (it->second.source.expired()) {
            SDL_DestroyTexture(it->second.texture);
            it = m_uploads.erase(it);
        } else {
            ++it;
        }
    }
}

// Draws the recorded calls again inside each region, over the background colour.
void SceneRenderer::replay(
    const std::vector<DrawBox>& boxes, const std::vector<DrawCall>& calls, const std::vector<DrawBox>& where)
{
    if (m_frame_texture)
        SDL_SetRenderTarget(m_renderer, m_frame_texture);
    for (const DrawBox& box : boxes) {
        SDL_Rect area { box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0 };
        SDL_RenderSetClipRect(m_renderer, &area);
        // Blending is off, so the background replaces the old pixels outright; the blending flag
        // below starts out matching this state.
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(m_renderer, byte(FrameRecorder::clear_color.r), byte(FrameRecorder::clear_color.g),
            byte(FrameRecorder::clear_color.b), 255);
        SDL_RenderFillRect(m_renderer, &area);
        bool blending = false;
        bool narrowed = false;
        // Calls run in recorded order so that later ones cover earlier ones. Entry i of where must
        // be the bounds of call i.
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const DrawCall& c = calls[i];
            if (!where[i].meets(box))
                continue;
            if (c.clipped || narrowed) {
                SDL_Rect clip = area;
                if (c.clipped) {
                    SDL_Rect own { c.clip_x, c.clip_y, c.clip_w, c.clip_h };
                    // Skipping here leaves both the clip and narrowed as they were, so the next
                    // unclipped call still restores the whole box.
                    if (!SDL_IntersectRect(&own, &area, &clip))
                        continue;
                }
                SDL_RenderSetClipRect(m_renderer, &clip);
                // The clip is set again only when needed: a clipped call marks it narrowed, and
                // the first unclipped call after it puts the box back and clears the mark.
                narrowed = c.clipped;
            }
            SDL_FRect dst { c.x, c.y, c.w, c.h };
            SDL_Texture* texture = texture_of(c.image);
            if (!texture) {
                // An opaque fill is a plain fill: blending it would give the same pixels, slowly.
                if (blending != (c.a != 255)) {
                    blending = c.a != 255;
                    SDL_SetRenderDrawBlendMode(m_renderer, blending ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
                }
                SDL_SetRenderDrawColor(m_renderer, c.r, c.g, c.b, c.a);
                SDL_RenderFillRectF(m_renderer, &dst);
                continue;
            }
            // Tint and alpha stay on the texture, and cached textures are shared between calls, so
            // both are set each time.
            SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(texture, c.a);
            if (c.angle == 0)
                SDL_RenderCopyF(m_renderer, texture, nullptr, &dst);
            else
                SDL_RenderCopyExF(m_renderer, texture, nullptr, &dst, c.angle, nullptr, SDL_FLIP_NONE);
        }
    }
    SDL_RenderSetClipRect(m_renderer, nullptr);
    if (m_frame_texture)
        SDL_SetRenderTarget(m_renderer, nullptr);
}

void SceneRenderer::invalidate() { m_recorder.invalidate(); }

void SceneRenderer::present()
{
    // Without a frame texture the frame is already in the window's buffer and only needs
    // presenting.
    if (m_frame_texture) {
        SDL_SetRenderTarget(m_renderer, nullptr);
        SDL_RenderCopy(m_renderer, m_frame_texture, nullptr, nullptr);
    }
    SDL_RenderPresent(m_renderer);
}

bool SceneRenderer::read_pixels(Image& image, std::string& error)
{
    if (!m_recorder.drawn() || m_width <= 0 || m_height <= 0) {
        error = "no frame has been drawn yet";
        return false;
    }
    // SDL reads from the current target, so the frame texture is bound for the read and released
    // before the result is checked.
    if (m_frame_texture)
        SDL_SetRenderTarget(m_renderer, m_frame_texture);
    image.width = m_width;
    image.height = m_height;
    image.rgba.assign(std::size_t(m_width) * std::size_t(m_height) * 4, 0);
    int rc = SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, image.rgba.data(), m_width * 4);
    if (m_frame_texture)
        SDL_SetRenderTarget(m_renderer, nullptr);
    if (rc != 0) {
        error = std::string("cannot read the frame: ") + SDL_GetError();
        return false;
    }
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255; // the frame is opaque; its alpha channel is blending residue
    return true;
}

} // namespace tavrosk::sdl
