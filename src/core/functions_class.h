#pragma once

#include "core/data_model.h"
#include "core/report_outbox.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/widgets.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace tavrosk {

struct Texture;

// The per-scene service object: the activity clock, the message popup, the profile operations
// and the progress report exchange. Every screen with progress, sign-in or profile work holds
// one in its field `Functions`.
class FunctionsClass : public Behaviour {
public:
    static constexpr const char* kind = "FunctionsClass";
    static void describe(Binder<FunctionsClass>& b);

    FunctionsClass();

    float myTimer = 0;
    bool StartCount = false;
    int MeuTimer = 0;
    Text meu_id;
    Text meuArquivo;
    Text splitString;
    ObjectRef loading;
    ObjectRef popupErro;
    JsonValue ServerArray;
    std::string AccountURL;
    std::string AccountURL_Load;
    JsonValue MyArray;
    int i = 0;

    // Activity clock.
    void ChangeTimer();
    void frame() override;

    void ShowMsg(std::string msg);
    void AcertoMatriculaEmail();

    // Profile operations.
    void Save(std::string scene, bool sync);
    void Load();
    void GetUsers();
    void LimpaDados();
    void LoadData_User();

    // The report exchange routines. The upload's request belongs to the outbox; the routine
    // handles only its answer, and ends with the scene like any other.
    Routine SaveDataFromUser(std::string scene, ReportSendPtr send);
    Routine LoadDataFromUser();

    static std::shared_ptr<Texture> ResampleAndCrop(const Texture& source, int targetWidth, int targetHeight);

    // Binding form of Save with sync on: a control may save and stay (empty scene) or move on.
    void SaveAndSync(std::string scene) { Save(std::move(scene), true); }

private:
    void log(const std::string& line);
    void set_loading(bool shown);
    std::string profile_path(const std::string& id) const;
    // Reads the profile file of the current id into the model; false when there is none or it
    // cannot be read (logged).
    bool read_profile(const std::string& id);
    void apply_report(const nlohmann::json& report);
    // A profile that could not be written (or made durable): logged, and the student told.
    void save_failed(const std::string& why);
    // What a save does once its file is durable: sync with the school, or move on to scene.
    void after_save(std::string scene, ReportSendPtr send);
    Routine AfterDurableSave(std::string scene, ReportSendPtr send);
    int report_number(const nlohmann::json& report, const std::string& member);
};

// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
int round_half_even(double value);

} // namespace tavrosk
