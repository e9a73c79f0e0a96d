#pragma once

#include "platform/behaviours/behaviour.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
    // What the class needs of its scene beyond bound fields (a family member's row against the
    // objects the scene gives it): each adds its problems, which the content check names.
    std::vector<std::function<void(const Behaviour&, std::vector<std::string>&)>> scene_checks;

    const FieldInfo* field(std::string_view n) const;
    const OpInfo* op(std::string_view n) const;
};

// How a field type reads from a scene file, prints for the driver, and follows a copy.
template <class T, class = void> struct FieldCodec;

template <class T>
struct FieldCodec<T,
    std::enable_if_t<std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, double>>> {
    static const char* type() { return std::is_same_v<T, int> ? "int" : "float"; }
    static std::string read(T& out, const nlohmann::json& v, PathResolver&)
    {
        if (!v.is_number())
            return "expects a number";
        if constexpr (std::is_same_v<T, int>) {
            if (!v.is_number_integer())
                return "expects an integer";
            auto n = v.get<std::int64_t>();
            if (n < INT32_MIN || n > INT32_MAX)
                return "integer out of range";
            out = static_cast<int>(n);
        } else {
            out = v.get<T>();
        }
        return {};
    }
    static nlohmann::json write(const T& v) { return v; }
    static void copy(T& to, const T& from, const ObjectRemap&) { to = from; }
};

template <> struct FieldCodec<bool> {
    static const char* type() { return "bool"; }
    static std::string read(bool& out, const nlohmann::json& v, PathResolver&)
    {
        if (!v.is_boolean())
            return "expects true or false";
        out = v.get<bool>();
        return {};
    }
    static nlohmann::json write(bool v) { return v; }
    static void copy(bool& to, bool from, const ObjectRemap&) { to = from; }
};

template <> struct FieldCodec<std::string> {
    static const char* type() { return "text"; }
    static std::string read(std::string& out, const nlohmann::json& v, PathResolver&)
    {
        if (!v.is_string())
            return "expects a text";
        out = v.get<std::string>();
        return {};
    }
    static nlohmann::json write(const std::string& v) { return v; }
    static void copy(std::string& to, const std::string& from, const ObjectRemap&) { to = from; }
};

// An enumeration, written as its number.
template <class T> struct FieldCodec<T, std::enable_if_t<std::is_enum_v<T>>> {
    static const char* type() { return "int"; }
    static std::string read(T& out, const nlohmann::json& v, PathResolver&)
    {
        if (!v.is_number_integer())
            return "expects an integer";
        out = static_cast<T>(v.get<int>());
        return {};
    }
    static nlohmann::json write(const T& v) { return static_cast<int>(v); }
    static void copy(T& to, const T& from, const ObjectRemap&) { to = from; }
};

// A pair of floats, written [x, y].
template <> struct FieldCodec<Vec2> {
    static const char* type() { return "pair of floats"; }
    static std::string read(Vec2& out, const nlohmann::json& v, PathResolver&)
    {
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
            return "expects [x, y]";
        out = { v[0].get<float>(), v[1].get<float>() };
        return {};
    }
    static nlohmann::json write(const Vec2& v) { return nlohmann::json::array({ v.x, v.y }); }
    static void copy(Vec2& to, const Vec2& from, const ObjectRemap&) { to = from; }
};

// A colour as four floats from 0 to 1, written [r, g, b, a].
template <> struct FieldCodec<Color> {
    static const char* type() { return "colour"; }
    static std::string read(Color& out, const nlohmann::json& v, PathResolver&)
    {
        if (!v.is_array() || v.size() != 4)
            return "expects [r, g, b, a]";
        float c[4];
        for (std::size_t i = 0; i < 4; ++i) {
            if (!v[i].is_number() || v[i].get<float>() < 0 || v[i].get<float>() > 1)
                return "expects [r, g, b, a] from 0 to 1";
            c[i] = v[i].get<float>();
        }
        out = { c[0], c[1], c[2], c[3] };
        return {};
    }
    static nlohmann::json write(const Color& v) { return nlohmann::json::array({ v.r, v.g, v.b, v.a }); }
    static void copy(Color& to, const Color& from, const ObjectRemap&) { to = from; }
};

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

