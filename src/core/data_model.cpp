#include "core/data_model.h"

#include <nlohmann/json.hpp>
#include <cctype>

namespace tavrosk {

DataModel& model()
{
    static DataModel instance;
    return instance;
}

#define TVK_F(x)                                                                                                       \
    ModelField { #x, &DataModel::x }
#define TVK_AC(p) TVK_F(p##A), TVK_F(p##B), TVK_F(p##C)
#define TVK_AH(p) TVK_AC(p), TVK_F(p##D), TVK_F(p##E), TVK_F(p##F), TVK_F(p##G), TVK_F(p##H)
#define TVK_AU(p)                                                                                                      \
    TVK_AH(p), TVK_F(p##I), TVK_F(p##J), TVK_F(p##K), TVK_F(p##L), TVK_F(p##M), TVK_F(p##N), TVK_F(p##O), TVK_F(p##P), \
        TVK_F(p##Q), TVK_F(p##R), TVK_F(p##S), TVK_F(p##T), TVK_F(p##U)
#define TVK_P5(w) TVK_F(w##_p1), TVK_F(w##_p2), TVK_F(w##_p3), TVK_F(w##_p4), TVK_F(w##_p5)

const std::vector<ModelField>& progress_fields()
{
    static const std::vector<ModelField> fields {
        TVK_F(games_feitas),
        TVK_F(games_total),
        TVK_AH(games_tempo),
        TVK_AH(games_pontos),
        TVK_F(ar_feitas),
        TVK_F(ar_total),
        TVK_AC(ar_tempo),
        TVK_F(cp_feitas),
        TVK_F(cp_total),
        TVK_AU(cp_tempo),
        TVK_AU(cp_pontos),
    };
    return fields;
}

const std::vector<ModelField>& profile_fields()
{
    static const std::vector<ModelField> fields = [] {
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
#undef TVK_AC
#undef TVK_AH
#undef TVK_AU
#undef TVK_P5

static nlohmann::json value_of(const DataModel& m, const ModelField& f)
{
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
    for (const char* name : { "projectName", "logado", "my_level", "id_list" })
        out[name] = *extra_value(m, name);
    for (const auto& f : profile_fields())
        out[f.name] = value_of(m, f);
    out["users"] = *extra_value(m, "users");
    return out;
}

// games_tempoA -> Games_TempoA, ar_feitas -> AR_Feitas, cp_pontosU -> CP_PontosU
std::string upload_name(const std::string& field)
{
    auto underscore = field.find('_');
    std::string group = field.substr(0, underscore);
    std::string rest = field.substr(underscore + 1);
    std::string prefix = group == "games" ? "Games" : group == "ar" ? "AR" : "CP";
    rest[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    return prefix + "_" + rest;
}

// games_feitas -> games_completude_feito, ar_tempoA -> augmented-reality_tempo_a
std::string download_name(const std::string& field)
{
    auto underscore = field.find('_');
    std::string group = field.substr(0, underscore);
    std::string rest = field.substr(underscore + 1);
    std::string prefix = group == "games" ? "games" : group == "ar" ? "augmented-reality" : "checkpoints";
    if (rest == "feitas")
        return prefix + "_completude_feito";
    if (rest == "total")
        return prefix + "_completude_total";
    std::string letter(1, static_cast<char>(std::tolower(static_cast<unsigned char>(rest.back()))));
    return prefix + "_" + rest.substr(0, rest.size() - 1) + "_" + letter;
}

} // namespace tavrosk
