/*
 * Carries scene-file JSON into C++ values and back, and looks up the descriptions of classes whose
 * fields hold those values. Reading comes in two styles: the read functions return an error text,
 * empty on success, while the convert functions return only true or false and leave the wording to
 * the key codec. Both assign their output only once the whole value has passed, so a refused value
 * keeps the old one. The registry part searches its list of class descriptions by name or by C++
 * type and ties each behaviour to its description.
 */
#include "platform/behaviours/registry.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>

namespace tavrosk {

namespace field_json {

std::string read(const nlohmann::json& v, int& out)
{
    // Two tests give two messages: "5" in quotes is not a number, while 5.5 is a number but not an
    // integer.
    if (!v.is_number())
        return "expects a number";
    if (!v.is_number_integer())
        return "expects an integer";
    // Taken as 64 bits first so the range test sees the real value: 3000000000 is refused here
    // instead of being narrowed to some other int.
    auto n = v.get<std::int64_t>();
    if (n < INT32_MIN || n > INT32_MAX)
        return "integer out of range";
    out = static_cast<int>(n);
    return {};
}

// Whole numbers pass too, so 3 reads as 3.0; true and false do not count as numbers.
template <class T> std::string read_float(const nlohmann::json& v, T& out)
{
    if (!v.is_number())
        return "expects a number";
    out = v.get<T>();
    return {};
}

std::string read(const nlohmann::json& v, float& out) { return read_float(v, out); }
std::string read(const nlohmann::json& v, double& out) { return read_float(v, out); }

std::string read(const nlohmann::json& v, bool& out)
{
    if (!v.is_boolean())
        return "expects true or false";
    out = v.get<bool>();
    return {};
}

std::string read(const nlohmann::json& v, std::string& out)
{
    if (!v.is_string())
        return "expects a text";
    out = v.get<std::string>();
    return {};
}

std::string read(const nlohmann::json& v, std::optional<std::string>& out)
{
    // Null is a valid value here and clears the field, whereas the plain text reader refuses it.
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (!v.is_string())
        return "expects a text or null";
    out = v.get<std::string>();
    return {};
}

std::string read(const nlohmann::json& v, Vec2& out)
{
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
        return "expects [x, y]";
    out = { v[0].get<float>(), v[1].get<float>() };
    return {};
}

std::string read(const nlohmann::json& v, Color& out)
{
    if (!v.is_array() || v.size() != 4)
        return "expects [r, g, b, a]";
    // Components gather in a local array, so a bad third entry leaves the colour as it was rather
    // than half changed.
    float c[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (!v[i].is_number() || v[i].get<float>() < 0 || v[i].get<float>() > 1)
            return "expects [r, g, b, a] from 0 to 1";
        c[i] = v[i].get<float>();
    }
    out = { c[0], c[1], c[2], c[3] };
    return {};
}

std::string read_enum(const nlohmann::json& v, int& out)
{
    if (!v.is_number_integer())
        return "expects an integer";
    out = v.get<int>();
    return {};
}

// nlohmann's own conversions, which the scene files have always been read with.
template <class T> bool convert_as(const nlohmann::json& v, T& out)
{
    // A mismatched type makes get throw before the assignment happens, which keeps out unchanged.
    // Numbers are converted without complaint: 2.7 read into an int gives 2, where read would
    // refuse it.
    try {
        out = v.get<T>();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

bool convert(const nlohmann::json& v, int& out) { return convert_as(v, out); }
bool convert(const nlohmann::json& v, float& out) { return convert_as(v, out); }
bool convert(const nlohmann::json& v, bool& out) { return convert_as(v, out); }
bool convert(const nlohmann::json& v, std::string& out) { return convert_as(v, out); }
bool convert(const nlohmann::json& v, std::vector<std::string>& out) { return convert_as(v, out); }

bool convert(const nlohmann::json& v, Color& out)
{
    if (!v.is_string())
        return false;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    const std::string& s = v.get_ref<const std::string&>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
        return false;
    // Alpha starts at 1, so the six-digit form is opaque.
    float c[4] = { 1, 1, 1, 1 };
    // Each pass takes two digits after the '#', and i / 2 is the component. For "#ff8000", i = 2
    // reads "80", which is 128, and stores 128 / 255 (about 0.502) as green. Seven characters give
    // three passes, nine give four.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        c[i / 2] = float(hi * 16 + lo) / 255.0f;
    }
    out = { c[0], c[1], c[2], c[3] };
    return true;
}

bool convert(const nlohmann::json& v, Vec3& out)
{
    if (!v.is_array() || v.size() < 2 || v.size() > 3)
        return false;
    // Starts from the current value so that a missing z survives: [1, 2] read over (0, 0, 5) gives
    // (1, 2, 5).
    float c[3] = { out.x, out.y, out.z };
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number())
            return false;
        c[i] = v[i].get<float>();
    }
    out = { c[0], c[1], c[2] };
    return true;
}

void write(nlohmann::json& out, const std::vector<std::string>& v) { out = v; }
void write(nlohmann::json& out, const Vec3& v) { out = nlohmann::json::array({ v.x, v.y, v.z }); }

void write_hex(nlohmann::json& out, const Color& v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s = "#";
    for (float f : { v.r, v.g, v.b, v.a }) {
        // Adding 0.5 rounds to the nearest step, so 128 / 255 returns to 128 and prints as "80".
        // Clamping then keeps the digit lookups inside the table: 1.2 becomes 306, then 255. Alpha
        // is always written, so "#ff8000" comes back as "#ff8000ff".
        int n = static_cast<int>(f * 255.0f + 0.5f);
        n = n < 0 ? 0 : n > 255 ? 255 : n;
        s += digits[n / 16];
        s += digits[n % 16];
    }
    out = s;
}

void write(nlohmann::json& out, int v) { out = v; }
void write(nlohmann::json& out, float v) { out = v; }
void write(nlohmann::json& out, double v) { out = v; }
void write(nlohmann::json& out, bool v) { out = v; }
void write(nlohmann::json& out, const std::string& v) { out = v; }
void write(nlohmann::json& out, const std::optional<std::string>& v)
{
    out = v ? nlohmann::json(*v) : nlohmann::json();
}
void write(nlohmann::json& out, const Vec2& v) { out = nlohmann::json::array({ v.x, v.y }); }
void write(nlohmann::json& out, const Color& v) { out = nlohmann::json::array({ v.r, v.g, v.b, v.a }); }

bool is_list(const nlohmann::json& v) { return v.is_array(); }
std::size_t size(const nlohmann::json& v) { return v.size(); }
// The index must be below size(v); it is not checked here.
const nlohmann::json& at(const nlohmann::json& v, std::size_t index) { return v[index]; }
void make_list(nlohmann::json& out) { out = nlohmann::json::array(); }

nlohmann::json& append(nlohmann::json& list)
{
    // The returned reference holds only until the next append, which may move the entries, so
    // write each entry before adding another.
    list.push_back(nullptr);
    return list.back();
}

// A null object with an empty error means the field is deliberately unbound, and the reference
// codec then clears it. A resolver that finds nothing must therefore fill in error.
std::string resolve(const nlohmann::json& v, PathResolver& resolver, Object*& out, std::string& path)
{
    out = nullptr;
    if (v.is_null())
        return {};
    if (!v.is_string())
        return "expects an object path";
    path = v.get<std::string>();
    std::string error;
    out = resolver.resolve(path, error);
    return out ? std::string() : error;
}

void write_path(nlohmann::json& out, const Object* object)
{
    out = object ? nlohmann::json(object->path()) : nlohmann::json();
}

} // namespace field_json

