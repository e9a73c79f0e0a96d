/*
 * Turns the scene into draw calls once a frame and hands the backend the parts of the window to
 * redraw. draw() finds the control under the pointer, records the objects in layout order and then
 * the open dropdown's list, compares the calls with those of the frame before and replays the
 * differing boxes. Each object gets a Place, through which fill() and draw_text() map rectangles
 * before record() flips them from y up to y down. The clip is shared state: set_clip() applies to
 * the calls recorded after it, so code that narrows it puts it back. The backend pointer is set
 * for the length of draw(), and the other steps rely on it.
 */
#include "platform/render/frame_recorder.h"

#include "platform/animation/animator.h"
#include "platform/base/text.h"
#include "platform/engine/engine.h"
#include "platform/scene/scene.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui_events.h"

#include <algorithm>
#include <cmath>

namespace tavrosk {

namespace {

constexpr Color accent { 0.23f, 0.51f, 0.96f, 1 };
constexpr Color ink { 0.12f, 0.16f, 0.22f, 1 };
constexpr Color placeholder_ink { 0.58f, 0.61f, 0.66f, 1 };
// Clamps before scaling, so a colour above 1 or below 0 stays in a byte's range: 1.2 gives 255,
// 0.5 gives 128.
std::uint8_t byte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// Alpha is left alone, so a darkened button does not turn see-through as well.
Color times(Color c, float k) { return { c.r * k, c.g * k, c.b * k, c.a }; }

// A whole pixel coordinate, kept in a range that no conversion overflows.
int pixel(float v) { return static_cast<int>(std::clamp(v, -1e7f, 1e7f)); }

bool is_control(const Object& o) { return o.get<Button>() || o.get<TextInput>() || o.get<Dropdown>(); }

// The nearest control at or above o, so pointing at a label inside a button counts as pointing at
// the button. Null in gives null out, which covers a pointer over nothing.
const Object* control_of(const Object* o)
{
    for (; o; o = o->parent())
        if (is_control(*o))
            return o;
    return nullptr;
}

// An object for which control_usable() has no answer counts as usable.
bool interactable(const Object& o) { return control_usable(o).value_or(true); }

// Controls drawn as plain boxes get rounded corners unless their scene gives a radius; large
// panels that happen to be buttons (a full-screen "tap to continue") stay square.
float default_radius(const Object& o, const Picture& pic, float w, float h, float unit)
{
    if (pic.corner_radius > 0)
        return pic.corner_radius * unit;
    if (!pic.sprite.empty() || !is_control(o) || std::min(w, h) > 400 * unit)
        return 0;
    // Half the shorter side is the limit, where the ends become half circles: a 200 x 40 button at
    // unit 1 gets 20, not 22.
    return std::min(22 * unit, std::min(w, h) / 2);
}

} // namespace

// Where an object is drawn: its layout rectangle, then the animator poses of it and its
// ancestors (innermost first, so an outer pulse scales an inner shake).
struct FrameRecorder::Place {
    // The rectangle before any animation. Callers lay out their parts in its coordinates and leave
    // the movement to map().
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

