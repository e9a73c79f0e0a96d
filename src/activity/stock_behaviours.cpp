/*
 * Small scene behaviours: setting or fading a label's alpha, hiding an object, and moving an
 * object along its own up direction until it reaches a lower limit and restarts at a random x.
 * Restarts reuse the height captured in created(), so that must run before start().
 */
#include "activity/stock_behaviours.h"
#include "platform/behaviours/registry.h"

#include "platform/engine/engine.h"
#include "platform/scene/scene.h"

#include <algorithm>
#include <cmath>

namespace tavrosk {

void ColorFade::SetTextAlpha(float targetAlpha, const Ref<Label>& tmProText)
{
    if (Label* label = tmProText.get())
        label->color.a = targetAlpha;
}

Routine ColorFade::LerpTextAlpha(float targetAlpha, Ref<Label> tmProText, float lerpTime)
{
    Label* label = tmProText.get();
    if (!label)
        co_return;
    Engine& engine = tmProText.object()->scene().engine();
    const Color from = label->color;
    Color to = from;
    // Only alpha differs, but every pass writes the whole colour, overriding changes made
    // elsewhere during the fade.
    to.a = targetAlpha;
    // With lerpTime zero or negative the loop is skipped and the target is set at once.
    for (double elapsed = 0; elapsed < lerpTime;) {
        float t = std::clamp(static_cast<float>(elapsed / lerpTime), 0.0f, 1.0f);
        label->color = { from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
            from.a + (to.a - from.a) * t };
        elapsed += engine.delta();
        co_await end_of_frame();
        // The label may disappear during the wait, so its pointer is fetched again before use.
        if (!(label = tmProText.get()))
            co_return;
    }
    label->color = to;
}

void DisableObj::describe(Binder<DisableObj>& b) { b.op("Disable", &DisableObj::Disable); }

void DisableObj::Disable() { object().set_shown(false); }

void Mover::describe(Binder<Mover>& b)
{
    b.field("speed", &Mover::speed)
        .field("xPos", &Mover::xPos)
        .field("minYPos", &Mover::minYPos)
        .field("startYPos", &Mover::startYPos)
        .op("RandomPos", &Mover::RandomPos);
}

void Mover::created() { startYPos = object().rect().anchored_position.y; }

void Mover::start() { RandomPos(); }

void Mover::RandomPos() { object().rect().anchored_position = { engine().random().range(xPos.x, xPos.y), startYPos }; }

void Mover::frame()
{
    // Its own up direction, turned by its rotation about the view axis.
    float rad = object().local_rotation().z * 3.14159265358979f / 180.0f;
    float step = speed * static_cast<float>(engine().delta());
    Vec2& p = object().rect().anchored_position;
    // With positive speed, 0 degrees moves straight up, 90 towards negative x, and 180 straight
    // down.
    p.x -= std::sin(rad) * step;
    p.y += std::cos(rad) * step;
    if (p.y <= minYPos)
        RandomPos();
}

} // namespace tavrosk
