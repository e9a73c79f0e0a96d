#include "core/functions_class.h"

#include "core/profile_store.h"
#include "core/settings.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/text.h"

#include <charconv>
#include <cmath>

namespace tavrosk {

namespace {
constexpr const char* upload_path = "/vorna_app/pelmar/save_data_zb.php";
constexpr const char* download_path = "/vorna_app/pelmar/load_user2_zb.php";
constexpr const char* access_error = "Erro de acesso ao sistema!";
constexpr std::size_t max_profiles = 100;
}

void FunctionsClass::describe(Binder<FunctionsClass>& b)
{
    b.field("myTimer", &FunctionsClass::myTimer)
        .field("StartCount", &FunctionsClass::StartCount)
        .field("MeuTimer", &FunctionsClass::MeuTimer)
        .field("meu_id", &FunctionsClass::meu_id)
        .field("meuArquivo", &FunctionsClass::meuArquivo)
        .field("splitString", &FunctionsClass::splitString)
        .field("loading", &FunctionsClass::loading)
        .field("popupErro", &FunctionsClass::popupErro)
        .field("AccountURL", &FunctionsClass::AccountURL)
        .field("AccountURL_Load", &FunctionsClass::AccountURL_Load)
        .field("i", &FunctionsClass::i)
        .op("ChangeTimer", &FunctionsClass::ChangeTimer)
        .op("ShowMsg", &FunctionsClass::ShowMsg)
        .op("AcertoMatriculaEmail", &FunctionsClass::AcertoMatriculaEmail)
        .op("Load", &FunctionsClass::Load)
        .op("GetUsers", &FunctionsClass::GetUsers)
        .op("LimpaDados", &FunctionsClass::LimpaDados)
        .op("LoadData_User", &FunctionsClass::LoadData_User)
        .op("Save", &FunctionsClass::SaveAndSync)
        .loads("menu");
}

FunctionsClass::FunctionsClass()
    : AccountURL(app_settings().service_url + upload_path)
    , AccountURL_Load(app_settings().service_url + download_path)
{
}

void FunctionsClass::log(const std::string& line) { engine().log().line(line); }

void FunctionsClass::set_loading(bool shown)
{
    if (Object* o = loading.get())
        o->set_shown(shown);
}

int round_half_even(double value)
{
    double floor = std::floor(value);
    double diff = value - floor;
    double r = floor;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0))
        r = floor + 1;
    if (r > INT32_MAX)
        return INT32_MAX;
    if (r < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(r);
}

void FunctionsClass::ChangeTimer()
{
    if (StartCount) {
        StartCount = false;
        return;
    }
    myTimer = 0;
    StartCount = true;
}

void FunctionsClass::frame()
{
    if (!StartCount)
        return;
    myTimer += static_cast<float>(engine().delta());
    MeuTimer = round_half_even(myTimer);
    log("Timer: " + std::to_string(MeuTimer));
}

void FunctionsClass::ShowMsg(std::string msg)
{
    Object* popup = popupErro.get();
    Object* holder = popup ? popup->child(3) : nullptr;
    Object* label_object = holder ? holder->child(0) : nullptr;
    Label* label = label_object ? label_object->get<Label>() : nullptr;
    if (!label) {
        // The popup is the one channel for messages; a scene without it still leaves a trace.
        log("<pelmar>ShowMsg sem popup: " + msg);
        return;
    }
    popup->set_shown(true);
    label->text = std::move(msg);
}

void FunctionsClass::AcertoMatriculaEmail()
{
    DataModel& m = model();
    if (!m.matricula || m.matricula->empty()) {
        m.matricula = "NULL";
        log("Editei a matricula: " + *m.matricula);
    }
    if (!m.email || m.email->empty()) {
        m.email = "NULL";
        log("Editei o email: " + *m.email);
    }
}

std::string FunctionsClass::profile_path(const std::string& id) const
{
    return profile::path_of(engine().data_dir(), model(), id);
}

void FunctionsClass::Save(std::string scene, bool sync)
{
    DataModel& m = model();
    std::string id = profile::id_of(m);
    meu_id = id;
    if (!profile::safe_id(id)) {
        log("<pelmar>Perfil recusado, id inválido: " + sanitize_utf8(id));
        return;
    }
    std::string path = profile_path(id);
    log("<pelmar>Salvando perfil: " + path);
    std::string error;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = profile::encode(m);
    } catch (const std::exception& e) {
        log(std::string("<pelmar>Erro ao salvar perfil: ") + e.what());
        return;
    }
    files::make_dirs(engine().data_dir());
    if (!files::write_atomic(path, bytes, &error)) {
        log("<pelmar>Erro ao salvar perfil: " + error);
        return;
    }
    if (sync)
        start_routine(SaveDataFromUser(std::move(scene)), "SaveDataFromUser");
    else
        engine().load_scene(scene);
}

