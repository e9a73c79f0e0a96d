#pragma once

#include "core/data_model.h"
#include "core/functions_class.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/ui/widgets.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tavrosk {

// The e-mail sign-in: the student types the name part of the school address, the service checks
// the full address, and a known student's report is fetched before the main menu opens.
class login_intro : public Behaviour {
public:
    static constexpr const char* kind = "login_intro";
    static void describe(Binder<login_intro>& b);

    // The check reply's record; only its name is read.
    struct MyClass {
        std::string name;
    };

    login_intro();

    ObjectRef loading;
    ObjectRef popUp;
    ObjectRef grp_options;
    ObjectRef tela_inicial;
    Ref<FunctionsClass> Functions;
    ObjectRef tela2;
    Ref<TextInput> email;
    Text txt_email;
    JsonValue MyArray;
    std::string AccountURL;

    void start() override;

    void GotoTelaInicial();
    void GotoTela2();
    void GotoMavrel();
    void ValidaCampos();
    void GotoLogin();
    void ClosePop();

private:
    Routine check_account(std::string address);
    void log(const std::string& line);
    void show_message(const std::string& msg);
};

} // namespace tavrosk
