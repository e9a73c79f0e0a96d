#include "platform/sdl/scene_renderer.h"

#include "platform/animation/animator.h"
#include "platform/engine/engine.h"
#include "platform/ui/layout.h"
#include "platform/scene/scene.h"
#include "platform/base/text.h"
#include "platform/ui/ui_events.h"
#include "platform/ui/widgets.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrosk::sdl {

namespace {

constexpr Color clear_color { 0.93f, 0.95f, 0.97f, 1 };
constexpr Color accent { 0.23f, 0.51f, 0.96f, 1 };
constexpr Color ink { 0.12f, 0.16f, 0.22f, 1 };
constexpr Color placeholder_ink { 0.58f, 0.61f, 0.66f, 1 };
constexpr int max_shape_side = 2048;

Uint8 byte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

Color times(Color c, float k) { return { c.r * k, c.g * k, c.b * k, c.a }; }

// A whole pixel coordinate, kept in a range that no conversion overflows.
int pixel(float v) { return static_cast<int>(std::clamp(v, -1e7f, 1e7f)); }

bool is_control(const Object& o) { return o.get<Button>() || o.get<TextInput>() || o.get<Dropdown>(); }

const Object* control_of(const Object* o)
{
    for (; o; o = o->parent())
        if (is_control(*o))
            return o;
    return nullptr;
}

bool interactable(const Object& o) { return control_usable(o).value_or(true); }

// Controls drawn as plain boxes get rounded corners unless their scene gives a radius; large
// panels that happen to be buttons (a full-screen "tap to continue") stay square.
float default_radius(const Object& o, const Picture& pic, float w, float h, float unit)
{
    if (pic.corner_radius > 0)
        return pic.corner_radius * unit;
    if (!pic.sprite.empty() || !is_control(o) || std::min(w, h) > 400 * unit)
        return 0;
    return std::min(22 * unit, std::min(w, h) / 2);
}

} // namespace

// Where an object is drawn: its layout rectangle, then the animator poses of it and its
// ancestors (innermost first, so an outer pulse scales an inner shake).
struct SceneRenderer::Place {
    Rect base;
    float cx = 0;
    float cy = 0;
    float scale = 1;
    float angle = 0; // degrees, counter-clockwise
    float alpha = 1;
    float unit = 1; // screen pixels per layout unit
    bool clipped = false;
    Rect clip;
    bool disabled = false; // inside a control that cannot be used now

    Rect map(Rect r) const
    {
        float dx = (r.x + r.w / 2 - (base.x + base.w / 2)) * scale;
        float dy = (r.y + r.h / 2 - (base.y + base.h / 2)) * scale;
        float rad = angle * 3.14159265f / 180;
        float c = std::cos(rad), s = std::sin(rad);
        float x = cx + dx * c - dy * s, y = cy + dx * s + dy * c;
        float w = r.w * scale, h = r.h * scale;
        return { x - w / 2, y - h / 2, w, h };
    }
};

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
    if (width == m_width && height == m_height && (m_frame_texture || m_width > 0))
        return;
    m_width = width;
    m_height = height;
    if (m_frame_texture)
        SDL_DestroyTexture(m_frame_texture);
    // Without render targets the frame goes straight to the window and is read back before
    // it is shown.
    m_frame_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    m_drawn = false;
}

// The clip of the calls recorded from here on.
void SceneRenderer::set_clip(const Rect* clip)
{
    m_clipped = clip != nullptr;
    if (clip)
        m_clip = *clip;
}

bool SceneRenderer::Call::operator==(const Call& o) const
{
    return texture == o.texture && serial == o.serial && x == o.x && y == o.y && w == o.w && h == o.h
        && angle == o.angle && r == o.r && g == o.g && b == o.b && a == o.a && clipped == o.clipped
        && (!clipped || (clip_x == o.clip_x && clip_y == o.clip_y && clip_w == o.clip_w && clip_h == o.clip_h));
}

