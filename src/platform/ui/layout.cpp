/*
 * Sizes the root canvases for the screen and places their content, then answers questions about
 * the result: where an object lies, what is drawn over what, which object a point hits.
 * fit_canvases() writes the rectangles and the query functions read them, so their answers match a
 * new screen size only after it has run. hit_test() and cover_of() both walk draw_order() from its
 * end, which is the front.
 */
#include "platform/ui/layout.h"

#include "platform/animation/animator.h"
#include "platform/scene/object.h"
#include "platform/scene/scene.h"
#include "platform/ui/widgets.h"

#include <algorithm>

namespace tavrosk::layout {

float scale_factor(Vec2 screen)
{
    // The smaller ratio wins, so the whole reference area stays visible: 1080 x 2400 gives min(1,
    // 1.25) = 1, and the spare height becomes extra canvas. A screen without area gets 1, which
    // keeps fit_canvases() from dividing by zero.
    float s = std::min(screen.x / reference_resolution.x, screen.y / reference_resolution.y);
    return s > 0 ? s : 1;
}

static void place_scroll_content(Object& o)
{
    auto* scroll = o.get<ScrollList>();
    Object* content = scroll ? scroll->content() : nullptr;
    if (!content || !content->has_rect())
        return;
    Vec2 range = content->rect_size() - o.rect_size();
    RectLayout& r = content->rect();
    // A position of 1 is the top and 0 the bottom. Content 1000 high in a viewport of 400 has a
    // range of 600, so 0.25 puts it at 450. Content smaller than the viewport stays at 0.
    if (scroll->vertical)
        r.anchored_position.y = (1 - scroll->normalized_position) * std::max(range.y, 0.0f);
    if (scroll->horizontal)
        r.anchored_position.x = -scroll->horizontal_position * std::max(range.x, 0.0f);
}

static void fit_aspect(Object& o)
{
    auto* fitter = o.get<AspectRatioFitter>();
    float ratio = fitter->aspect_ratio;
    if (!o.has_rect() || !(ratio > 0))
        return;
    RectLayout& r = o.rect();
    Vec2 now = o.rect_size();
    using Mode = AspectRatioFitter::Mode;
    switch (fitter->mode) {
    case Mode::WidthControlsHeight:
        // The size counts from the anchors, so only the difference is added: 200 x 150 at ratio 2
        // adds 100 - 150 = -50, whatever the anchors are.
        r.size.y += now.x / ratio - now.y;
        return;
    case Mode::HeightControlsWidth:
        r.size.x += now.y * ratio - now.x;
        return;
    case Mode::FitInParent:
    case Mode::EnvelopeParent: {
        const Object* parent = o.parent();
        if (!parent || !parent->has_rect())
            return;
        Vec2 ps = parent->rect_size();
        Vec2 want { ps.x, ps.x / ratio };
        bool too_tall = want.y > ps.y;
        // In a parent of 400 x 300, ratio 1 wants 400 x 400, too tall: fitting takes 300 x 300 and
        // enveloping keeps it. Ratio 2 wants 400 x 200: fitting keeps that and enveloping takes
        // 600 x 300.
        if (too_tall == (fitter->mode == Mode::FitInParent))
            want = { ps.y * ratio, ps.y };
        // Stretched over the parent, so the size beyond the anchors is the difference.
        r.anchor_min = { 0, 0 };
        r.anchor_max = { 1, 1 };
        r.anchored_position = {};
        r.size = { want.x - ps.x, want.y - ps.y };
        return;
    }
    }
}

static void place_row(Object& o)
{
    float spacing = o.get<RowLayout>()->spacing;
    float width = o.has_rect() ? o.rect_size().x : 0;
    struct Line {
        std::vector<Object*> items;
        float width = 0, height = 0;
    };
    std::vector<Line> lines(1);
    for (auto& c : o.children()) {
        if (!c->shown() || !c->has_rect())
            continue;
        Vec2 size = c->rect_size();
        // An item wider than the row still goes on an empty line, so no line is left without
        // items. With width 300 and spacing 10, two items of 140 take 290; a third would need 440
        // and starts a new line.
        if (!lines.back().items.empty() && lines.back().width + spacing + size.x > width)
            lines.emplace_back();
        Line& line = lines.back();
        line.width += (line.items.empty() ? 0 : spacing) + size.x;
        line.height = std::max(line.height, size.y);
        line.items.push_back(c.get());
    }
    float total = spacing * float(lines.size() - 1);
    for (auto& line : lines)
        total += line.height;
    // The lines are centred as one block. Heights of 50 and 30 with spacing 10 total 90, so y
    // starts at 45 and the lines' centres land at 20 and -30.
    float y = total / 2;
    for (auto& line : lines) {
        float x = -line.width / 2;
        for (Object* item : line.items) {
            // Read before the anchors move, because a stretched item's size depends on them.
            Vec2 size = item->rect_size();
            RectLayout& r = item->rect();
            r.anchor_min = r.anchor_max = r.pivot = { 0.5f, 0.5f };
            r.size = size;
            r.anchored_position = { x + size.x / 2, y - line.height / 2 };
            x += size.x + spacing;
        }
        y -= line.height + spacing;
    }
}

void fit_canvases(Scene& scene, Vec2 screen)
{
    float s = scale_factor(screen);
    for (auto& root : scene.roots()) {
        if (!root->get<Canvas>())
            continue;
        RectLayout& r = root->rect();
        r.anchor_min = r.anchor_max = { 0.5f, 0.5f };
        r.pivot = { 0.5f, 0.5f };
        r.anchored_position = { screen.x / 2, screen.y / 2 };
        // In canvas units; the scale set below brings it back to exactly the screen's pixels.
        r.size = { screen.x / s, screen.y / s };
        root->set_local_scale({ s, s, 1 });
    }
    // Parents before children, so that a fitter inside a fitted parent sees its final size.
    scene.walk([](Object& o) {
        if (o.get<AspectRatioFitter>())
            fit_aspect(o);
        if (o.get<ScrollList>())
            place_scroll_content(o);
        if (o.get<RowLayout>())
            place_row(o);
        return true;
    });
}

Rect screen_rect(const Object& object)
{
    Vec3 p = object.position();
    if (!object.has_rect())
        return { p.x, p.y, 0, 0 };
    Vec2 size = object.rect_size();
    Vec3 scale = object.lossy_scale();
    float w = size.x * scale.x, h = size.y * scale.y;
    const RectLayout& r = *object.rect_if();
    return { p.x - r.pivot.x * w, p.y - r.pivot.y * h, w, h };
}

static void collect(Object& o, std::vector<Object*>& out)
{
    if (!o.shown_in_hierarchy())
        return;
    out.push_back(&o);
    for (auto& c : o.children())
        collect(*c, out);
}

std::vector<Object*> draw_order(const Scene& scene)
{
    std::vector<Object*> roots;
    for (auto& r : scene.roots())
        roots.push_back(r.get());
    auto rank = [](const Object* o) {
        auto* c = o->get<Canvas>();
        return c && c->overlay ? 1 : 0;
    };
    // Other canvases go first in scene order; equal sorting orders also keep scene order, as the
    // sort is stable.
    std::stable_sort(roots.begin(), roots.end(), [&](const Object* a, const Object* b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        if (rank(a) == 1)
            return a->get<Canvas>()->sorting_order < b->get<Canvas>()->sorting_order;
        return false;
    });
    std::vector<Object*> out;
    for (auto* r : roots)
        collect(*r, out);
    return out;
}

// True when a group on the object or above it has blocks_raycasts off, which lets the pointer
// through; one such group is enough.
static bool blocked(const Object& o)
{
    for (const Object* p = &o; p; p = p->parent())
        if (auto* g = p->get<CanvasGroup>(); g && !g->blocks_raycasts)
            return true;
    return false;
}

Rect intersect(const Rect& a, const Rect& b)
{
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return { x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0) };
}

