#pragma once

#include "platform/base/math.h"
#include "platform/scene/object.h"
#include "platform/ui/widgets.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrosk {

class Engine;
class Object;

// A picture a drawing backend holds (a shape, a sprite, a rendered text, an upload), by the
// backend's own number; 0 draws a plain rectangle.
using ImageId = std::uint64_t;

// One draw call: an image (or a plain rectangle) tinted into its rectangle, rotated by angle
// degrees clockwise about its centre, inside clip. Output pixels, y down.
struct DrawCall {
    ImageId image = 0;
    std::uint64_t serial = 0; // what the image holds: uploads change in place
    float x = 0, y = 0, w = 0, h = 0;
    float angle = 0;
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool clipped = false;
    int clip_x = 0, clip_y = 0, clip_w = 0, clip_h = 0;
    bool operator==(const DrawCall& o) const;
};

// Output pixels, half-open.
struct DrawBox {
    int x0, y0, x1, y1;
    bool meets(const DrawBox& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// What a platform draws with. Images are white where they are opaque and tinted when drawn, so
// a colour change (a button's pressed look) needs no new image.
class DrawBackend {
public:
    struct Size {
        int w = 0;
        int h = 0;
    };
    virtual ~DrawBackend() = default;
    // A rounded rectangle of w x h pixels (its outline ring pixels wide when ring > 0).
    virtual ImageId shape(int w, int h, int radius, int ring) = 0;
    // One white pixel, stretched for plain rectangles that are turned.
    virtual ImageId white() = 0;
    // A picture of the content by its path; 0 while it is not (or cannot be) loaded.
    virtual ImageId sprite(const std::string& path, Size& size) = 0;
    // wrap: the width in pixels to wrap at, 0 to break only at line breaks; 0 when there is
    // nothing to draw.
    virtual ImageId text(const std::string& utf8, int px, bool bold, int wrap, TextAlign align, Size& size) = 0;
    // Width of one line of text, in pixels.
    virtual int text_width(const std::string& utf8, int px, bool bold) = 0;
    // Pixels made at run time; serial tells when they changed.
    virtual ImageId upload(const std::shared_ptr<Texture>& texture, std::uint64_t& serial) = 0;
    // Milliseconds of a steady clock, for the caret's blink.
    virtual std::uint32_t ticks() = 0;
    // Draws calls again inside each box, over the background colour; bounds[i] is where calls[i]
    // may touch.
    virtual void replay(
        const std::vector<DrawBox>& boxes, const std::vector<DrawCall>& calls, const std::vector<DrawBox>& bounds)
        = 0;
    // The frame is over: caches may drop what it did not use.
    virtual void end_frame(unsigned long /*frame*/) { }
};

// Where an object drew its picture and its text in a frame, in output pixels (y down, before any
// turn); a zero size where it drew none. What an audit of the screen reads: targets' sizes,
// texts outside their boxes, something drawn over a text.
struct DrawnObject {
    ObjectRef object;
    Rect picture {};
    Rect text {};
};

// Records the current scene as a list of draw calls and compares it with the last frame's: only
// the regions where the two differ are drawn again, and a frame equal to the last one draws
// nothing. The comparison sees every change, however the scene's state was changed.
class FrameRecorder {
public:
    static constexpr Color clear_color { 0.93f, 0.95f, 0.97f, 1 };

    void resize(int width, int height);
    // Records the frame and has the backend draw what changed; whether anything did.
    bool draw(Engine& engine, DrawBackend& backend);
    // The next frame is drawn whole (the output's buffer was lost).
    void invalidate() { m_redraw = true; }
    // Without a kept buffer, a frame that changed anything is drawn whole.
    void set_partial(bool partial) { m_partial = partial; }
    bool drawn() const { return m_drawn; }
    bool changed() const { return m_changed; }
    // How many pixels the last draw() drew again.
    std::uint64_t redrawn_pixels() const { return m_redrawn_pixels; }
    // Ticks at which the frame changes with nothing else happening (a blinking caret); 0: never.
    std::uint32_t next_change_ticks() const { return m_next_change_ticks; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<DrawCall>& calls() const { return m_last; }
    // The objects the last frame drew, in drawing order.
    const std::vector<DrawnObject>& drawn_objects() const { return m_last_objects; }
    // The font size, at most px, at which a label's text fits its box (its words each on one
    // line, its lines within the box's height), and the width it wraps at; below the smallest
    // size tried a word is broken where it meets the edge.
    struct TextFit {
        int px;
        int wrap;
    };
    TextFit fit_text(const std::string& text, int px, bool bold, TextAlign align, Rect box);

private:
    struct Place;
    Place place(const Object& object) const;
    void draw_object(Engine& engine, Object& object);
    void draw_dropdown_list(Engine& engine);
    void fill(const Place& p, Rect r, Color c, float radius, float ring = 0);
    Rect draw_text(
        const Place& p, const std::string& text, int px, bool bold, Color c, TextAlign align, int wrap, Rect box);
    Rect output(Rect screen) const { return { screen.x, float(m_height) - (screen.y + screen.h), screen.w, screen.h }; }
    void field_text(Engine& engine, const Place& p, Object& object, Color tint);
    void set_clip(const Rect* clip);
    void record(ImageId image, const Rect& screen, Color c, float alpha, float angle, std::uint64_t serial = 0);
    DrawBox bounds(const DrawCall& call) const;
    void damage(std::vector<DrawBox>& boxes) const;

    DrawBackend* m_backend = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_drawn = false;
    bool m_changed = false;
    std::uint64_t m_redrawn_pixels = 0;
    bool m_redraw = false;
    bool m_partial = true;
    std::uint32_t m_next_change_ticks = 0;
    unsigned long m_frame = 0;
    bool m_clipped = false;
    Rect m_clip {};
    std::vector<DrawCall> m_calls; // this frame's
    std::vector<DrawCall> m_last; // the output's
    std::vector<DrawnObject> m_objects; // this frame's
    std::vector<DrawnObject> m_last_objects;
    std::unordered_map<std::string, TextFit> m_fitted; // text and box -> how it is drawn
    const Object* m_hot = nullptr; // the control under the pointer
    bool m_held = false;
};

} // namespace tavrosk
