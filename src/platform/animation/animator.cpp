/*
 * Plays one state at a time on an object, chosen by named parameters that other code sets. Setting
 * a parameter changes nothing by itself: update reads it, enters or leaves states and runs their
 * end bindings. pose then turns the current state and its elapsed time into an offset, scale,
 * alpha and rotation.
 */
#include "platform/animation/animator.h"

#include "platform/scene/scene.h"

#include <cmath>

namespace tavrosk {

int Animator::get_int(const std::string& name) const
{
    auto it = m_ints.find(name);
    return it == m_ints.end() ? 0 : it->second;
}

bool Animator::get_bool(const std::string& name) const
{
    auto it = m_bools.find(name);
    return it != m_bools.end() && it->second;
}

bool Animator::trigger_set(const std::string& name) const { return m_triggers.count(name) != 0; }

bool Animator::holds(const AnimState& s) const
{
    // Parameters never set read as 0 or false, so a state waiting for 0 holds from the start.
    switch (s.when) {
    case AnimState::When::Trigger:
        return trigger_set(s.param);
    case AnimState::When::IntEquals:
        return get_int(s.param) == s.value;
    case AnimState::When::BoolIs:
        return get_bool(s.param) == (s.value != 0);
    }
    return false;
}

void Animator::update(float dt)
{
    if (m_current >= 0) {
        const AnimState& s = states[static_cast<std::size_t>(m_current)];
        m_time += dt;
        if (s.loop) {
            if (!holds(s))
                m_current = -1;
        } else if (m_time >= s.duration) {
            // Cleared before the bindings run, so they see no current state; a new one can then be
            // entered in this same update.
            m_current = -1;
            auto on_end = s.on_end; // the bindings may change this animator
            for (const auto& b : on_end)
                b.run();
        }
        if (m_current >= 0)
            return;
    }
    // The first state in list order whose condition holds wins.
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (!holds(states[i]))
            continue;
        m_current = static_cast<int>(i);
        m_time = 0;
        // Entering uses the trigger up, so one set_trigger starts one state once.
        if (states[i].when == AnimState::When::Trigger)
            m_triggers.erase(states[i].param);
        return;
    }
}

AnimPose Animator::pose() const
{
    AnimPose p;
    const AnimState* s = current();
    if (!s)
        return p;
    float d = s->duration > 0 ? s->duration : 1;
    // With a duration of 0.5 and 1.25 elapsed, a looping state is at 0.25 / 0.5 = 0.5 of its
    // cycle, while any other stays at 1.
    float t = s->loop ? std::fmod(m_time, d) / d : std::fmin(m_time / d, 1.0f);
    constexpr float pi = 3.14159265f;
    switch (s->effect) {
    case Effect::None:
        break;
    case Effect::Pulse:
        p.scale = 1 + 0.15f * std::sin(t * pi);
        break;
    case Effect::Shake:
        // Three full swings to each side, shrinking to nothing at the end.
        p.offset.x = 24 * std::sin(t * pi * 6) * (1 - t);
        break;
    case Effect::FadeIn:
        p.alpha = t;
        break;
    case Effect::FadeOut:
        p.alpha = 1 - t;
        break;
    case Effect::Spin:
        p.rotation = 360 * t;
        break;
    case Effect::Bounce:
        p.offset.y = 40 * std::fabs(std::sin(t * pi * 2)) * (1 - t);
        break;
    }
    return p;
}

void Animator::hierarchy_changed(bool active)
{
    // The host is told only the first time the object becomes active; hiding and showing it again
    // does not repeat the call.
    if (active && !m_registered) {
        m_registered = true;
        scene().host().component_shown(*this);
    }
}

} // namespace tavrosk
