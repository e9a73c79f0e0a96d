#pragma once

#include "platform/behaviours/behaviour.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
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

// A field of a described class: a behaviour's, or a key of a built-in component's block.
struct FieldInfo {
    std::string name;
    std::string type;
    // Sets the field from its scene-file value; returns an error text, empty on success.
    std::function<std::string(Component&, const nlohmann::json&, PathResolver&)> set;
    // Writes the field's value into out, as a scene file would give it.
    std::function<void(const Component&, nlohmann::json& out)> write;
    std::function<void(Component& to, const Component& from, const ObjectRemap&)> copy;
    // For fields that refer to objects: the object held (index -1) or held at entry index.
    std::function<Object*(const Component&, int index)> object;
    // A field the scene must bind for the class to play (the content check names it when
    // unbound); for lists, the fewest entries it needs, every one bound.
    bool required = false;
    std::size_t min_entries = 0;
    // A text naming a file under the content folder, which the scene loader checks is there.
    bool content_file = false;

    nlohmann::json get(const Component& c) const;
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
    // A built-in component (made with create left empty): adds one to an object.
    std::function<Component&(Object&)> attach;
    // Keys of a built-in component's block read after every object exists (bindings, states).
    std::vector<std::string> later_keys;

    const FieldInfo* field(std::string_view n) const;
    const OpInfo* op(std::string_view n) const;
};

// The JSON work of the field codecs, done once in registry.cpp: the codecs below, instantiated
// in every file that describes a class, then need no more of JSON than its name.
namespace field_json {
std::string read(const nlohmann::json& v, int& out);
std::string read(const nlohmann::json& v, float& out);
std::string read(const nlohmann::json& v, double& out);
std::string read(const nlohmann::json& v, bool& out);
std::string read(const nlohmann::json& v, std::string& out);
std::string read(const nlohmann::json& v, std::optional<std::string>& out); // null: no value
std::string read(const nlohmann::json& v, Vec2& out);
std::string read(const nlohmann::json& v, Color& out);
std::string read_enum(const nlohmann::json& v, int& out);
// The built-in components' keys, read as scene files always have: numbers convert among
// themselves, colours are "#rrggbb" or "#rrggbbaa", a 3-vector may leave out z. False: not
// that type (out unchanged).
bool convert(const nlohmann::json& v, int& out);
bool convert(const nlohmann::json& v, float& out);
bool convert(const nlohmann::json& v, bool& out);
bool convert(const nlohmann::json& v, std::string& out);
bool convert(const nlohmann::json& v, std::vector<std::string>& out);
bool convert(const nlohmann::json& v, Color& out);
bool convert(const nlohmann::json& v, Vec3& out);
void write(nlohmann::json& out, const std::vector<std::string>& v);
void write(nlohmann::json& out, const Vec3& v);
void write_hex(nlohmann::json& out, const Color& v);
void write(nlohmann::json& out, int v);
void write(nlohmann::json& out, float v);
void write(nlohmann::json& out, double v);
void write(nlohmann::json& out, bool v);
void write(nlohmann::json& out, const std::string& v);
void write(nlohmann::json& out, const std::optional<std::string>& v); // no value: null
void write(nlohmann::json& out, const Vec2& v);
void write(nlohmann::json& out, const Color& v);
// Lists: whether v is one, its size and entries; out made an empty list, and a null entry
// appended to it for the caller to write.
bool is_list(const nlohmann::json& v);
std::size_t size(const nlohmann::json& v);
const nlohmann::json& at(const nlohmann::json& v, std::size_t index);
void make_list(nlohmann::json& out);
nlohmann::json& append(nlohmann::json& list);
// An object path: null gives no object and no error; path is the text as written.
std::string resolve(const nlohmann::json& v, PathResolver& resolver, Object*& out, std::string& path);
void write_path(nlohmann::json& out, const Object* object); // no object: null
} // namespace field_json

// How a field type reads from a scene file, prints for the driver, and follows a copy.
template <class T, class = void> struct FieldCodec;

