#pragma once

#include "platform/behaviours/behaviour.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace tavrosk {

struct Binding;

// Turns an object path of a scene file into the object, or says why it cannot.
class PathResolver {
public:
    virtual ~PathResolver() = default;
    virtual Object* resolve(std::string_view path, std::string& error) = 0;
    // Reads a list of bindings (a scene event held in a behaviour field); returns an error text.
    virtual std::string read_bindings(const nlohmann::json& list, std::vector<Binding>& out)
    {
        (void)list;
        (void)out;
        return "bindings cannot be read here";
    }
};

// Maps objects of a copied template onto their copies, so references inside the copy follow it.
using ObjectRemap = std::function<Object*(Object*)>;

// The argument of an operation call: none, an int or a text.
struct OpArg {
    enum class Kind { None, Int, Text };
    Kind kind = Kind::None;
    int number = 0;
    std::string text;
    static OpArg none() { return {}; }
    static OpArg of(int n) { return { Kind::Int, n, std::to_string(n) }; }
    static OpArg of(std::string t) { return { Kind::Text, 0, std::move(t) }; }
};

struct FieldInfo {
    std::string name;
    std::string type;
    // Sets the field from its scene-file value; returns an error text, empty on success.
    std::function<std::string(Behaviour&, const nlohmann::json&, PathResolver&)> set;
    std::function<nlohmann::json(const Behaviour&)> get;
    std::function<void(Behaviour& to, const Behaviour& from, const ObjectRemap&)> copy;
    // For fields that refer to objects: the object held (index -1) or held at entry index.
    std::function<Object*(const Behaviour&, int index)> object;
    // A field the scene must bind for the class to play (the content check names it when
    // unbound); for lists, the fewest entries it needs, every one bound.
    bool required = false;
    std::size_t min_entries = 0;
};

struct OpInfo {
    std::string name;
    OpArg::Kind arg = OpArg::Kind::None;
    std::function<void(Behaviour&, const OpArg&)> invoke;
};

struct ClassInfo {
    std::string name;
    std::type_index type = typeid(Behaviour); // the C++ class that implements it
    std::function<std::unique_ptr<Behaviour>()> create;
    std::vector<FieldInfo> fields;
    std::vector<OpInfo> ops;
    std::vector<std::string> loads; // scene names the class's code may load

    const FieldInfo* field(std::string_view n) const;
    const OpInfo* op(std::string_view n) const;
};

// How a field type reads from a scene file, prints for the driver, and follows a copy; the
// codecs and the Binder that uses them are in binder.h, for the files that describe classes.
template <class T, class = void> struct FieldCodec;
template <class B> class Binder;

// A field that names a scene to load. It reads and prints as a text; its own type lets the
// content check compare every such field with the build list.
struct SceneName {
    std::string text;
    SceneName() = default;
    SceneName(std::string name)
        : text(std::move(name))
    {
    }
    SceneName(const char* name)
        : text(name)
    {
    }
    operator const std::string&() const { return text; }
    friend bool operator==(const SceneName&, const SceneName&) = default;
};

// The one registry of behaviour classes, by their own names.
class Registry {
public:
    // Registers B under name; a family member passes its table row as constructor arguments.
    template <class B, class... Args> ClassInfo& add(std::string name, Args... args)
    {
        auto info = std::make_unique<ClassInfo>();
        info->name = std::move(name);
        info->type = typeid(B);
        info->create = [args...]() -> std::unique_ptr<Behaviour> { return std::make_unique<B>(args...); };
        Binder<B> binder(*info);
        if constexpr (sizeof...(Args) > 0 && requires { B::describe(binder, args...); })
            B::describe(binder, args...); // a family's fields may differ by row
        else
            B::describe(binder);
        m_classes.push_back(std::move(info));
        return *m_classes.back();
    }
    const ClassInfo* find(std::string_view name) const;
    std::unique_ptr<Behaviour> create(const ClassInfo& info) const;
    // Gives a behaviour made in code (Object::add) the class registered for its C++ type.
    // Throws std::logic_error for a type registered under no name or under several, since the
    // behaviour could then be neither found by class name nor bound.
    void adopt(Behaviour& behaviour) const;
    const std::vector<std::unique_ptr<ClassInfo>>& classes() const { return m_classes; }

private:
    std::vector<std::unique_ptr<ClassInfo>> m_classes;
};

} // namespace tavrosk
