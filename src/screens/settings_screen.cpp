#include "screens/settings_screen.h"

#include "core/phone_credential.h"
#include "core/profile_store.h"
#include "core/report_outbox.h"
#include "platform/engine/engine.h"
#include "platform/io/storage.h"
#include "platform/base/text.h"
#include "screens/sign_in_common.h"

namespace tavrosk {

void Settings::describe(Binder<Settings>& b)
{
    b.field("txt_tmp", &Settings::txt_tmp)
        .field("app_version", &Settings::app_version)
        .field("Functions", &Settings::Functions)
        .field("CancelPressed", &Settings::CancelPressed)
        .field("filePath", &Settings::filePath)
        .field("meu_id", &Settings::meu_id)
        .field("loading", &Settings::loading)
        .op("DeleteFnc", &Settings::DeleteFnc)
        .op("LogoutFnc", &Settings::LogoutFnc)
        .op("VoltaItens", &Settings::VoltaItens)
        .op("AskUser", &Settings::AskUser)
        .loads("intro")
        .loads("menu");
}

void Settings::log(const std::string& line) { engine().log().line(line); }

void Settings::start()
{
    if (app_version)
        app_version->text = "Tavrosk 4 version: " + engine().version();
    if (txt_tmp)
        txt_tmp->text = "User: " + sanitize_utf8(profile::id_of(model()));
}

void Settings::DeleteFnc()
{
    const DataModel& m = model();
    // Both fields must be set before the dialog opens: confirm_delete receives no arguments and
    // refuses to go on while meu_id is unset.
    meu_id = profile::id_of(m);
    filePath = profile::path_of(engine().data_dir(), m, *meu_id);
    AskUser("Seus dados de usuário serão perdidos, tem certeza que deseja prosseguir?");
}

void Settings::AskUser(std::string msg)
{
    log("<ZB1>Open popup...");
    auto dialog = std::make_shared<ConfirmDialog>();
    dialog->title = "Atenção";
    dialog->message = std::move(msg);
    // The dialog may be answered after this scene has ended; the callbacks must not outlive it.
    Ref<Settings> self = object().ref_to<Settings>();
    // These callbacks need the log alone, so they capture the engine instead of the screen; the
    // engine must outlive the dialog.
    Engine* owner = &engine();
    dialog->choices.push_back({ "Yes", [self] {
                                   if (Settings* screen = self.get())
                                       screen->confirm_delete();
                               } });
    dialog->choices.push_back({ "Cancel", [owner] { owner->log().line("<ZB1>action 2 action callback"); } });
    dialog->on_dismiss = [owner] { owner->log().line("<ZB1>dismiss listener"); };
    // The field takes its share of the dialog first, since the local pointer is moved from when
    // show is called.
    popup = dialog;
    log("<ZB1>MOSTRAR POP UP!");
    if (DialogService* dialogs = engine().dialogs())
        dialogs->show(std::move(dialog));
    else
        log("<ZB1>Sem serviço de diálogo");
}

void Settings::confirm_delete()
{
    std::string path = filePath.value_or("");
    log("<ZB1>clicked YES => " + sanitize_utf8(path));
    // Only a profile file of the data folder may go, never a path that an id could point to.
    if (!meu_id || !profile::safe_id(*meu_id)) {
        log("<ZB1>Perfil recusado, id inválido");
        return;
    }
    if (!engine().storage().exists(path)) {
        log("<ZB1>File não existe...");
        return;
    }
    if (!engine().storage().remove(path)) {
        log("<ZB1>Erro ao excluir " + sanitize_utf8(path));
        return;
    }
    // A report the school has not confirmed is remembered only for the profile kept here.
    report_outbox().forget(engine(), *meu_id);
    phone_credential::forget(engine(), *meu_id);
    clear_model();
    log("<ZB1>File deleted!");
    engine().load_scene("intro", loading);
}

void Settings::clear_model()
{
    if (Functions)
        Functions->LimpaDados();
    else
        log("<ZB1>Sem serviço para limpar os dados");
}

void Settings::LogoutFnc()
{
    clear_model();
    engine().load_scene("intro", loading);
}

void Settings::VoltaItens() { engine().load_scene("menu", loading); }

} // namespace tavrosk