// Records one call; screen is in the engine's pixels (y up), angle counter-clockwise.
void SceneRenderer::record(
    SDL_Texture* texture, const Rect& screen, Color c, float alpha, float angle, std::uint64_t serial)
{
    // A rectangle that is not a number (a degenerate layout) can neither be drawn nor compared.
    if (!std::isfinite(screen.x) || !std::isfinite(screen.y) || !std::isfinite(screen.w) || !std::isfinite(screen.h)
        || !std::isfinite(angle) || (m_clipped && !(std::isfinite(m_clip.x + m_clip.y + m_clip.w + m_clip.h))))
        return;
    Call call;
    call.texture = texture;
    call.serial = serial;
    call.x = screen.x;
    call.y = float(m_height) - (screen.y + screen.h);
    call.w = screen.w;
    call.h = screen.h;
    call.angle = -angle;
    call.r = byte(c.r);
    call.g = byte(c.g);
    call.b = byte(c.b);
    call.a = byte(alpha);
    call.clipped = m_clipped;
    if (m_clipped) {
        call.clip_x = pixel(std::floor(m_clip.x));
        call.clip_y = pixel(std::floor(float(m_height) - (m_clip.y + m_clip.h)));
        call.clip_w = pixel(std::ceil(m_clip.w));
        call.clip_h = pixel(std::ceil(m_clip.h));
        if (call.clip_w <= 0 || call.clip_h <= 0)
            return; // nothing of the object is inside its viewport
    }
    m_calls.push_back(call);
}

SceneRenderer::Place SceneRenderer::place(const Object& object) const
{
    Place p;
    p.base = layout::screen_rect(object);
    p.cx = p.base.x + p.base.w / 2;
    p.cy = p.base.y + p.base.h / 2;
    p.unit = object.lossy_scale().y;
    for (const Object* a = &object; a; a = a->parent()) {
        p.angle += a->local_rotation().z;
        if (a != &object && is_control(*a) && !interactable(*a))
            p.disabled = true;
        auto* anim = a->get<Animator>();
        if (!anim || !anim->current())
            continue;
        AnimPose pose = anim->pose();
        Rect ar = layout::screen_rect(*a);
        float acx = ar.x + ar.w / 2, acy = ar.y + ar.h / 2;
        float rad = pose.rotation * 3.14159265f / 180;
        float c = std::cos(rad), s = std::sin(rad);
        float vx = (p.cx - acx) * pose.scale, vy = (p.cy - acy) * pose.scale;
        Vec3 unit = a->lossy_scale();
        p.cx = acx + vx * c - vy * s + pose.offset.x * unit.x;
        p.cy = acy + vx * s + vy * c + pose.offset.y * unit.y;
        p.scale *= pose.scale;
        p.angle += pose.rotation;
    }
    p.alpha = layout::group_alpha(object);
    if (p.disabled)
        p.alpha *= 0.55f;
    p.clipped = layout::scroll_clip(object, p.clip);
    return p;
}

SDL_Texture* SceneRenderer::shape(int w, int h, int radius, int ring)
{
    w = std::clamp(w, 1, max_shape_side);
    h = std::clamp(h, 1, max_shape_side);
    radius = std::clamp(radius, 0, std::min(w, h) / 2);
    auto key = std::make_tuple(w, h, radius, ring);
    if (auto it = m_shapes.find(key); it != m_shapes.end()) {
        it->second.used = m_frame;
        return it->second.texture;
    }
    // Coverage of a rounded rectangle (or its outline) from its signed distance, for soft edges.
    std::vector<Uint8> pixels(std::size_t(w) * std::size_t(h) * 4, 255);
    float hw = w / 2.0f, hh = h / 2.0f, r = float(radius);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float qx = std::fabs(x + 0.5f - hw) - (hw - r), qy = std::fabs(y + 0.5f - hh) - (hh - r);
            float d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
            float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (ring > 0)
                cover -= std::clamp(0.5f - (d + float(ring)), 0.0f, 1.0f);
            pixels[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + 3] = byte(cover);
        }
    SDL_Texture* t = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t)
        return nullptr;
    SDL_UpdateTexture(t, nullptr, pixels.data(), w * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    m_shapes[key] = { t, m_frame };
    return t;
}

SDL_Texture* SceneRenderer::sprite(const std::string& path)
{
    auto it = m_sprites.find(path);
    if (it != m_sprites.end())
        return it->second;
    SDL_Texture* t = IMG_LoadTexture(m_renderer, path.c_str());
    if (t)
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    else
        SDL_Log("cannot load the picture %s: %s", path.c_str(), IMG_GetError());
    m_sprites[path] = t;
    return t;
}

