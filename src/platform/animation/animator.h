#pragma once

#include "platform/behaviours/binding.h"
#include "platform/base/math.h"
#include "platform/scene/object.h"

#include <map>
#include <string>
#include <vector>

namespace tavrosk {

// A visual effect that a state of an animator plays on its object.
enum class Effect { None, Pulse, Shake, FadeIn, FadeOut, Spin, Bounce };

// One state of an animator: entered when its condition holds, plays its effect for its
// duration, and then runs its end bindings (a looping state plays while the condition holds).
struct AnimState {
    enum class When { Trigger, IntEquals, BoolIs };
    std::string name;
    When when = When::Trigger;
    std::string param;
    int value = 0; // IntEquals: the value; BoolIs: 0 or 1
    Effect effect = Effect::None;
    float duration = 0.5f;
    bool loop = false;
    std::vector<Binding> on_end;
};

// How an effect changes its object's look at this moment; the renderer applies it.
struct AnimPose {
    Vec2 offset {};
    float scale = 1;
    float alpha = 1;
    float rotation = 0;
};

class Animator : public Component, public AnimationParameters {
public:
    static constexpr const char* kind = "Animator";
    std::vector<AnimState> states;

    void set_int(const std::string& name, int v) override { m_ints[name] = v; }
    void set_bool(const std::string& name, bool v) override { m_bools[name] = v; }
    void set_trigger(const std::string& name) override { m_triggers[name] = true; }
    void reset_trigger(const std::string& name) { m_triggers.erase(name); }
    int get_int(const std::string& name) const;
    bool get_bool(const std::string& name) const;
    bool trigger_set(const std::string& name) const;

    // Advances by dt: enters states whose condition holds, ends finished ones.
    void update(float dt);
    const AnimState* current() const { return m_current >= 0 ? &states[static_cast<std::size_t>(m_current)] : nullptr; }
    AnimPose pose() const;
    std::unique_ptr<Component> clone() const override { return std::make_unique<Animator>(*this); }
    void remap_refs(const ObjectRemap& r) override
    {
        for (auto& s : states)
            remap_bindings(s.on_end, r);
    }
    void hierarchy_changed(bool active) override;

private:
    bool holds(const AnimState& s) const;
    std::map<std::string, int> m_ints;
    std::map<std::string, bool> m_bools;
    std::map<std::string, bool> m_triggers;
    int m_current = -1;
    float m_time = 0;
    bool m_registered = false;
};

} // namespace tavrosk