nlohmann::json FieldInfo::get(const Component& c) const
{
    // Stays null if the writer writes nothing, as happens for a named-choice key whose member
    // matches no entry in its table.
    nlohmann::json value;
    write(c, value);
    return value;
}

const FieldInfo* ClassInfo::field(std::string_view n) const
{
    for (const auto& f : fields)
        if (f.name == n)
            return &f;
    return nullptr;
}

const OpInfo* ClassInfo::op(std::string_view n) const
{
    for (const auto& o : ops)
        if (o.name == n)
            return &o;
    return nullptr;
}

// The pointer stays good as more classes are added, because the list owns each description through
// its own allocation. If a name was registered twice, the earlier one is found.
const ClassInfo* Registry::find(std::string_view name) const
{
    for (const auto& c : m_classes)
        if (c->name == name)
            return c.get();
    return nullptr;
}

std::unique_ptr<Behaviour> Registry::create(const ClassInfo& info) const
{
    // Only for descriptions of behaviours: built-in components leave create empty, and calling it
    // would throw.
    auto b = info.create();
    // The behaviour keeps a plain pointer, so info must outlive it. Setting it here also settles
    // which name applies when one C++ type is registered under several, a case adopt cannot
    // decide.
    b->m_class = &info;
    return b;
}

void Registry::adopt(Behaviour& behaviour) const
{
    if (behaviour.m_class)
        return;
    const ClassInfo* found = nullptr;
    for (const auto& c : m_classes) {
        if (c->type != typeid(behaviour))
            continue;
        // The search goes on past the first match to catch a second one: a family type registered
        // under two names with different rows gives no way to tell which row this object stands
        // for.
        if (found)
            throw std::logic_error("behaviour type registered as both " + found->name + " and " + c->name
                + ": add it through the registry");
        found = c.get();
    }
    if (!found)
        throw std::logic_error(std::string("behaviour type ") + typeid(behaviour).name() + " is not registered");
    behaviour.m_class = found;
}

} // namespace tavrosk