template <class T>
struct FieldCodec<T,
    std::enable_if_t<
        std::is_same_v<T,
            int> || std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, bool> || std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>> || std::is_same_v<T, Vec2> || std::is_same_v<T, Color>>> {
    static const char* type()
    {
        if constexpr (std::is_same_v<T, int>)
            return "int";
        else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
            return "float";
        else if constexpr (std::is_same_v<T, bool>)
            return "bool";
        else if constexpr (std::is_same_v<T, Vec2>)
            return "pair of floats";
        else if constexpr (std::is_same_v<T, Color>)
            return "colour";
        else
            return "text";
    }
    static std::string read(T& out, const nlohmann::json& v, PathResolver&) { return field_json::read(v, out); }
    static void write(const T& v, nlohmann::json& out) { field_json::write(out, v); }
    static void copy(T& to, const T& from, const ObjectRemap&) { to = from; }
};

// An enumeration, written as its number.
template <class T> struct FieldCodec<T, std::enable_if_t<std::is_enum_v<T>>> {
    static const char* type() { return "int"; }
    static std::string read(T& out, const nlohmann::json& v, PathResolver&)
    {
        int n = 0;
        std::string error = field_json::read_enum(v, n);
        if (error.empty())
            out = static_cast<T>(n);
        return error;
    }
    static void write(const T& v, nlohmann::json& out) { field_json::write(out, static_cast<int>(v)); }
    static void copy(T& to, const T& from, const ObjectRemap&) { to = from; }
};

// A key of a built-in component's block; its problems are worded whole, naming the key.
template <class T> struct KeyCodec {
    static const char* type()
    {
        if constexpr (std::is_same_v<T, Color>)
            return "colour";
        else if constexpr (std::is_same_v<T, Vec3>)
            return "triple of floats";
        else if constexpr (std::is_same_v<T, std::vector<std::string>>)
            return "list of text";
        else
            return FieldCodec<T>::type();
    }
    static std::string read(T& out, const nlohmann::json& v, const std::string& key)
    {
        if (field_json::convert(v, out))
            return {};
        if constexpr (std::is_same_v<T, Color>)
            return "\"" + key + "\" expects a colour \"#rrggbb\" or \"#rrggbbaa\"";
        else if constexpr (std::is_same_v<T, Vec3>)
            return "\"" + key + "\" expects [x, y] or [x, y, z]";
        else
            return "\"" + key + "\" has the wrong type";
    }
    static void write(const T& v, nlohmann::json& out)
    {
        if constexpr (std::is_same_v<T, Color>)
            field_json::write_hex(out, v);
        else
            field_json::write(out, v);
    }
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
    static std::string read(SceneName& out, const nlohmann::json& v, PathResolver&)
    {
        return field_json::read(v, out.text);
    }
    static void write(const SceneName& v, nlohmann::json& out) { field_json::write(out, v.text); }
    static void copy(SceneName& to, const SceneName& from, const ObjectRemap&) { to = from; }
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
        Object* o = nullptr;
        std::string path;
        if (std::string error = field_json::resolve(v, resolver, o, path); !error.empty())
            return error;
        if (!o) {
            out.reset();
            return {};
        }
        if constexpr (std::is_same_v<T, Object>) {
            out = o->ref();
        } else {
            if (!o->get<T>())
                return "object \"" + path + "\" has no " + T::kind;
            out = o->ref_to<T>();
        }
        return {};
    }
    static void write(const Ref<T>& v, nlohmann::json& out)
    {
        Object* o = v.object();
        field_json::write_path(out, o && v.get() ? o : nullptr);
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
        if (!field_json::is_list(v))
            return "expects a list";
        std::vector<T> items(field_json::size(v));
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::string error = FieldCodec<T>::read(items[i], field_json::at(v, i), resolver);
            if (!error.empty())
                return "entry " + std::to_string(i) + ": " + error;
        }
        out = std::move(items);
        return {};
    }
    static void write(const std::vector<T>& v, nlohmann::json& out)
    {
        field_json::make_list(out);
        for (const auto& item : v)
            FieldCodec<T>::write(item, field_json::append(out));
    }
    static void copy(std::vector<T>& to, const std::vector<T>& from, const ObjectRemap& remap)
    {
        to.resize(from.size());
        for (std::size_t i = 0; i < from.size(); ++i)
            FieldCodec<T>::copy(to[i], from[i], remap);
    }
};