bool FunctionsClass::read_profile(const std::string& id)
{
    std::string path = profile_path(id);
    if (!files::exists(path))
        return false;
    auto bytes = files::read_all(path);
    if (!bytes) {
        log("<pelmar>Erro ao ler perfil: não foi possível abrir " + path);
        return false;
    }
    std::string error;
    if (!profile::decode_into(*bytes, model(), error)) {
        log("<pelmar>Erro ao ler perfil " + path + ": " + error);
        return false;
    }
    model().logado = true;
    return true;
}

void FunctionsClass::Load()
{
    std::string id = profile::id_of(model());
    meu_id = id;
    if (!profile::safe_id(id)) {
        log("<pelmar>Perfil recusado, id inválido: " + sanitize_utf8(id));
        return;
    }
    read_profile(id);
}

void FunctionsClass::GetUsers()
{
    DataModel& m = model();
    const std::string& prefix = m.projectName;
    std::size_t skipped = 0;
    for (const auto& path : files::list(engine().data_dir(), ".dat")) {
        // Only the file name: a data folder whose own path holds the prefix must not count.
        std::string name = files::file_name(path);
        auto at = name.find(prefix);
        if (at == std::string::npos)
            continue;
        meuArquivo = name.substr(at + prefix.size());
        if (meuArquivo->size() <= 4)
            continue;
        if (static_cast<std::size_t>(i) >= max_profiles) {
            ++skipped;
            continue;
        }
        splitString = meuArquivo->substr(0, meuArquivo->size() - 4);
        m.users[static_cast<std::size_t>(i)] = splitString;
        ++i;
    }
    if (skipped)
        log("<pelmar>Limite de " + std::to_string(max_profiles) + " perfis: " + std::to_string(skipped) + " ignorados");
}

void FunctionsClass::LimpaDados()
{
    DataModel& m = model();
    DataModel cleared;
    cleared.projectName = m.projectName;
    cleared.my_level = m.my_level;
    cleared.matricula = std::string();
    cleared.email.reset();
    cleared.my_photo = std::string();
    cleared.PlayerCards_Array.reset();
    for (const auto& f : progress_fields())
        cleared.*std::get<int DataModel::*>(f.member) = 0;
    // Fields outside the record that the clear leaves as they were.
    cleared.totFiles = m.totFiles;
    cleared.DB_Array = m.DB_Array;
    m = std::move(cleared);
}

void FunctionsClass::LoadData_User() { start_routine(LoadDataFromUser(), "LoadDataFromUser"); }

Routine FunctionsClass::SaveDataFromUser(std::string scene)
{
    set_loading(true);
    const DataModel& m = model();
    FormFields form {
        { "myform_hash", app_settings().report_token },
        { "app_id", "10" },
        { "Matricula", m.matricula.value_or("") },
        { "Email", m.email.value_or("") },
    };
    for (const auto& f : progress_fields())
        form.emplace_back(upload_name(f.name), std::to_string(m.*std::get<int DataModel::*>(f.member)));
    WebRequestPtr request = engine().http().post_form(AccountURL, form);
    co_await wait_for(request);
    if (request->failed()) {
        log(request->error());
        set_loading(false);
        ShowMsg(access_error);
    } else {
        const std::string& reply = request->text();
        log(reply + " " + std::to_string(utf8_length(reply)));
        // The service answers a line break and then the confirmation.
        if (utf8_length(reply) >= 17 && utf8_substr(reply, 1, 16) == "relatório salvo!") {
            log("<pelmar>Relatorio Salvo OK!");
        } else {
            log("<pelmar>ERRO");
            set_loading(false);
            ShowMsg("Error on save data");
        }
    }
    log("--------- FIM SAVE ----------");
    set_loading(false);
    if (utf8_length(scene) >= 2)
        engine().load_scene(scene);
}

int FunctionsClass::report_number(const nlohmann::json& report, const std::string& member)
{
    if (!report.is_object())
        return 0;
    auto it = report.find(member);
    if (it == report.end() || !it->is_string())
        return 0;
    std::string text = it->get<std::string>();
    std::size_t start = text.find_first_not_of(" \t");
    std::size_t end = text.find_last_not_of(" \t");
    std::string_view digits = start == std::string::npos ? std::string_view {} : std::string_view(text).substr(start, end - start + 1);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) {
        log("<pelmar>Valor inválido em " + member + ": " + sanitize_utf8(text));
        return 0;
    }
    return value;
}