template <> struct FieldCodec<SceneName> {
    static constexpr const char* type_name = "scene name";
    static const char* type() { return type_name; }
    static std::string read(SceneName& out, const nlohmann::json& v, PathResolver& r)
    {
        return FieldCodec<std::string>::read(out.text, v, r);
    }
    static nlohmann::json write(const SceneName& v) { return v.text; }
    static void copy(SceneName& to, const SceneName& from, const ObjectRemap&) { to = from; }
};

// A text that may hold no value at all (null), as several model texts do.
template <> struct FieldCodec<std::optional<std::string>> {
    static const char* type() { return "text"; }
    static std::string read(std::optional<std::string>& out, const nlohmann::json& v, PathResolver&)
    {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        if (!v.is_string())
            return "expects a text or null";
        out = v.get<std::string>();
        return {};
    }
    static nlohmann::json write(const std::optional<std::string>& v)
    {
        return v ? nlohmann::json(*v) : nlohmann::json();
    }
    static void copy(std::optional<std::string>& to, const std::optional<std::string>& from, const ObjectRemap&)
    {
        to = from;
    }
};

// Fields that hold no object reference answer null.
template <class T> Object* field_object(const T&, int) { return nullptr; }
template <class T> Object* field_object(const Ref<T>& r, int index)
{
    return index < 0 && r.get() ? r.object() : nullptr;
}
template <class T> Object* field_object(const std::vector<T>& v, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < v.size()
        ? field_object(v[static_cast<std::size_t>(index)], -1)
        : nullptr;
}

template <class T> const char* ref_type_name()
{
    if constexpr (std::is_same_v<T, Object>)
        return "object";
    else
        return T::kind;
}

// A reference to a scene object, or to the component (widget or behaviour) it carries.
template <class T> struct FieldCodec<Ref<T>> {
    static const char* type() { return ref_type_name<T>(); }
    static std::string read(Ref<T>& out, const nlohmann::json& v, PathResolver& resolver)
    {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        if (!v.is_string())
            return "expects an object path";
        std::string error;
        Object* o = resolver.resolve(v.get<std::string>(), error);
        if (!o)
            return error;
        if constexpr (std::is_same_v<T, Object>) {
            out = o->ref();
        } else {
            if (!o->get<T>())
                return "object \"" + v.get<std::string>() + "\" has no " + T::kind;
            out = o->ref_to<T>();
        }
        return {};
    }
    static nlohmann::json write(const Ref<T>& v)
    {
        Object* o = v.object();
        return o && v.get() ? nlohmann::json(o->path()) : nlohmann::json();
    }
    static void copy(Ref<T>& to, const Ref<T>& from, const ObjectRemap& remap)
    {
        Object* o = from.get() ? from.object() : nullptr;
        Object* mapped = o ? remap(o) : nullptr;
        if (!mapped)
            to = from;
        else if constexpr (std::is_same_v<T, Object>)
            to = mapped->ref();
        else
            to = mapped->ref_to<T>();
    }
};

template <class T> struct FieldCodec<std::vector<T>> {
    static std::string type_text() { return std::string("list of ") + FieldCodec<T>::type(); }
    static const char* type()
    {
        static const std::string t = type_text();
        return t.c_str();
    }
    static std::string read(std::vector<T>& out, const nlohmann::json& v, PathResolver& resolver)
    {
        if (!v.is_array())
            return "expects a list";
        std::vector<T> items(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::string error = FieldCodec<T>::read(items[i], v[i], resolver);
            if (!error.empty())
                return "entry " + std::to_string(i) + ": " + error;
        }
        out = std::move(items);
        return {};
    }
    static nlohmann::json write(const std::vector<T>& v)
    {
        nlohmann::json a = nlohmann::json::array();
        for (const auto& item : v)
            a.push_back(FieldCodec<T>::write(item));
        return a;
    }
    static void copy(std::vector<T>& to, const std::vector<T>& from, const ObjectRemap& remap)
    {
        to.resize(from.size());
        for (std::size_t i = 0; i < from.size(); ++i)
            FieldCodec<T>::copy(to[i], from[i], remap);
    }
};

