#pragma once

#include "core/data_model.h"
#include "core/functions_class.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/io/services.h"
#include "platform/ui/widgets.h"

#include <memory>
#include <string>

namespace tavrosk {

// The settings screen: the app's version, the current student, deleting the student's profile
// after a native confirmation, logging out, and the way back to the main menu.
class Settings : public Behaviour {
public:
    static constexpr const char* kind = "Settings";
    static void describe(Binder<Settings>& b);

    Ref<Label> txt_tmp;
    Ref<Label> app_version;
    Ref<FunctionsClass> Functions;
    bool CancelPressed = true;
    Text filePath;
    Text meu_id;
    ObjectRef loading;
    std::shared_ptr<ConfirmDialog> popup;

    void start() override;

    void DeleteFnc();
    void LogoutFnc();
    void VoltaItens();
    void AskUser(std::string msg);

private:
    void confirm_delete();
    void clear_model();
    void log(const std::string& line);
};

} // namespace tavrosk