void FunctionsClass::apply_report(const nlohmann::json& report)
{
    DataModel& m = model();
    m.localidade = 0;
    m.logado = true;
    m.my_photo = std::string();
    m.ultima_rotacao = 0;
    m.PlayerCards_Array = std::string();
    bool* flags[] = {
        &m.m1_p1, &m.m1_p2, &m.m1_p3, &m.m1_p4, &m.m1_p5, &m.m2_p1, &m.m2_p2, &m.m2_p3, &m.m2_p4, &m.m2_p5,
        &m.m3_p1, &m.m3_p2, &m.m3_p3, &m.m3_p4, &m.m3_p5, &m.m3_p6, &m.m4_p1, &m.m4_p2, &m.m4_p3, &m.m4_p4, &m.m4_p5,
    };
    std::size_t letter = 0;
    bool counted = false;
    for (const auto& f : progress_fields()) {
        int& field = m.*std::get<int DataModel::*>(f.member);
        field = report_number(report, download_name(f.name));
        if (f.name.starts_with("cp_tempo")) {
            if (!counted) {
                m.planetas_visitados = 0;
                counted = true;
            }
            // Times in letter order mark the visited flags in flag order; a zero never clears one.
            if (field > 0) {
                *flags[letter] = true;
                ++m.planetas_visitados;
            }
            ++letter;
        }
    }
    std::string total = report.is_object() && report.contains("games_completude_total") && report["games_completude_total"].is_string()
        ? report["games_completude_total"].get<std::string>()
        : std::string();
    log(">>>>>> RECEBI COMPLETUDE: " + std::to_string(m.games_feitas) + " / " + total);
}

Routine FunctionsClass::LoadDataFromUser()
{
    const DataModel& m = model();
    FormFields form {
        { "myform_hash", app_settings().report_token },
        { "app_id", "8" },
        { "matricula", m.matricula.value_or("") },
        { "email", m.email.value_or("") },
    };
    log("<pelmar>Fazendo POST ->" + m.matricula.value_or(""));
    WebRequestPtr request = engine().http().post_form(AccountURL_Load, form);
    co_await wait_for(request);
    log(request->text());
    log(request->error());
    if (request->failed()) {
        // Saving now would write the model as it was before the sign-in over the student's
        // profile file: stay on the sign-in screen instead.
        ShowMsg(access_error);
        co_return;
    }
    const std::string& reply = request->text();
    nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    ServerArray = parsed.is_array() ? parsed : nlohmann::json::array();
    bool applied = false;
    if (!ServerArray.empty()) {
        if (utf8_length(reply) == 4)
            log("Não foram encontrados dados deste user no Sorrelin");
        else {
            apply_report(ServerArray[0]);
            applied = true;
        }
    }
    // With no report from the service, progress that only this phone holds is kept.
    if (!applied) {
        std::string id = profile::id_of(model());
        if (profile::safe_id(id))
            read_profile(id);
    }
    Save("menu", false);
}

std::shared_ptr<Texture> FunctionsClass::ResampleAndCrop(const Texture& source, int targetWidth, int targetHeight)
{
    auto out = std::make_shared<Texture>();
    int sw = source.width, sh = source.height;
    if (targetWidth <= 0 || targetHeight <= 0 || sw <= 0 || sh <= 0
        || source.rgba.size() < static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh) * 4)
        return out;
    out->width = targetWidth;
    out->height = targetHeight;
    out->rgba.assign(static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(targetHeight) * 4, 0);
    float source_aspect = float(sw) / float(sh);
    float target_aspect = float(targetWidth) / float(targetHeight);
    float scale;
    int off_x = 0, off_y = 0;
    if (source_aspect > target_aspect) {
        scale = float(targetHeight) / float(sh);
        off_x = static_cast<int>((float(sw) - target_aspect * float(sh)) * 0.5f);
    } else {
        scale = float(targetWidth) / float(sw);
        off_y = static_cast<int>((float(sh) - float(sw) / target_aspect) * 0.5f);
    }
    auto at = [&](int x, int y, int c) -> float {
        return source.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(x)) * 4 + static_cast<std::size_t>(c)];
    };
    for (int y = 0; y < targetHeight; ++y) {
        float fy = float(off_y) + float(y) / scale;
        int y0 = static_cast<int>(fy);
        if (y0 >= sh) {
            y0 = sh - 1;
            fy = float(sh - 1);
        }
        int y1 = std::min(y0 + 1, sh - 1);
        float ty = fy - float(y0);
        for (int x = 0; x < targetWidth; ++x) {
            float fx = float(off_x) + float(x) / scale;
            int x0 = static_cast<int>(fx);
            if (x0 >= sw) {
                x0 = sw - 1;
                fx = float(sw - 1);
            }
            int x1 = std::min(x0 + 1, sw - 1);
            float tx = fx - float(x0);
            for (int c = 0; c < 4; ++c) {
                float v = at(x0, y0, c) * (1 - ty) * (1 - tx) + at(x0, y1, c) * ty * (1 - tx)
                    + at(x1, y0, c) * (1 - ty) * tx + at(x1, y1, c) * ty * tx;
                out->rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(targetWidth) + static_cast<std::size_t>(x)) * 4
                    + static_cast<std::size_t>(c)]
                    = static_cast<std::uint8_t>(v);
            }
        }
    }
    out->version = 1;
    return out;
}

} // namespace tavrosk