// Each behaviour class describes its fields and operations once, in a static describe(Binder&).
template <class B> class Binder {
public:
    explicit Binder(ClassInfo& info)
        : m_info(info)
    {
    }

    template <class T, class C> Binder& field(const char* name, T C::*member)
    {
        static_assert(std::is_base_of_v<C, B>);
        return add_field<T>(
            name, [member](auto& b) -> auto& { return b.*member; });
    }
    // One entry of a fixed array member as a field of its own, for numbered fields
    // ("dragged1" .. "dragged4") that the code walks as a table.
    template <class T, std::size_t N, class C>
    Binder& field(const std::string& name, std::array<T, N> C::*member, std::size_t index)
    {
        static_assert(std::is_base_of_v<C, B>);
        return add_field<T>(
            name, [ member, index ](auto& b) -> auto& { return (b.*member).at(index); });
    }
    // Marks the field described last as one the scene must bind (lists: with at least
    // min_entries entries).
    Binder& required(std::size_t min_entries = 0)
    {
        m_info.fields.back().required = true;
        m_info.fields.back().min_entries = min_entries;
        return *this;
    }

    template <class C> Binder& op(const char* name, void (C::*fn)())
    {
        static_assert(std::is_base_of_v<C, B>);
        m_info.ops.push_back(
            { name, OpArg::Kind::None, [fn](Behaviour& b, const OpArg&) { (static_cast<B&>(b).*fn)(); } });
        return *this;
    }
    template <class C> Binder& op(const char* name, void (C::*fn)(int))
    {
        static_assert(std::is_base_of_v<C, B>);
        m_info.ops.push_back(
            { name, OpArg::Kind::Int, [fn](Behaviour& b, const OpArg& a) { (static_cast<B&>(b).*fn)(a.number); } });
        return *this;
    }
    template <class C> Binder& op(const char* name, void (C::*fn)(std::string))
    {
        static_assert(std::is_base_of_v<C, B>);
        m_info.ops.push_back(
            { name, OpArg::Kind::Text, [fn](Behaviour& b, const OpArg& a) { (static_cast<B&>(b).*fn)(a.text); } });
        return *this;
    }
    // An operation that calls fn(behaviour), for a family whose operations differ only by a number
    // that its row decides ("Click1" .. "ClickN").
    template <class F> Binder& op_calling(std::string name, F fn)
    {
        m_info.ops.push_back(
            { std::move(name), OpArg::Kind::None, [fn](Behaviour& b, const OpArg&) { fn(static_cast<B&>(b)); } });
        return *this;
    }
    // Declares what the class checks of its scene once the fields are bound (the content check runs it).
    template <class C> Binder& scene_check(void (C::*fn)(std::vector<std::string>&) const)
    {
        static_assert(std::is_base_of_v<C, B>);
        m_info.scene_checks.push_back(
            [fn](const Behaviour& b, std::vector<std::string>& problems) { (static_cast<const B&>(b).*fn)(problems); });
        return *this;
    }
    // Declares a scene the class's code loads by name, so the content check can find it missing.
    Binder& loads(const char* scene)
    {
        m_info.loads.emplace_back(scene);
        return *this;
    }

private:
    // at(b) gives the field's storage in a B, const or not.
    template <class T, class At> Binder& add_field(std::string name, At at)
    {
        m_info.fields.push_back(FieldInfo {
            std::move(name),
            FieldCodec<T>::type(),
            [at](Behaviour& b, const nlohmann::json& v, PathResolver& r) {
                return FieldCodec<T>::read(at(static_cast<B&>(b)), v, r);
            },
            [at](const Behaviour& b) { return FieldCodec<T>::write(at(static_cast<const B&>(b))); },
            [at](Behaviour& to, const Behaviour& from, const ObjectRemap& remap) {
                FieldCodec<T>::copy(at(static_cast<B&>(to)), at(static_cast<const B&>(from)), remap);
            },
            [at](const Behaviour& b, int index) { return field_object(at(static_cast<const B&>(b)), index); },
        });
        return *this;
    }

    ClassInfo& m_info;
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
