#pragma once

#include "platform/scene/object.h"
#include "platform/behaviours/registry.h"

#include <functional>
#include <string>
#include <vector>

namespace tavrosk {

// The components a binding acts on besides behaviours, as far as bindings need to know them:
// sound sources play, animators take parameters. The widgets and the animator implement these.
class Playable {
public:
    virtual ~Playable() = default;
    virtual void play() = 0;
};

class AnimationParameters {
public:
    virtual ~AnimationParameters() = default;
    virtual void set_int(const std::string& name, int value) = 0;
    virtual void set_bool(const std::string& name, bool value) = 0;
    virtual void set_trigger(const std::string& name) = 0;
};

// What a control event does, as the scene file binds it: call an operation of a behaviour, or
// one of the engine's own object operations.
struct Binding {
    enum class Action { Call, Show, Hide, Toggle, Play, SetInt, SetBool, Trigger };
    Action action = Action::Call;
    ObjectRef target; // the object carrying the behaviour, or the object acted upon
    std::string class_name; // Call: the behaviour class on target
    std::string op_name; // Call: its operation
    OpArg arg; // Call: the bound argument
    std::string param; // animator parameter
    int value = 0; // SetInt value, SetBool value (0/1)

    void run() const;
    std::string describe() const;
};

void remap_bindings(std::vector<Binding>& bindings, const ObjectRemap& remap);

// A control event: the scene's bindings in order, then the handlers that code attached.
template <class... Args> class Event {
public:
    using Handler = std::function<void(Args...)>;
    std::vector<Binding> bindings;

    void add_listener(Handler h) { m_handlers.push_back(std::move(h)); }
    void remove_all_listeners() { m_handlers.clear(); }
    std::size_t listener_count() const { return m_handlers.size(); }
    void remap(const ObjectRemap& r) { remap_bindings(bindings, r); }
    void invoke(Args... args) const
    {
        auto bound = bindings; // a binding may change this event while it runs
        for (const auto& b : bound)
            b.run();
        auto handlers = m_handlers;
        for (const auto& h : handlers)
            h(args...);
    }

private:
    std::vector<Handler> m_handlers;
};

// A scene event held in a behaviour field: the scene file gives its bindings as a list; handlers
// that code attached are not copied with a template.
template <class... Args> struct FieldCodec<Event<Args...>> {
    static const char* type() { return "event"; }
    static std::string read(Event<Args...>& out, const nlohmann::json& v, PathResolver& resolver)
    {
        std::vector<Binding> bindings;
        std::string error = resolver.read_bindings(v, bindings);
        if (error.empty())
            out.bindings = std::move(bindings);
        return error;
    }
    static void write(const Event<Args...>& v, nlohmann::json& out)
    {
        field_json::make_list(out);
        for (const auto& b : v.bindings)
            field_json::write(field_json::append(out), b.describe());
    }
    static void copy(Event<Args...>& to, const Event<Args...>& from, const ObjectRemap& remap)
    {
        to.bindings = from.bindings;
        to.remap(remap);
    }
};

} // namespace tavrosk
