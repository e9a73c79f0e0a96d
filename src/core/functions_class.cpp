/*
 * Runs the activity clock, shows messages in the popup and moves the shared progress model to and
 * from profile files. A save checks the id, encodes the model, writes the file, sends the report
 * if asked, and waits for storage to settle before it goes on to the report's answer or the next
 * scene. A failure before that point ends in the popup and leaves the scene as it is. Loading
 * decodes a file into the same model, and the user list is rebuilt from the file names in the data
 * folder.
 */
#include "core/functions_class.h"

#include "core/profile_store.h"
#include "core/settings.h"
#include "platform/engine/engine.h"
#include "platform/io/files.h"
#include "platform/io/storage.h"
#include "platform/base/text.h"

#include <cmath>

namespace tavrosk {

namespace {
constexpr const char* download_path = "/vorna_app/pelmar/load_user2_zb.php";
// Must not exceed the size of DataModel::users, because GetUsers checks its index against this
// number alone.
constexpr std::size_t max_profiles = 100;
} // namespace

// The operation named Save is bound to SaveAndSync, so a control that uses it also sends the
// report.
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
    : AccountURL(report_upload_url())
    , AccountURL_Load(app_settings().service_url + download_path)
{
}

void FunctionsClass::log(const std::string& line) { engine().log().line(line); }

void FunctionsClass::set_loading(bool shown)
{
    if (Object* o = loading.get())
        o->set_shown(shown);
}

// Works from the floor, so negative halves follow the same rule: -2.5 has floor -3 and difference
// 0.5, and as -3 is odd the result is -2. Results beyond the int range are clamped first, since
// casting them would be undefined.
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

// One call starts the clock from zero and the next stops it. Stopping leaves myTimer and MeuTimer
// in place, so the measured time can still be read; a further call starts again from zero.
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
    // Rounded from the running total each frame, so rounding errors do not add up.
    MeuTimer = round_half_even(myTimer);
    log("Timer: " + std::to_string(MeuTimer));
}

void FunctionsClass::ShowMsg(std::string msg)
{
    // The label is found by position, child 3 of the popup and then its child 0, so reordering
    // those children in a scene sends messages to the log instead.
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

// Null and empty both become the four-letter text NULL in the shared model, so a later test for an
// empty field no longer finds them.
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
        ShowMsg("Error on save data");
        return;
    }
    std::string path = profile_path(id);
    log("<pelmar>Salvando perfil: " + path);
    std::string error;
    std::vector<std::uint8_t> bytes;
    // Encoding comes before any storage call, so a model that cannot be encoded leaves the
    // existing file untouched.
    try {
        bytes = profile::encode(m);
    } catch (const std::exception& e) {
        save_failed(e.what());
        return;
    }
    Storage& storage = engine().storage();
    if (!storage.make_dirs(engine().data_dir())) {
        save_failed("não foi possível criar a pasta " + engine().data_dir());
        return;
    }
    if (!storage.write(path, bytes, error)) {
        save_failed(error);
        return;
    }
    // Stays null without sync, and after_save chooses its path by that.
    ReportSendPtr send;
    if (sync) {
        // Posted here, not in the routine: the report goes even when the routine cannot run.
        send = report_outbox().send(engine(), id, AccountURL, report_form(m));
    }
    // A save counts as done once the file is durable; in a browser that comes a little later.
    if (storage.settled())
        after_save(std::move(scene), std::move(send));
    else
        start_routine(AfterDurableSave(std::move(scene), std::move(send)), "AfterDurableSave");
}

// The parameters are taken by value because the routine outlives the call to Save that starts it.
Routine FunctionsClass::AfterDurableSave(std::string scene, ReportSendPtr send)
{
    co_await wait_until([this] { return engine().storage().settled(); });
    // Settled only means the wait is over, so the error is checked before moving on. A report sent
    // by Save has already gone out by now, whatever this finds.
    if (std::string error = engine().storage().sync_error(); !error.empty()) {
        save_failed(error);
        co_return;
    }
    after_save(std::move(scene), std::move(send));
}

void FunctionsClass::save_failed(const std::string& why)
{
    // The progress stays in the model, and the next save writes all of it; the student is told
    // now, not left on a screen that waits for nothing.
    log("<pelmar>Erro ao salvar perfil: " + why);
    ShowMsg("Error on save data");
}

// The scene is handed to just one of the two paths: with a report pending it travels with the
// routine, otherwise it is loaded here.
void FunctionsClass::after_save(std::string scene, ReportSendPtr send)
{
    if (send) {
        start_routine(SaveDataFromUser(std::move(scene), std::move(send)), "SaveDataFromUser");
    } else {
        engine().load_scene(scene);
    }
}

bool FunctionsClass::read_profile(const std::string& id)
{
    std::string path = profile_path(id);
    const Storage& storage = engine().storage();
    // A missing file is an ordinary outcome and is not logged, unlike a file that cannot be opened
    // or decoded.
    if (!storage.exists(path))
        return false;
    auto bytes = storage.read_all(path);
    if (!bytes) {
        log("<pelmar>Erro ao ler perfil: não foi possível abrir " + path);
        return false;
    }
    std::string error;
    if (!profile::decode_into(*bytes, model(), error)) {
        log("<pelmar>Erro ao ler perfil " + path + ": " + error);
        return false;
    }
    // Set only after a successful decode. The failure paths do not clear it, so a value of true
    // from earlier survives a failed read.
    model().logado = true;
    return true;
}

void FunctionsClass::Load()
{
    // The id is derived from the model, so the fields it is built from must be set before Load is
    // called. The outcome of the read is not passed on to the caller.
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
    // The list is what the folder holds now, however often the scan runs: from entry 0 on, and
    // nothing left behind from an earlier scan.
    i = 0;
    std::fill(m.users.begin(), m.users.end(), Text());
    for (const auto& path : engine().storage().list(engine().data_dir(), ".dat")) {
        // Only the file name: a data folder whose own path holds the prefix must not count.
        std::string name = files::file_name(path);
        // With the prefix "userZB04_", the name "userZB04_ana.dat" leaves "ana.dat" in meuArquivo
        // and "ana" in splitString.
        auto at = name.find(prefix);
        if (at == std::string::npos)
            continue;
        meuArquivo = name.substr(at + prefix.size());
        // Four is the length of ".dat"; a name with nothing before the extension holds no id.
        if (meuArquivo->size() <= 4)
            continue;
        // The loop keeps going past the limit so that the log can tell how many profiles were left
        // out.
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
    // Starts from a fresh model and copies over what must survive, so a field not named below
    // falls back to its default: logado becomes false and the user list is emptied.
    DataModel cleared;
    cleared.projectName = m.projectName;
    cleared.my_level = m.my_level;
    cleared.matricula = std::string();
    cleared.email.reset();
    cleared.my_photo = std::string();
    cleared.PlayerCards_Array.reset();
    // Not redundant with the fresh model: games_total, ar_total and cp_total default to 4, 3 and
    // 21, and this sets them to 0 too. An entry of progress_fields that is not an int would make
    // std::get throw.
    for (const auto& f : progress_fields())
        cleared.*std::get<int DataModel::*>(f.member) = 0;
    // Fields outside the record that the clear leaves as they were.
    cleared.totFiles = m.totFiles;
    cleared.DB_Array = m.DB_Array;
    m = std::move(cleared);
}

void FunctionsClass::LoadData_User() { start_routine(LoadDataFromUser(), "LoadDataFromUser"); }

} // namespace tavrosk