const SceneRenderer::Upload* SceneRenderer::upload(const std::shared_ptr<Texture>& texture)
{
    if (!texture || texture->width <= 0 || texture->height <= 0
        || texture->rgba.size() != std::size_t(texture->width) * std::size_t(texture->height) * 4)
        return nullptr;
    Upload& u = m_uploads[texture.get()];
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
            return nullptr;
        u.version = texture->version + 1; // forces the first upload
    }
    if (u.version != texture->version) {
        SDL_SetTextureBlendMode(u.texture, texture->opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_UpdateTexture(u.texture, nullptr, texture->rgba.data(), u.width * 4);
        u.version = texture->version;
        u.serial = ++m_uploads_made;
    }
    return &u;
}

void SceneRenderer::fill(const Place& p, Rect r, Color c, float radius, float ring)
{
    float a = c.a * p.alpha;
    if (a <= 0.003f || r.w <= 0 || r.h <= 0)
        return;
    Rect m = p.map(r);
    if (radius < 0.5f && ring <= 0 && p.angle == 0) {
        record(nullptr, m, c, a, 0);
        return;
    }
    SDL_Texture* t = radius >= 0.5f || ring > 0
        ? shape(static_cast<int>(std::lround(r.w)), static_cast<int>(std::lround(r.h)),
            static_cast<int>(std::lround(radius)), static_cast<int>(std::lround(ring)))
        : m_white;
    if (t)
        record(t, m, c, a, p.angle);
}

void SceneRenderer::draw_text(
    const Place& p, const std::string& text, int px, bool bold, Color c, TextAlign align, int wrap, Rect box)
{
    float a = c.a * p.alpha;
    if (a <= 0.003f)
        return;
    const TextCache::Text* t = m_text.text(text, px, bold, wrap, align);
    if (!t)
        return;
    float w = float(t->width), h = float(t->height);
    float x = align == TextAlign::Left ? box.x
        : align == TextAlign::Right    ? box.x + box.w - w
                                       : box.x + (box.w - w) / 2;
    record(t->texture, p.map({ x, box.y + (box.h - h) / 2, w, h }), c, a, p.angle);
}

// The text of an input or the caption of a dropdown, on one line inside the control's box.
void SceneRenderer::field_text(Engine& engine, const Place& p, Object& object, Color tint)
{
    const Rect& b = p.base;
    int px = std::clamp(static_cast<int>(std::lround(b.h * 0.42f)), 8, 400);
    float pad = std::max(6.0f, b.h * 0.28f);
    Rect inner = { b.x + pad * 0.5f, b.y, b.w - pad, b.h };
    if (p.clipped)
        inner = layout::intersect(inner, p.clip);
    Color text_ink = { ink.r, ink.g, ink.b, tint.a };
    if (auto* d = object.get<Dropdown>()) {
        float arrow = b.h * 0.6f;
        inner.w -= arrow;
        set_clip(&inner);
        draw_text(p, d->caption(), px, false, text_ink, TextAlign::Left, 0, { b.x + pad, b.y, 0, b.h });
        set_clip(p.clipped ? &p.clip : nullptr);
        draw_text(
            p, "\u25BC", std::max(6, px * 6 / 10), false, text_ink, TextAlign::Right, 0, { b.x, b.y, b.w - pad, b.h });
        return;
    }
    auto* in = object.get<TextInput>();
    if (!in)
        return;
    std::string shown = in->text;
    if (in->content == TextInput::Content::Password) {
        shown.clear();
        for (std::size_t i = utf8_length(in->text); i > 0; --i)
            shown += "\u2022";
    }
    bool focused = engine.events().focused_input() == in;
    float caret_x = 0;
    if (focused)
        caret_x = float(m_text.width(utf8_substr(shown, 0, engine.events().caret()), px, false));
    float room = b.w - 2 * pad;
    float shift = focused ? std::max(0.0f, caret_x - room + 2) : 0;
    set_clip(&inner);
    if (shown.empty())
        draw_text(p, in->placeholder, px, false, { placeholder_ink.r, placeholder_ink.g, placeholder_ink.b, tint.a },
            TextAlign::Left, 0, { b.x + pad, b.y, 0, b.h });
    else
        draw_text(p, shown, px, false, text_ink, TextAlign::Left, 0, { b.x + pad - shift, b.y, 0, b.h });
    // The caret blinks about twice a second, as desktop fields do.
    if (focused) {
        std::uint32_t ticks = SDL_GetTicks(), phase = ticks % 1060;
        std::uint32_t flip = ticks - phase + (phase < 600 ? 600 : 1060);
        m_next_change_ticks = m_next_change_ticks ? std::min(m_next_change_ticks, flip) : flip;
        if (phase < 600)
            fill(p, { b.x + pad - shift + caret_x, b.y + b.h * 0.2f, std::max(2.0f, b.h * 0.03f), b.h * 0.6f }, ink, 0);
    }
    set_clip(p.clipped ? &p.clip : nullptr);
}