// Each behaviour class describes its fields and operations once, in a static describe(Binder&);
// a built-in component describes the keys of its scene-file block through key().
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

    // A key of a built-in component's block, held in member.
    template <class T, class C> Binder& key(const char* name, T C::*member)
    {
        static_assert(std::is_base_of_v<C, B>);
        return key<T>(
            name, [member](const B& c) { return c.*member; }, [member](B& c, T v) { c.*member = std::move(v); });
    }
    // A key set through the component's own setter.
    template <class T, class Get, class Set> Binder& key(const char* name, Get get, Set set)
    {
        const std::string k = name;
        m_info.fields.push_back(FieldInfo {
            k,
            KeyCodec<T>::type(),
            [k, get, set](Component& c, const nlohmann::json& v, PathResolver&) {
                T value = get(static_cast<const B&>(c));
                std::string error = KeyCodec<T>::read(value, v, k);
                if (error.empty())
                    set(static_cast<B&>(c), std::move(value));
                return error;
            },
            [get](const Component& c, nlohmann::json& out) { KeyCodec<T>::write(get(static_cast<const B&>(c)), out); },
            [get, set](Component& to, const Component& from, const ObjectRemap&) {
                set(static_cast<B&>(to), get(static_cast<const B&>(from)));
            },
            [](const Component&, int) -> Object* { return nullptr; },
        });
        return *this;
    }
    // A key whose value is one of the names given, in the order the error message lists them.
    template <class E, class C, std::size_t N>
    Binder& key(const char* name, E C::*member, const std::pair<const char*, E> (&names)[N])
    {
        static_assert(std::is_base_of_v<C, B> && N >= 2);
        std::string error = m_info.name + ": \"" + name + "\" is ";
        for (std::size_t i = 0; i < N; ++i)
            error += std::string(i == 0 ? "" : i + 1 == N ? " or " : ", ") + names[i].first;
        std::vector<std::pair<std::string, E>> table(std::begin(names), std::end(names));
        const std::string k = name;
        m_info.fields.push_back(FieldInfo {
            k,
            "text",
            [k, member, table, error](Component& c, const nlohmann::json& v, PathResolver&) -> std::string {
                std::string text;
                if (!field_json::convert(v, text))
                    return "\"" + k + "\" has the wrong type";
                for (const auto& [n, e] : table)
                    if (n == text) {
                        static_cast<B&>(c).*member = e;
                        return {};
                    }
                return error;
            },
            [member, table](const Component& c, nlohmann::json& out) {
                for (const auto& entry : table)
                    if (entry.second == static_cast<const B&>(c).*member)
                        field_json::write(out, entry.first);
            },
            [member](Component& to, const Component& from, const ObjectRemap&) {
                static_cast<B&>(to).*member = static_cast<const B&>(from).*member;
            },
            [](const Component&, int) -> Object* { return nullptr; },
        });
        return *this;
    }
    // Marks the key described last as a file under the content folder.
    Binder& content_file()
    {
        m_info.fields.back().content_file = true;
        return *this;
    }
    // A key of the block that the loader reads once every object exists.
    Binder& later(const char* name)
    {
        m_info.later_keys.emplace_back(name);
        return *this;
    }

private:
    // at(b) gives the field's storage in a B, const or not.
    template <class T, class At> Binder& add_field(std::string name, At at)
    {
        m_info.fields.push_back(FieldInfo {
            std::move(name),
            FieldCodec<T>::type(),
            [at](Component& b, const nlohmann::json& v, PathResolver& r) {
                return FieldCodec<T>::read(at(static_cast<B&>(b)), v, r);
            },
            [at](const Component& b, nlohmann::json& out) { FieldCodec<T>::write(at(static_cast<const B&>(b)), out); },
            [at](Component& to, const Component& from, const ObjectRemap& remap) {
                FieldCodec<T>::copy(at(static_cast<B&>(to)), at(static_cast<const B&>(from)), remap);
            },
            [at](const Component& b, int index) { return field_object(at(static_cast<const B&>(b)), index); },
        });
        return *this;
    }

    ClassInfo& m_info;
};

// The one registry of behaviour classes, by their own names; the engine keeps one more of its
// built-in components, by the keys of their blocks.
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
    // Registers the built-in component C under the key of its block in a scene file; describe
    // takes a Binder<C>&.
    template <class C, class Describe> ClassInfo& add_component(std::string key, Describe describe)
    {
        static_assert(std::is_base_of_v<Component, C> && !std::is_base_of_v<Behaviour, C>);
        auto info = std::make_unique<ClassInfo>();
        info->name = std::move(key);
        info->type = typeid(C);
        info->attach = [](Object& o) -> Component& { return o.add<C>(); };
        Binder<C> binder(*info);
        describe(binder);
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
