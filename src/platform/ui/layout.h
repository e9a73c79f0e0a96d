#pragma once

#include "platform/base/math.h"

#include <vector>

namespace tavrosk {

class Object;
class Scene;

// Layout against the reference resolution: content is authored for a 1080 x 1920 portrait screen
// and every root canvas is scaled to fit the real one.
namespace layout {

constexpr Vec2 reference_resolution { 1080, 1920 };

float scale_factor(Vec2 screen);
// Root canvases cover the screen; scroll lists place their content; rows line up their items.
void fit_canvases(Scene& scene, Vec2 screen);
// Where the object's layout rectangle (or its point, without one) lies on the screen, y up.
Rect screen_rect(const Object& object);
// Objects shown in hierarchy, back to front: canvases in order, overlay canvases above all, by
// sorting order.
std::vector<Object*> draw_order(const Scene& scene);
// The front-most object under the point that takes pointer input, or null. Parts of a scroll
// list's content outside its viewport take none.
Object* hit_test(const Scene& scene, Vec2 point);
// What hides the whole control from the pointer: the front-most object drawn over it that takes
// pointer input and spans all of the control's reachable area (a cover, a popup, an overlay).
// Null when some part of the control can still be pressed.
const Object* cover_of(const Object& control);
// The viewport of the scroll lists around the object (their intersection), when there is one.
bool scroll_clip(const Object& object, Rect& clip);
Rect intersect(const Rect& a, const Rect& b);
// The alpha that canvas groups above it give to the object.
float group_alpha(const Object& object);

} // namespace layout
} // namespace tavrosk