void SceneRenderer::draw_object(Engine& engine, Object& object)
{
    auto* pic = object.get<Picture>();
    auto* raw = object.get<RawImage>();
    auto* label = object.get<Label>();
    bool field = object.get<TextInput>() || object.get<Dropdown>();
    bool focused = field && engine.events().focused_input() == object.get<TextInput>() && object.get<TextInput>();
    bool ring
        = focused || (engine.events().keyboard_navigation() && engine.selected() == &object && is_control(object));
    if (!pic && !raw && !label && !field && !ring)
        return;
    Place p = place(object);
    if (p.alpha <= 0.003f)
        return;
    set_clip(p.clipped ? &p.clip : nullptr);
    const Rect& b = p.base;
    bool usable = interactable(object);
    float radius = 0;
    if (pic) {
        Color c = pic->color;
        radius = default_radius(object, *pic, b.w, b.h, p.unit);
        if (object.get<Button>()) {
            // The platform's colour-tint look: darker under the pointer, darker still pressed,
            // greyed and faded when the button cannot be pressed.
            bool hot = m_hot == &object;
            if (!usable) {
                float grey = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
                c = { c.r + (grey - c.r) * 0.6f, c.g + (grey - c.g) * 0.6f, c.b + (grey - c.b) * 0.6f, c.a * 0.6f };
            } else if (hot && m_held) {
                c = times(c, 0.8f);
            } else if (hot) {
                c = times(c, 0.92f);
            }
            if (pic->sprite.empty() && c.a > 0.5f && usable && !(hot && m_held))
                fill(p, { b.x, b.y - 4 * p.unit, b.w, b.h }, { 0, 0, 0, 0.16f * c.a }, radius);
        }
        if (!pic->sprite.empty()) {
            if (SDL_Texture* t = sprite(engine.content_path(pic->sprite))) {
                Rect r = b;
                int tw = 0, th = 0;
                SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
                if (pic->preserve_aspect && tw > 0 && th > 0 && b.w > 0 && b.h > 0) {
                    float k = std::min(b.w / float(tw), b.h / float(th));
                    r = { b.x + (b.w - tw * k) / 2, b.y + (b.h - th * k) / 2, tw * k, th * k };
                }
                record(t, p.map(r), c, c.a * p.alpha, p.angle);
            }
        } else {
            fill(p, b, c, radius);
        }
    }
    if (raw) {
        if (const Upload* u = upload(raw->texture)) {
            record(u->texture, p.map(b), raw->color, raw->color.a * p.alpha, p.angle, u->serial);
        } else {
            fill(p, b, raw->color, 0);
        }
    }
    if (label && !label->text.empty()) {
        int px = static_cast<int>(std::lround(label->font_size * p.unit));
        int wrap = b.w >= 1 ? static_cast<int>(std::lround(b.w)) : 0;
        if (px >= 4)
            draw_text(p, label->text, px, label->bold, label->color, label->align, wrap, b);
    }
    if (field)
        field_text(engine, p, object, { 1, 1, 1, usable ? 1.0f : 0.55f });
    if (ring) {
        float grow = 3 * p.unit + 2;
        fill(p, { b.x - grow, b.y - grow, b.w + 2 * grow, b.h + 2 * grow }, accent, radius + grow,
            std::max(2.0f, 4 * p.unit));
    }
}

