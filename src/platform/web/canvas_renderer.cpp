/*
 * Serves the frame recorder as its drawing backend, making images in the page and keeping their
 * ids in caches. draw() passes the recorder this object; through it the recorder can ask for
 * shapes, sprites, texts and uploads, then have the finished call list replayed. Shapes and texts
 * are stamped with m_frame when used, and end_frame() moves that number on and drops what has gone
 * unused. Uploads live as long as their texture instead. An id of 0 means there is no image to
 * draw.
 */
#include "platform/web/canvas_renderer.h"

#include "platform/ui/widgets.h"
#include "platform/web/web_js.h"

#include <algorithm>
#include <vector>

namespace tavrosk::web {

void CanvasRenderer::resize(int width, int height) { m_recorder.resize(width, height); }

void CanvasRenderer::draw(Engine& engine) { m_recorder.draw(engine, *this); }

ImageId CanvasRenderer::shape(int w, int h, int radius, int ring)
{
    auto key = std::make_tuple(w, h, radius, ring);
    Kept& k = m_shapes[key];
    if (!k.id)
        k.id = tvk_image_shape(w, h, radius, ring);
    // Stamped on a cache hit as well, or end_frame() would drop a shape still in use.
    k.used = m_frame;
    return k.id;
}

ImageId CanvasRenderer::white()
{
    if (!m_white)
        m_white = tvk_image_white();
    return m_white;
}

ImageId CanvasRenderer::sprite(const std::string& path, Size& size)
{
    Kept& k = m_sprites[path];
    if (!k.id)
        k.id = tvk_image_sprite(path.c_str());
    // Asks the page again on each call until the size is known, then answers from the cache.
    if (k.w <= 0 && !tvk_image_size(k.id, &k.w, &k.h))
        return 0; // drawn once it has arrived: the page wakes the loop then
    size = { k.w, k.h };
    return k.id;
}

ImageId CanvasRenderer::text(const std::string& utf8, int px, bool bold, int wrap, TextAlign align, Size& size)
{
    if (utf8.empty())
        return 0;
    // The key holds all that shapes the picture. Hi at 16 px, bold, wrapped at 200 gives Hi, the
    // separator, 16b200 and one digit for the alignment.
    std::string key = utf8;
    key += '\x1f';
    key += std::to_string(px) + (bold ? "b" : "r") + std::to_string(wrap) + char('0' + int(align));
    Kept& k = m_texts[key];
    if (!k.id) {
        int a = align == TextAlign::Left ? 0 : align == TextAlign::Right ? 2 : 1;
        k.id = tvk_image_text(utf8.c_str(), px, bold ? 1 : 0, wrap, a, &k.w, &k.h);
        if (!k.id) {
            // Leaves no entry without an image for the sweep to find. k refers into the map and is
            // dead after this.
            m_texts.erase(key);
            return 0;
        }
    }
    k.used = m_frame;
    size = { k.w, k.h };
    return k.id;
}

int CanvasRenderer::text_width(const std::string& utf8, int px, bool bold)
{
    return utf8.empty() ? 0 : tvk_text_width(utf8.c_str(), px, bold ? 1 : 0);
}

ImageId CanvasRenderer::upload(const std::shared_ptr<Texture>& texture, std::uint64_t& serial)
{
    // The page is given only a pointer and a size, so the buffer must match exactly: 2x2 pixels
    // need 16 bytes.
    if (!texture || texture->width <= 0 || texture->height <= 0
        || texture->rgba.size() != std::size_t(texture->width) * std::size_t(texture->height) * 4)
        return 0;
    Upload& u = m_uploads[texture.get()];
    // The map is keyed by address, and a new texture can be allocated where a dead one was. The
    // weak pointer tells them apart, so the old image is not shown for the new texture.
    if (u.source.expired() || u.source.lock() != texture) {
        if (u.id)
            tvk_image_drop(u.id);
        u = {};
        u.source = texture;
        u.version = texture->version + 1; // forces the first upload
    }
    if (u.version != texture->version) {
        u.id = tvk_image_pixels(u.id, texture->rgba.data(), texture->width, texture->height);
        u.version = texture->version;
        // One counter serves all textures, so each upload gets a number of its own and new pixels
        // can be told from old even under an unchanged id.
        u.serial = ++m_uploads_made;
    }
    serial = u.serial;
    return u.id;
}

std::uint32_t CanvasRenderer::ticks() { return static_cast<std::uint32_t>(tvk_now_ms()); }

void CanvasRenderer::replay(
    const std::vector<DrawBox>& boxes, const std::vector<DrawCall>& calls, const std::vector<DrawBox>& where)
{
    // One crossing into the page a frame: the calls travel as a flat table.
    std::vector<int> box_table;
    box_table.reserve(boxes.size() * 4);
    for (const DrawBox& b : boxes)
        box_table.insert(box_table.end(), { b.x0, b.y0, b.x1, b.y1 });
    std::vector<int> bound_table;
    bound_table.reserve(where.size() * 4);
    for (const DrawBox& b : where)
        bound_table.insert(bound_table.end(), { b.x0, b.y0, b.x1, b.y1 });
    // Fifteen numbers a call, in doubles because positions and angles may be fractions. The order
    // is a contract with tvk_replay.
    std::vector<double> call_table;
    call_table.reserve(calls.size() * 15);
    for (const DrawCall& c : calls)
        call_table.insert(call_table.end(),
            { double(c.image), c.x, c.y, c.w, c.h, c.angle, double(c.r), double(c.g), double(c.b), double(c.a),
                c.clipped ? 1.0 : 0.0, double(c.clip_x), double(c.clip_y), double(c.clip_w), double(c.clip_h) });
    tvk_replay(box_table.data(), int(boxes.size()), call_table.data(), int(calls.size()), bound_table.data());
}

void CanvasRenderer::end_frame(unsigned long frame)
{
    m_frame = frame;
    if (m_frame % 120 != 0)
        return;
    auto drop_unused = [this](auto& cache) {
        for (auto it = cache.begin(); it != cache.end();) {
            // Something last used in frame 100 survives the sweep at 240 (140 frames old) and goes
            // at 360 (260 frames old).
            if (m_frame - it->second.used > 240) {
                tvk_image_drop(it->second.id);
                it = cache.erase(it);
            } else {
                ++it;
            }
        }
    };
    drop_unused(m_texts);
    drop_unused(m_shapes);
    for (auto it = m_uploads.begin(); it != m_uploads.end();) {
        if (it->second.source.expired()) {
            if (it->second.id)
                tvk_image_drop(it->second.id);
            it = m_uploads.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace tavrosk::web
