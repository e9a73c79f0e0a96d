#pragma once

#include "core/data_model.h"
#include "core/functions_class.h"
#include "platform/behaviours/behaviour.h"
#include "platform/behaviours/registry.h"
#include "platform/base/json_value.h"
#include "platform/ui/widgets.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace tavrosk {

// The student sign-in: state, city and branch are picked from the school network's branch list;
// the branch's type decides whether the student number or the e-mail address is asked for.
class login : public Behaviour {
public:
    static constexpr const char* kind = "login";
    static void describe(Binder<login>& b);

    // The check reply's record; only its name is read.
    struct MyClass {
        std::string name;
        std::string full_name;
        std::string course_name;
        std::string email;
    };

    login();

    ObjectRef loading;
    ObjectRef grp_options;
    ObjectRef tela_inicial;
    ObjectRef tela1;
    ObjectRef tela2;
    Ref<FunctionsClass> Functions;
    ObjectRef barra_superior;
    ObjectRef titulo;
    ObjectRef meuItem;
    Ref<Dropdown> DDUF;
    Ref<Dropdown> DDCidade;
    Ref<Dropdown> DDUnidade;
    ObjectRef OKButton;
    ObjectRef Grp_Cidades;
    ObjectRef Grp_Unidades;
    Ref<TextInput> matricula;
    Ref<TextInput> email;
    ObjectRef tela_pin; // the PIN form, asked for when the branch's students sign in with one
    Ref<TextInput> pin;
    Text txt_matricula;
    Text txt_email;
    Text UF;
    Text Cidade;
    Text Unidade;
    Text Filial;
    std::vector<std::string> uf_array;
    std::vector<std::string> cidade_array;
    std::vector<std::string> unidade_array;
    std::string AccountURL;
    std::string url;
    JsonValue MyArray; // the branches answer; an empty array before it comes

    void start() override;

    void SelectItem(int id);
    void FindTipo();
    void ValidaCampos();
    void gotoLogin();
    Routine GetData(std::string address);
    void LoadCidades();
    void LoadUnidades();
    void HabilitaOK();

private:
    enum class Level { State, City, Branch };
    void fill(Level level);
    Routine check_account(std::string number, std::string address, std::string typed_pin);
    // Whether the e-mail, not the student number, is the entry asked for.
    bool by_email() const;
    // Shows the PIN form in place of the entry forms, or hides it.
    void ask_pin(bool asked);
    void log(const std::string& line);
    void show_message(const std::string& msg);
    void refuse(const char* message);

    // Set when the options panel chose the form after the last branch search: then the option,
    // not the branch type, says which entry is asked for.
    bool m_option_chosen = false;
    bool m_option_email = false;
    // Set when the check asked for the PIN: the sign-in button then sends it.
    bool m_pin_asked = false;
};

} // namespace tavrosk