void SceneRenderer::draw_dropdown_list(Engine& engine)
{
    Dropdown* d = engine.events().open_dropdown();
    DropdownList list = engine.events().dropdown_list(engine);
    if (!d || list.rows <= 0)
        return;
    set_clip(nullptr);
    Place p;
    p.base = list.area;
    p.cx = list.area.x + list.area.w / 2;
    p.cy = list.area.y + list.area.h / 2;
    p.unit = d->object().lossy_scale().y;
    const Rect& a = list.area;
    float radius = std::min(14 * p.unit, list.row_height / 3);
    fill(p, { a.x + 2 * p.unit, a.y - 6 * p.unit, a.w, a.h }, { 0, 0, 0, 0.2f }, radius);
    fill(p, a, { 1, 1, 1, 1 }, radius);
    set_clip(&a);
    Vec2 pointer = engine.input().pointer_position();
    int px = std::clamp(static_cast<int>(std::lround(list.row_height * 0.42f)), 8, 400);
    float pad = std::max(6.0f, list.row_height * 0.28f);
    for (int i = list.first; i < list.first + list.rows; ++i) {
        Rect r = list.row(i);
        if (i == d->value())
            fill(p, r, { 0.86f, 0.92f, 1, 1 }, 0);
        else if (r.contains(pointer))
            fill(p, r, { 0.95f, 0.96f, 0.97f, 1 }, 0);
        draw_text(p, d->options[static_cast<std::size_t>(i)], px, i == d->value(), ink, TextAlign::Left, 0,
            { r.x + pad, r.y, 0, r.h });
    }
    int n = static_cast<int>(d->options.size());
    if (n > list.rows) {
        // A thin bar tells that the list scrolls, and where it stands.
        float bar = a.h * float(list.rows) / float(n);
        float top = a.y + a.h - a.h * float(list.first) / float(n);
        fill(
            p, { a.x + a.w - 8 * p.unit - 4, top - bar, 6 * p.unit + 2, bar }, { 0.6f, 0.64f, 0.7f, 0.8f }, 3 * p.unit);
    }
    set_clip(nullptr);
    fill(p, a, { 0.8f, 0.83f, 0.87f, 1 }, radius, std::max(1.0f, 2 * p.unit));
}

void SceneRenderer::evict()
{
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

// The window pixels a call may touch: its rectangle (turned, its circumscribed square) inside
// its clip, with a pixel of margin for filtering at the edges.
SceneRenderer::Box SceneRenderer::bounds(const Call& c) const
{
    float x0 = c.x, y0 = c.y, x1 = c.x + c.w, y1 = c.y + c.h;
    if (c.angle != 0) {
        float cx = c.x + c.w / 2, cy = c.y + c.h / 2, half = std::hypot(c.w, c.h) / 2;
        x0 = cx - half, y0 = cy - half, x1 = cx + half, y1 = cy + half;
    }
    Box box { pixel(std::floor(x0)) - 1, pixel(std::floor(y0)) - 1, pixel(std::ceil(x1)) + 1,
        pixel(std::ceil(y1)) + 1 };
    if (c.clipped)
        box = { std::max(box.x0, c.clip_x), std::max(box.y0, c.clip_y), std::min(box.x1, c.clip_x + c.clip_w),
            std::min(box.y1, c.clip_y + c.clip_h) };
    return { std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, m_width), std::min(box.y1, m_height) };
}

// The regions where this frame's calls differ from the last frame's: the calls between the
// common start and end of the two lists, and where the lists are as long, only the calls that
// differ place by place. Overlapping regions are joined, so each is drawn once.
void SceneRenderer::damage(std::vector<Box>& boxes) const
{
    std::size_t n = m_calls.size(), m = m_last.size(), first = 0, tail = 0;
    while (first < n && first < m && m_calls[first] == m_last[first])
        ++first;
    if (first == n && first == m)
        return;
    while (tail < n - first && tail < m - first && m_calls[n - 1 - tail] == m_last[m - 1 - tail])
        ++tail;
    for (std::size_t i = first; i < n - tail; ++i)
        if (n != m || !(m_calls[i] == m_last[i])) {
            boxes.push_back(bounds(m_calls[i]));
            if (n == m)
                boxes.push_back(bounds(m_last[i]));
        }
    if (n != m)
        for (std::size_t i = first; i < m - tail; ++i)
            boxes.push_back(bounds(m_last[i]));
    std::erase_if(boxes, [](const Box& b) { return b.x0 >= b.x1 || b.y0 >= b.y1; });
    // Many scattered changes cost more to sort out than to draw as one.
    constexpr std::size_t most = 48;
    auto join = [](Box& a, const Box& b) {
        a = { std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1) };
    };
    if (boxes.size() > most) {
        Box all = boxes.front();
        for (const Box& b : boxes)
            join(all, b);
        boxes.clear();
        boxes.push_back(all);
        return;
    }
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const Box &a = boxes[i], &b = boxes[j];
                if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1) {
                    join(boxes[i], b);
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                    --j;
                }
            }
    }
}

