/*
 * Holds the one progress model and lists its fields as pairs of name and member pointer, so
 * lookups by name and the full dump walk one table. The progress counters come from the report's
 * field list, and the profile table ends with them. A few members outside the profile record are
 * reached by separate branches on their names.
 */
#include "core/data_model.h"

#include "protocol/report_fields.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace tavrosk {

// Built on the first call, so code running during static initialisation can already use it.
DataModel& model()
{
    static DataModel instance;
    return instance;
}

// The name is the member's own spelling, so renaming a member in DataModel also changes the name
// it is looked up by.
#define TVK_F(x)                                                                                                       \
    ModelField { #x, &DataModel::x }
#define TVK_P5(w) TVK_F(w##_p1), TVK_F(w##_p2), TVK_F(w##_p3), TVK_F(w##_p4), TVK_F(w##_p5)
#define TVK_REPORT_FIELD(member, upload, download, column) TVK_F(member),

const std::vector<ModelField>& progress_fields()
{
    static const std::vector<ModelField> fields { TAVROSK_REPORT_FIELDS(TVK_REPORT_FIELD) };
    return fields;
}

const std::vector<ModelField>& profile_fields()
{
    static const std::vector<ModelField> fields = [] {
        // These 32 entries come first and the 67 counters follow, which makes the record's 99; an
        // entry's place here is its place in the record.
        std::vector<ModelField> f {
            TVK_F(matricula),
            TVK_F(email),
            TVK_F(planetas_visitados),
            TVK_P5(m1),
            TVK_P5(m2),
            TVK_P5(m3),
            TVK_F(m3_p6),
            TVK_P5(m4),
            TVK_F(localidade),
            TVK_F(ww_selo1),
            TVK_F(ww_selo2),
            TVK_F(ww_selo3),
            TVK_F(ww_selo4),
            TVK_F(my_photo),
            TVK_F(ultima_rotacao),
            TVK_F(PlayerCards_Array),
        };
        const auto& progress = progress_fields();
        f.insert(f.end(), progress.begin(), progress.end());
        return f;
    }();
    return fields;
}

#undef TVK_F
#undef TVK_P5
#undef TVK_REPORT_FIELD

static nlohmann::json value_of(const DataModel& m, const ModelField& f)
{
    // A Text without a value becomes JSON null, which keeps it distinct from an empty string.
    return std::visit(
        [&](auto member) -> nlohmann::json {
            const auto& v = m.*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Text>)
                return v ? nlohmann::json(*v) : nlohmann::json();
            else
                return v;
        },
        f.member);
}

// Fields outside the profile record that the driver may read.
static std::optional<nlohmann::json> extra_value(const DataModel& m, std::string_view name)
{
    auto text = [](const Text& t) { return t ? nlohmann::json(*t) : nlohmann::json(); };
    if (name == "projectName")
        return m.projectName;
    if (name == "totFiles")
        return m.totFiles;
    if (name == "DB_Array")
        return *m.DB_Array;
    if (name == "id_list")
        return m.id_list;
    if (name == "logado")
        return m.logado;
    if (name == "my_level")
        return text(m.my_level);
    if (name == "users") {
        nlohmann::json a = nlohmann::json::array();
        for (const auto& u : m.users)
            a.push_back(text(u));
        return a;
    }
    if (name.starts_with("users[") && name.ends_with("]")) {
        // For "users[42]", nine characters long, this takes two characters from position 6: "42".
        // The limit of three digits keeps the index from overflowing.
        std::string_view digits = name.substr(6, name.size() - 7);
        if (digits.empty() || digits.size() > 3)
            return std::nullopt;
        std::size_t index = 0;
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            index = index * 10 + std::size_t(c - '0');
        }
        if (index >= m.users.size())
            return std::nullopt;
        return text(m.users[index]);
    }
    return std::nullopt;
}

std::optional<nlohmann::json> model_value(const DataModel& m, std::string_view name)
{
    for (const auto& f : profile_fields())
        if (f.name == name)
            return value_of(m, f);
    return extra_value(m, name);
}

nlohmann::json model_dump(const DataModel& m)
{
    nlohmann::json out = nlohmann::json::object();
    // The result is dereferenced unchecked, so a name added here needs its branch in extra_value
    // first.
    for (const char* name : { "projectName", "logado", "my_level", "id_list" })
        out[name] = *extra_value(m, name);
    for (const auto& f : profile_fields())
        out[f.name] = value_of(m, f);
    out["users"] = *extra_value(m, "users");
    return out;
}

} // namespace tavrosk
