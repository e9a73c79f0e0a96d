#pragma once

#include "platform/base/json_value.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrosk {

// A text that may hold no value (null), as several model fields do.
using Text = std::optional<std::string>;

// The progress model: the one piece of state that outlives every scene. Fields in declared
// order; screens read and write them in place.
struct DataModel {
    std::string projectName = "userZB04_";
    int planetas_visitados = 0;
    bool m1_p1 = false, m1_p2 = false, m1_p3 = false, m1_p4 = false, m1_p5 = false;
    bool m2_p1 = false, m2_p2 = false, m2_p3 = false, m2_p4 = false, m2_p5 = false;
    bool m3_p1 = false, m3_p2 = false, m3_p3 = false, m3_p4 = false, m3_p5 = false, m3_p6 = false;
    bool m4_p1 = false, m4_p2 = false, m4_p3 = false, m4_p4 = false, m4_p5 = false;
    int totFiles = 0;
    JsonValue DB_Array; // null
    int id_list = 0;
    int localidade = 0;
    Text matricula = std::string();
    Text email;
    bool logado = false;
    bool ww_selo1 = false, ww_selo2 = false, ww_selo3 = false, ww_selo4 = false;
    Text my_photo = std::string();
    int ultima_rotacao = 0;
    Text PlayerCards_Array = std::string();
    int games_feitas = 0;
    int games_total = 4;
    int games_tempoA = 0, games_tempoB = 0, games_tempoC = 0, games_tempoD = 0, games_tempoE = 0, games_tempoF = 0,
        games_tempoG = 0, games_tempoH = 0;
    int games_pontosA = 0, games_pontosB = 0, games_pontosC = 0, games_pontosD = 0, games_pontosE = 0,
        games_pontosF = 0, games_pontosG = 0, games_pontosH = 0;
    int ar_feitas = 0;
    int ar_total = 3;
    int ar_tempoA = 0, ar_tempoB = 0, ar_tempoC = 0;
    int cp_feitas = 0;
    int cp_total = 21;
    int cp_tempoA = 0, cp_tempoB = 0, cp_tempoC = 0, cp_tempoD = 0, cp_tempoE = 0, cp_tempoF = 0, cp_tempoG = 0,
        cp_tempoH = 0, cp_tempoI = 0, cp_tempoJ = 0, cp_tempoK = 0, cp_tempoL = 0, cp_tempoM = 0, cp_tempoN = 0,
        cp_tempoO = 0, cp_tempoP = 0, cp_tempoQ = 0, cp_tempoR = 0, cp_tempoS = 0, cp_tempoT = 0, cp_tempoU = 0;
    int cp_pontosA = 0, cp_pontosB = 0, cp_pontosC = 0, cp_pontosD = 0, cp_pontosE = 0, cp_pontosF = 0, cp_pontosG = 0,
        cp_pontosH = 0, cp_pontosI = 0, cp_pontosJ = 0, cp_pontosK = 0, cp_pontosL = 0, cp_pontosM = 0, cp_pontosN = 0,
        cp_pontosO = 0, cp_pontosP = 0, cp_pontosQ = 0, cp_pontosR = 0, cp_pontosS = 0, cp_pontosT = 0, cp_pontosU = 0;
    std::array<Text, 100> users {};
    Text my_level = std::string();
};

// The one global instance.
DataModel& model();

// One field of the model as the profile record, the report and the driver see it.
struct ModelField {
    std::string name;
    std::variant<Text DataModel::*, int DataModel::*, bool DataModel::*> member;
};

// The 99 members of the profile record, in record order.
const std::vector<ModelField>& profile_fields();
// The 67 progress counters, from games_feitas to cp_pontosU, in record order: what the report
// carries, entry i under the names of protocol::kReportFields[i].
const std::vector<ModelField>& progress_fields();
// Every field of the model by name (users[i] included), for the driver: null when unknown.
std::optional<nlohmann::json> model_value(const DataModel& m, std::string_view name);
nlohmann::json model_dump(const DataModel& m);

} // namespace tavrosk