    // Moves a part along with the whole: its offset from base's centre is scaled and turned about
    // the animated centre. With scale 2 and angle 90, a part 10 to the right of the centre lands
    // 20 above it. The result is upright, and the turn itself must be passed on as the call's
    // angle.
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

// The clip of the calls recorded from here on.
void FrameRecorder::set_clip(const Rect* clip)
{
    // The rectangle is copied, so the caller's may go away. With null, m_clip keeps an old value
    // that nothing reads while m_clipped is false.
    m_clipped = clip != nullptr;
    if (clip)
        m_clip = *clip;
}

// Decides what gets redrawn, so a new field that affects the output must be compared here too, or
// its changes stay off the screen. The serial is compared because an upload can keep its id while
// its pixels change.
bool DrawCall::operator==(const DrawCall& o) const
{
    return image == o.image && serial == o.serial && x == o.x && y == o.y && w == o.w && h == o.h && angle == o.angle
        && r == o.r && g == o.g && b == o.b && a == o.a && clipped == o.clipped
        && (!clipped || (clip_x == o.clip_x && clip_y == o.clip_y && clip_w == o.clip_w && clip_h == o.clip_h));
}

// Records one call; screen is in the engine's pixels (y up), angle counter-clockwise.
void FrameRecorder::record(ImageId image, const Rect& screen, Color c, float alpha, float angle, std::uint64_t serial)
{
    // A rectangle that is not a number (a degenerate layout) can neither be drawn nor compared.
    if (!std::isfinite(screen.x) || !std::isfinite(screen.y) || !std::isfinite(screen.w) || !std::isfinite(screen.h)
        || !std::isfinite(angle) || (m_clipped && !(std::isfinite(m_clip.x + m_clip.y + m_clip.w + m_clip.h))))
        return;
    DrawCall call;
    call.image = image;
    call.serial = serial;
    call.x = screen.x;
    // The flip needs the top edge, not the bottom: in a window 600 high, a rectangle at y 100 with
    // height 50 starts at 600 - 150 = 450. Turning the axis over also reverses the sense of
    // rotation, hence the negated angle below.
    call.y = float(m_height) - (screen.y + screen.h);
    call.w = screen.w;
    call.h = screen.h;
    call.angle = -angle;
    call.r = byte(c.r);
    call.g = byte(c.g);
    call.b = byte(c.b);
    // The alpha comes from the argument and c.a is ignored, so callers must have multiplied the
    // colour's own alpha in already.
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

// Walks from the object up to the root, applying each running animation about the centre of the
// object it belongs to. The order matters, since an outer animation must act on a centre the inner
// ones have already moved.
FrameRecorder::Place FrameRecorder::place(const Object& object) const
{
    Place p;
    p.base = layout::screen_rect(object);
    p.cx = p.base.x + p.base.w / 2;
    p.cy = p.base.y + p.base.h / 2;
    p.unit = object.lossy_scale().y;
    for (const Object* a = &object; a; a = a->parent()) {
        p.angle += a->local_rotation().z;
        // Looks at the ancestors alone. The object's own state is handled in draw_object(), so an
        // unusable control is not faded twice.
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
        // The distance to the animated ancestor's centre grows with its scale: at scale 1.1, a
        // child 100 pixels to the right of it moves to 110. Offsets are in layout units and are
        // multiplied by the ancestor's own scale to become pixels.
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

void FrameRecorder::fill(const Place& p, Rect r, Color c, float radius, float ring)
{
    // The colour's alpha and the object's fade are combined here, and what is too faint to see is
    // not recorded at all.
    float a = c.a * p.alpha;
    if (a <= 0.003f || r.w <= 0 || r.h <= 0)
        return;
    Rect m = p.map(r);
    if (radius < 0.5f && ring <= 0 && p.angle == 0) {
        record(0, m, c, a, 0);
        return;
    }
    // The shape is asked for at its size before animation, so a pulsing button stretches one image
    // instead of needing a new one for each step. Image 0 serves for upright plain rectangles, and
    // a turned one uses the white pixel.
    ImageId t = radius >= 0.5f || ring > 0
        ? m_backend->shape(static_cast<int>(std::lround(r.w)), static_cast<int>(std::lround(r.h)),
            static_cast<int>(std::lround(radius)), static_cast<int>(std::lround(ring)))
        : m_backend->white();
    if (t)
        record(t, m, c, a, p.angle);
}

// Places the text in box by align, centred in height, and returns where it landed with y up, or a
// zero rectangle when nothing was drawn. A box of width 0 works for left-aligned text, which reads
// just box.x.
Rect FrameRecorder::draw_text(
    const Place& p, const std::string& text, int px, bool bold, Color c, TextAlign align, int wrap, Rect box)
{
    float a = c.a * p.alpha;
    if (a <= 0.003f)
        return {};
    DrawBackend::Size size;
    ImageId t = m_backend->text(text, px, bold, wrap, align, size);
    if (!t)
        return {};
    float w = float(size.w), h = float(size.h);
    float x = align == TextAlign::Left ? box.x
        : align == TextAlign::Right    ? box.x + box.w - w
                                       : box.x + (box.w - w) / 2;
    Rect at = p.map({ x, box.y + (box.h - h) / 2, w, h });
    record(t, at, c, a, p.angle);
    return at;
}

FrameRecorder::TextFit FrameRecorder::fit_text(const std::string& text, int px, bool bold, TextAlign align, Rect box)
{
    int bw = static_cast<int>(std::lround(box.w)), bh = static_cast<int>(std::lround(box.h));
    // Nothing to shrink or no room to measure in: the size is returned as asked and not cached.
    if (bw < 1 || bh < 1 || px <= 8)
        return { px, std::max(bw, 0) };
    std::string key = text;
    // The separator keeps a text that ends in digits from running into the numbers that follow.
    key += '\x1f';
    key += std::to_string(px) + (bold ? "b" : "r") + std::to_string(bw) + "x" + std::to_string(bh);
    if (auto it = m_fitted.find(key); it != m_fitted.end())
        return it->second;
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never be stored.
    for (char ch : text + ' ') {
        if (ch == ' ' || ch == '\n') {
            if (!word.empty())
                words.push_back(std::move(word));
            // A string that has been moved from holds an unspecified value, so it must be cleared
            // before it is used again.
            word.clear();
        } else {
            word += ch;
        }
    }
    // Tries one size. Words are measured singly first, because the wrapped text could break a long
    // word and still report a width that fits. One pixel of slack absorbs rounding, and a text
    // with nothing to draw counts as fitting.
    auto fits = [&](int size, int width, bool whole_words) {
        if (whole_words)
            for (const std::string& w : words)
                if (m_backend->text_width(w, size, bold) > width)
                    return false;
        DrawBackend::Size drawn;
        if (!m_backend->text(text, size, bold, width, align, drawn))
            return true;
        return drawn.w <= width + 1 && drawn.h <= bh + 1;
    };
    TextFit fit { px, bw };
    if (!fits(px, bw, true)) {
        // A text made smaller keeps a margin from its box's sides, as it would have had at its
        // own size. Shrinking by a twentieth a step keeps the largest size that fits; under two
        // fifths of the size asked for a text is too small to read, and breaking a long word
        // beats that.
        fit.wrap = std::max(1, bw - 2 * static_cast<int>(std::lround(bw * 0.04f)));
        // Asked for 40, the sizes tried are 40, 38, 36, 34 and so on down to 16. The first pass
        // keeps words whole at all of these sizes; a second pass, which may break words, starts
        // again from the largest if none fitted.
        int smallest = std::max(8, px * 2 / 5);
        fit.px = 0;
        for (bool whole_words : { true, false })
            for (int size = px; size >= smallest && !fit.px; size = std::min(size - 1, size * 19 / 20))
                if (fits(size, fit.wrap, whole_words))
                    fit.px = size;
        // Even the smallest size does not fit, so the text is drawn at it and may run over its
        // box.
        if (!fit.px)
            fit.px = smallest;
    }
    // Texts that change (a counter) would otherwise be kept for ever.
    if (m_fitted.size() > 4096)
        m_fitted.clear();
    m_fitted.emplace(std::move(key), fit);
    return fit;
}

// The text of an input or the caption of a dropdown, on one line inside the control's box.
void FrameRecorder::field_text(Engine& engine, const Place& p, Object& object, Color tint)
{
    const Rect& b = p.base;
    // Text size and padding follow the field's height: 50 pixels high gives text of 21 and a pad
    // of 14.
    int px = std::clamp(static_cast<int>(std::lround(b.h * 0.42f)), 8, 400);
    float pad = std::max(6.0f, b.h * 0.28f);
    Rect inner = { b.x + pad * 0.5f, b.y, b.w - pad, b.h };
    // Setting a clip replaces the one before, so the scroll view's clip must be cut in here, or
    // the text would show outside the view.
    if (p.clipped)
        inner = layout::intersect(inner, p.clip);
    Color text_ink = { ink.r, ink.g, ink.b, tint.a };
    if (auto* d = object.get<Dropdown>()) {
        float arrow = b.h * 0.6f;
        inner.w -= arrow;
        // The narrowed clip ends a long caption before the arrow; it is then widened again so that
        // the arrow can be drawn.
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
        // One bullet for each character rather than each byte, so the caret's character index
        // means the same place in the shown text.
        for (std::size_t i = utf8_length(in->text); i > 0; --i)
            shown += "\u2022";
    }
    bool focused = engine.events().focused_input() == in;
    float caret_x = 0;
    if (focused)
        caret_x = float(m_backend->text_width(utf8_substr(shown, 0, engine.events().caret()), px, false));
    float room = b.w - 2 * pad;
    // Slides the text left once the caret passes the right end: with 200 pixels of room and the
    // caret at 250, the shift is 52 and the caret sits 2 pixels inside. A field without focus
    // shows its start.
    float shift = focused ? std::max(0.0f, caret_x - room + 2) : 0;
    set_clip(&inner);
    if (shown.empty())
        draw_text(p, in->placeholder, px, false, { placeholder_ink.r, placeholder_ink.g, placeholder_ink.b, tint.a },
            TextAlign::Left, 0, { b.x + pad, b.y, 0, b.h });
    else
        draw_text(p, shown, px, false, text_ink, TextAlign::Left, 0, { b.x + pad - shift, b.y, 0, b.h });
    // The caret blinks about twice a second, as desktop fields do.
    if (focused) {
        std::uint32_t ticks = m_backend->ticks(), phase = ticks % 1060;
        // The tick at which the caret next appears or vanishes: at 2500 the phase is 380, so it
        // vanishes at 2120 + 600 = 2720. The earliest such tick of the frame is kept.
        std::uint32_t flip = ticks - phase + (phase < 600 ? 600 : 1060);
        m_next_change_ticks = m_next_change_ticks ? std::min(m_next_change_ticks, flip) : flip;
        if (phase < 600)
            fill(p, { b.x + pad - shift + caret_x, b.y + b.h * 0.2f, std::max(2.0f, b.h * 0.03f), b.h * 0.6f }, ink, 0);
    }
    set_clip(p.clipped ? &p.clip : nullptr);
}

void FrameRecorder::draw_object(Engine& engine, Object& object)
{
    auto* pic = object.get<Picture>();
    auto* raw = object.get<RawImage>();
    auto* label = object.get<Label>();
    bool field = object.get<TextInput>() || object.get<Dropdown>();
    // The last test matters for a dropdown: it has no TextInput, and its null would equal the null
    // of no focused input.
    bool focused = field && engine.events().focused_input() == object.get<TextInput>() && object.get<TextInput>();
    bool ring
        = focused || (engine.events().keyboard_navigation() && engine.selected() == &object && is_control(object));
    if (!pic && !raw && !label && !field && !ring)
        return;
    Place p = place(object);
    if (p.alpha <= 0.003f)
        return;
    // Added once something can be visible, so fully faded objects are absent from the list. The
    // reference holds until this function returns, as nothing called below adds to m_objects.
    DrawnObject& drawn = m_objects.emplace_back();
    drawn.object = object.ref();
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
                // Moves each channel 60 per cent of the way to the colour's grey: pure red (1, 0,
                // 0) has grey 0.3 and becomes (0.58, 0.18, 0.18).
                c = { c.r + (grey - c.r) * 0.6f, c.g + (grey - c.g) * 0.6f, c.b + (grey - c.b) * 0.6f, c.a * 0.6f };
            } else if (hot && m_held) {
                c = times(c, 0.8f);
            } else if (hot) {
                c = times(c, 0.92f);
            }
            // A shadow 4 units below the button, recorded first so that it lies underneath. It is
            // left out while the button is pressed, which makes it look pushed in.
            if (pic->sprite.empty() && c.a > 0.5f && usable && !(hot && m_held))
                fill(p, { b.x, b.y - 4 * p.unit, b.w, b.h }, { 0, 0, 0, 0.16f * c.a }, radius);
        }
        if (!pic->sprite.empty()) {
            DrawBackend::Size size;
            if (ImageId t = m_backend->sprite(engine.content_path(pic->sprite), size)) {
                Rect r = b;
                int tw = size.w, th = size.h;
                if (pic->preserve_aspect && tw > 0 && th > 0 && b.w > 0 && b.h > 0) {
                    // The smaller ratio keeps the whole sprite inside the box: a 50 x 50 sprite in
                    // a 200 x 100 box is drawn at 100 x 100, with 50 left free on each side.
                    float k = std::min(b.w / float(tw), b.h / float(th));
                    r = { b.x + (b.w - tw * k) / 2, b.y + (b.h - th * k) / 2, tw * k, th * k };
                }
                record(t, p.map(r), c, c.a * p.alpha, p.angle);
                drawn.picture = output(p.map(r));
            }
        } else {
            fill(p, b, c, radius);
            // The same threshold as in fill(), so a picture is reported when it was visible enough
            // to be recorded.
            if (c.a * p.alpha > 0.003f)
                drawn.picture = output(p.map(b));
        }
    }
    if (raw) {
        std::uint64_t serial = 0;
        if (ImageId u = m_backend->upload(raw->texture, serial)) {
            record(u, p.map(b), raw->color, raw->color.a * p.alpha, p.angle, serial);
            drawn.picture = output(p.map(b));
        } else {
            // No image for the texture yet or at all: its area is filled with the tint, and no
            // picture is reported.
            fill(p, b, raw->color, 0);
        }
    }
    if (label && !label->text.empty()) {
        int px = static_cast<int>(std::lround(label->font_size * p.unit));
        if (px >= 4) {
            // Wrapped at the box's width and shrunk until it fits the box, on every platform alike.
            TextFit fit = fit_text(label->text, px, label->bold, label->align, b);
            drawn.text
                = output(draw_text(p, label->text, fit.px, label->bold, label->color, label->align, fit.wrap, b));
        }
    }
    if (field)
        field_text(engine, p, object, { 1, 1, 1, usable ? 1.0f : 0.55f });
    if (ring) {
        // The ring is larger than the control by this much on each side, 5 pixels at unit 1. The
        // radius grows by the same amount, so the corners stay parallel to the control's.
        float grow = 3 * p.unit + 2;
        fill(p, { b.x - grow, b.y - grow, b.w + 2 * grow, b.h + 2 * grow }, accent, radius + grow,
            std::max(2.0f, 4 * p.unit));
    }
}

void FrameRecorder::draw_dropdown_list(Engine& engine)
{
    Dropdown* d = engine.events().open_dropdown();
    DropdownList list = engine.events().dropdown_list(engine);
    if (!d || list.rows <= 0)
        return;
    // The list may reach beyond the scroll view that holds its dropdown, so it is drawn without
    // that view's clip. Its Place is built by hand and so takes no part in animations or fading.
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
        // The chosen row keeps its own colour even under the pointer.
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
    // Drawn last, so the row fills do not cover the outline.
    fill(p, a, { 0.8f, 0.83f, 0.87f, 1 }, radius, std::max(1.0f, 2 * p.unit));
}

// The window pixels a call may touch: its rectangle (turned, its circumscribed square) inside
// its clip, with a pixel of margin for filtering at the edges.
DrawBox FrameRecorder::bounds(const DrawCall& c) const
{
    float x0 = c.x, y0 = c.y, x1 = c.x + c.w, y1 = c.y + c.h;
    if (c.angle != 0) {
        // Half the diagonal reaches the corners at whatever angle: a 30 x 40 rectangle gets 25 on
        // each side of its centre.
        float cx = c.x + c.w / 2, cy = c.y + c.h / 2, half = std::hypot(c.w, c.h) / 2;
        x0 = cx - half, y0 = cy - half, x1 = cx + half, y1 = cy + half;
    }
    DrawBox box { pixel(std::floor(x0)) - 1, pixel(std::floor(y0)) - 1, pixel(std::ceil(x1)) + 1,
        pixel(std::ceil(y1)) + 1 };
    // A call wholly outside its clip or the window ends up with x0 >= x1 or y0 >= y1; damage()
    // drops such boxes.
    if (c.clipped)
        box = { std::max(box.x0, c.clip_x), std::max(box.y0, c.clip_y), std::min(box.x1, c.clip_x + c.clip_w),
            std::min(box.y1, c.clip_y + c.clip_h) };
    return { std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, m_width), std::min(box.y1, m_height) };
}

// The regions where this frame's calls differ from the last frame's: the calls between the
// common start and end of the two lists, and where the lists are as long, only the calls that
// differ place by place. Overlapping regions are joined, so each is drawn once.
void FrameRecorder::damage(std::vector<DrawBox>& boxes) const
{
    std::size_t n = m_calls.size(), m = m_last.size(), first = 0, tail = 0;
    while (first < n && first < m && m_calls[first] == m_last[first])
        ++first;
    if (first == n && first == m)
        return;
    // The limits keep the common end from reusing calls already counted in the common start. When
    // A B becomes A X B, one call matches at each end and just X is redrawn.
    while (tail < n - first && tail < m - first && m_calls[n - 1 - tail] == m_last[m - 1 - tail])
        ++tail;
    for (std::size_t i = first; i < n - tail; ++i)
        if (n != m || !(m_calls[i] == m_last[i])) {
            boxes.push_back(bounds(m_calls[i]));
            // The old place needs redrawing as well as the new one, or a moved object would leave
            // its former picture behind.
            if (n == m)
                boxes.push_back(bounds(m_last[i]));
        }
    if (n != m)
        for (std::size_t i = first; i < m - tail; ++i)
            boxes.push_back(bounds(m_last[i]));
    std::erase_if(boxes, [](const DrawBox& b) { return b.x0 >= b.x1 || b.y0 >= b.y1; });
    // Many scattered changes cost more to sort out than to draw as one.
    constexpr std::size_t most = 48;
    auto join = [](DrawBox& a, const DrawBox& b) {
        a = { std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1) };
    };
    if (boxes.size() > most) {
        DrawBox all = boxes.front();
        for (const DrawBox& b : boxes)
            join(all, b);
        boxes.clear();
        boxes.push_back(all);
        return;
    }
    // A joined box can reach one that was passed over before, so the passes repeat until none
    // joins. This ends, as each join removes a box. Boxes that merely share an edge, such as 0 to
    // 10 and 10 to 20, stay apart.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const DrawBox &a = boxes[i], &b = boxes[j];
                if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1) {
                    join(boxes[i], b);
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                    // Erasing moved the next box into place j, which must be looked at too.
                    --j;
                }
            }
    }
}