// Draws the recorded calls again inside each region, over the background colour.
void SceneRenderer::replay(const std::vector<Box>& boxes)
{
    if (m_frame_texture)
        SDL_SetRenderTarget(m_renderer, m_frame_texture);
    for (const Box& box : boxes) {
        SDL_Rect area { box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0 };
        SDL_RenderSetClipRect(m_renderer, &area);
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(m_renderer, byte(clear_color.r), byte(clear_color.g), byte(clear_color.b), 255);
        SDL_RenderFillRect(m_renderer, &area);
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
        bool narrowed = false;
        for (const Call& c : m_calls) {
            Box b = bounds(c);
            if (b.x0 >= box.x1 || box.x0 >= b.x1 || b.y0 >= box.y1 || box.y0 >= b.y1)
                continue;
            if (c.clipped || narrowed) {
                SDL_Rect clip = area;
                if (c.clipped) {
                    SDL_Rect own { c.clip_x, c.clip_y, c.clip_w, c.clip_h };
                    if (!SDL_IntersectRect(&own, &area, &clip))
                        continue;
                }
                SDL_RenderSetClipRect(m_renderer, &clip);
                narrowed = c.clipped;
            }
            SDL_FRect dst { c.x, c.y, c.w, c.h };
            if (!c.texture) {
                SDL_SetRenderDrawColor(m_renderer, c.r, c.g, c.b, c.a);
                SDL_RenderFillRectF(m_renderer, &dst);
                continue;
            }
            SDL_SetTextureColorMod(c.texture, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(c.texture, c.a);
            if (c.angle == 0)
                SDL_RenderCopyF(m_renderer, c.texture, nullptr, &dst);
            else
                SDL_RenderCopyExF(m_renderer, c.texture, nullptr, &dst, c.angle, nullptr, SDL_FLIP_NONE);
        }
    }
    SDL_RenderSetClipRect(m_renderer, nullptr);
    if (m_frame_texture)
        SDL_SetRenderTarget(m_renderer, nullptr);
}

void SceneRenderer::draw(Engine& engine)
{
    m_calls.clear();
    m_clipped = false;
    m_next_change_ticks = 0;
    if (Scene* scene = engine.scene()) {
        const Input& input = engine.input();
        m_hot = control_of(layout::hit_test(*scene, input.pointer_position()));
        m_held = input.pointer_held();
        for (Object* o : layout::draw_order(*scene))
            draw_object(engine, *o);
        draw_dropdown_list(engine);
    }
    set_clip(nullptr);
    std::vector<Box> boxes;
    // Without a frame texture the window's buffer is not kept between frames: all or nothing.
    if (!m_drawn || m_redraw || !m_frame_texture) {
        if (!m_drawn || m_redraw || !(m_calls == m_last))
            boxes.push_back({ 0, 0, m_width, m_height });
    } else {
        damage(boxes);
    }
    m_changed = !boxes.empty();
    m_redrawn_pixels = 0;
    for (const Box& b : boxes)
        m_redrawn_pixels += std::uint64_t(std::max(0, b.x1 - b.x0)) * std::uint64_t(std::max(0, b.y1 - b.y0));
    if (m_changed)
        replay(boxes);
    m_last.swap(m_calls);
    m_drawn = true;
    m_redraw = false;
    m_text.end_frame();
    ++m_frame;
    evict();
}

void SceneRenderer::invalidate() { m_redraw = true; }

void SceneRenderer::present()
{
    if (m_frame_texture) {
        SDL_SetRenderTarget(m_renderer, nullptr);
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        SDL_RenderCopy(m_renderer, m_frame_texture, nullptr, nullptr);
    }
    SDL_RenderPresent(m_renderer);
}

bool SceneRenderer::read_pixels(Image& image, std::string& error)
{
    if (!m_drawn || m_width <= 0 || m_height <= 0) {
        error = "no frame has been drawn yet";
        return false;
    }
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