// The search starts at the parent, so a list is not clipped by its own viewport. When it returns
// false, clip is left unwritten.
bool scroll_clip(const Object& object, Rect& clip)
{
    bool any = false;
    for (const Object* p = object.parent(); p; p = p->parent()) {
        if (!p->get<ScrollList>())
            continue;
        Rect r = screen_rect(*p);
        clip = any ? intersect(clip, r) : r;
        any = true;
    }
    return any;
}

static bool takes_pointer(const Object& o)
{
    auto* pic = o.get<Picture>();
    bool target = (pic && pic->raycast_target) || o.get<RawImage>() || o.get<TextInput>() || o.get<Button>()
        || o.get<Dropdown>();
    return target && !blocked(o);
}

// The part of the object that the pointer can reach: its rectangle inside the scroll viewports.
static Rect reachable_rect(const Object& o)
{
    Rect r = screen_rect(o);
    if (Rect clip; scroll_clip(o, clip))
        r = intersect(r, clip);
    return r;
}

Object* hit_test(const Scene& scene, Vec2 point)
{
    auto order = draw_order(scene);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Object* o = *it;
        if (!takes_pointer(*o))
            continue;
        if (!screen_rect(*o).contains(point))
            continue;
        if (Rect clip; scroll_clip(*o, clip) && !clip.contains(point))
            continue;
        return o;
    }
    return nullptr;
}

const Object* cover_of(const Object& control)
{
    if (!control.shown_in_hierarchy())
        return nullptr;
    auto order = draw_order(control.scene());
    auto at = std::find(order.begin(), order.end(), &control);
    if (at == order.end())
        return nullptr;
    // Compares reachable parts, so a cover need not span what a scroll viewport already cuts off.
    Rect area = reachable_rect(control);
    // Only something with an area covers: a point-sized object is in nothing's way.
    auto inside = [&](const Rect& r) {
        return r.w > 0 && r.h > 0 && r.contains({ area.x, area.y }) && r.contains({ area.x + area.w, area.y + area.h });
    };
    for (auto it = order.rbegin(); it != order.rend() && *it != &control; ++it) {
        const Object* o = *it;
        // The control's own parts (its caption, its picture) are drawn after it and are it.
        if (o->is_descendant_of(control) || !takes_pointer(*o))
            continue;
        if (inside(reachable_rect(*o)))
            return o;
    }
    return nullptr;
}

// Factors multiply along the whole chain, the object included: a group at 0.5 inside another at
// 0.5 gives 0.25. Animators on the way count as well.
float group_alpha(const Object& object)
{
    float a = 1;
    for (const Object* p = &object; p; p = p->parent()) {
        if (auto* g = p->get<CanvasGroup>())
            a *= g->alpha;
        if (auto* anim = p->get<Animator>())
            a *= anim->pose().alpha;
    }
    return a;
}

} // namespace tavrosk::layout
