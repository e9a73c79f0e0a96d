/*
 * Carries out a control event's bound action on a weakly held target. Call finds a behaviour by
 * class name and then its operation; the other actions go to the object or to an interface that
 * one of its components implements. A missing target, component or operation makes run do nothing.
 */
#include "platform/behaviours/binding.h"

#include "platform/behaviours/behaviour.h"

namespace tavrosk {

// Returns the first match in component order, so a second behaviour of the same class on the
// object is not reached.
static Behaviour* behaviour_on(Object& object, const std::string& class_name)
{
    for (const auto& c : object.components())
        if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->class_name() == class_name)
            return b;
    return nullptr;
}

void Binding::run() const
{
    Object* o = target.get();
    if (!o)
        return;
    switch (action) {
    case Action::Call: {
        Behaviour* b = behaviour_on(*o, class_name);
        if (!b)
            return;
        if (const OpInfo* info = b->class_info().op(op_name))
            info->invoke(*b, arg);
        return;
    }
    case Action::Show:
        o->set_shown(true);
        return;
    case Action::Hide:
        o->set_shown(false);
        return;
    case Action::Toggle:
        o->set_shown(!o->shown());
        return;
    case Action::Play:
        if (auto* s = o->get<Playable>())
            s->play();
        return;
    case Action::SetInt:
        if (auto* a = o->get<AnimationParameters>())
            a->set_int(param, value);
        return;
    case Action::SetBool:
        if (auto* a = o->get<AnimationParameters>())
            a->set_bool(param, value != 0);
        return;
    case Action::Trigger:
        if (auto* a = o->get<AnimationParameters>())
            a->set_trigger(param);
        return;
    }
}

void remap_bindings(std::vector<Binding>& bindings, const ObjectRemap& remap)
{
    // A null from remap leaves the target as it was, so bindings to objects without a counterpart
    // keep them.
    for (auto& b : bindings)
        if (Object* o = b.target.get())
            if (Object* mapped = remap(o))
                b.target = mapped->ref();
}

std::string Binding::describe() const
{
    // Indexed by the enum's value, so the order must follow Action: SetInt is 5 and gives
    // "set_int".
    static const char* names[] = { "call", "show", "hide", "toggle", "play", "set_int", "set_bool", "trigger" };
    std::string text = names[static_cast<int>(action)];
    if (action == Action::Call)
        text += " " + class_name + "." + op_name;
    if (Object* o = target.get())
        text += " on " + o->path();
    return text;
}

} // namespace tavrosk