void FrameRecorder::resize(int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    // The last frame's calls were placed for the old size, so the next frame is drawn whole
    // instead of being compared with them.
    m_drawn = false;
}

bool FrameRecorder::draw(Engine& engine, DrawBackend& backend)
{
    m_backend = &backend;
    m_calls.clear();
    m_objects.clear();
    m_clipped = false;
    m_next_change_ticks = 0;
    if (Scene* scene = engine.scene()) {
        const Input& input = engine.input();
        // Must come before the objects are drawn, since draw_object() picks each button's tint by
        // it.
        m_hot = control_of(layout::hit_test(*scene, input.pointer_position()));
        m_held = input.pointer_held();
        for (Object* o : layout::draw_order(*scene))
            draw_object(engine, *o);
        draw_dropdown_list(engine);
    }
    set_clip(nullptr);
    std::vector<DrawBox> boxes;
    // A first or invalidated frame is redrawn whole even when its calls are the same, because the
    // output does not hold them. Without partial drawing, one differing call is enough to redraw
    // everything.
    if (!m_drawn || m_redraw || !m_partial) {
        if (!m_drawn || m_redraw || !(m_calls == m_last))
            boxes.push_back({ 0, 0, m_width, m_height });
    } else {
        damage(boxes);
    }
    m_changed = !boxes.empty();
    m_redrawn_pixels = 0;
    for (const DrawBox& b : boxes)
        m_redrawn_pixels += std::uint64_t(std::max(0, b.x1 - b.x0)) * std::uint64_t(std::max(0, b.y1 - b.y0));
    if (m_changed) {
        std::vector<DrawBox> where;
        where.reserve(m_calls.size());
        // Unchanged calls need bounds too: the backend repaints a box from the background up, with
        // all the calls that touch it.
        for (const DrawCall& c : m_calls)
            where.push_back(bounds(c));
        backend.replay(boxes, m_calls, where);
    }
    // Swapping makes this frame the one to compare with next, and keeps both lists' memory for
    // reuse.
    m_last.swap(m_calls);
    m_last_objects.swap(m_objects);
    m_drawn = true;
    m_redraw = false;
    // Called for unchanged frames as well, after the replay, so that the frame number moves on and
    // images are not dropped while still needed.
    backend.end_frame(++m_frame);
    m_backend = nullptr;
    return m_changed;
}

} // namespace tavrosk
