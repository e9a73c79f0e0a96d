#pragma once

#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/widgets.h"

namespace tavrosk {

// Text transparency, at once or as a fade. Shared operations: no instance is needed.
class ColorFade : public Behaviour {
public:
    static constexpr const char* kind = "ColorFade";
    static void describe(Binder<ColorFade>&) { }

    static void SetTextAlpha(float targetAlpha, const Ref<Label>& tmProText);
    // A routine for the caller's behaviour to run. It ends on the exact target colour, however
    // the frames fall, and ends early when the label goes.
    static Routine LerpTextAlpha(float targetAlpha, Ref<Label> tmProText, float lerpTime);
};

// Hides its own object when the scene asks (a button, the end of an animation).
class DisableObj : public Behaviour {
public:
    static constexpr const char* kind = "DisableObj";
    static void describe(Binder<DisableObj>& b);

    void Disable();
};

// A decoration that drifts along its own up direction and, once at or below minYPos, starts
// again at its first height at a random x: a few of them make an endless stream.
class Mover : public Behaviour {
public:
    static constexpr const char* kind = "Mover";
    static void describe(Binder<Mover>& b);

    float speed = 0;
    Vec2 xPos {};
    float minYPos = -1900;
    float startYPos = 0;

    void created() override;
    void start() override;
    void frame() override;
    void RandomPos();
};

} // namespace tavrosk
