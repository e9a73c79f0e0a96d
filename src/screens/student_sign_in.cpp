#include "screens/student_sign_in.h"
#include "platform/behaviours/registry.h"

#include "core/phone_credential.h"
#include "core/profile_store.h"
#include "core/settings.h"
#include "platform/engine/engine.h"
#include "platform/io/http.h"
#include "platform/io/json_reply.h"
#include "platform/base/text.h"
#include "protocol/student_pin.h"
#include "screens/branch_list.h"
#include "screens/sign_in_common.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace tavrosk {

namespace {
constexpr const char* check_path = "/vorna_app/pelmar/check_user_new.php";
constexpr const char* branch_path = "/filiais-qz/dadosc/get2";
constexpr const char* branch_error = "Erro ao encontrar sua filial";
constexpr const char* missing_number = "Você precisa inserir uma matrícula.";
constexpr const char* missing_email = "Você precisa inserir um email.";
constexpr const char* bad_pin = "O PIN tem de 4 a 6 números.";

// What the check says of the PIN, and what the student is told.
struct PinReply {
    std::string_view needs;
    const char* message; // nullptr: the PIN form is shown, nothing to tell
};
const PinReply pin_replies[] = {
    { protocol::kPinRequired, nullptr },
    { protocol::kPinWrong, "PIN incorreto. Confira o PIN do seu cartão e tente de novo." },
    { protocol::kPinUnset, "Você ainda não tem um PIN. Peça o seu ao professor." },
};
constexpr int option_count = 6;
// Options are numbered 0 to 5, so this is the last one; it is the one that asks for an address in
// place of a number.
constexpr int email_option = 5;

// The three cascading lists, from the state down to the branch.
struct ListRow {
    // Pointers to members let one static table serve whichever login object runs fill, which
    // applies them to itself.
    Ref<Dropdown> login::*list;
    std::vector<std::string> login::*work;
    const char* placeholder;
    std::size_t entry;
    void (login::*handler)();
};
// fill picks a row by the numeric value of Level, so the rows must stay in that enum's order.
const ListRow lists[] = {
    { &login::DDUF, &login::uf_array, "Selecione uma UF", branch_list::state_entry, &login::LoadCidades },
    { &login::DDCidade, &login::cidade_array, "Selecione uma Cidade", branch_list::city_entry, &login::LoadUnidades },
    { &login::DDUnidade, &login::unidade_array, "Selecione uma Unidade", branch_list::name_entry, &login::HabilitaOK },
};

// An unset type compares unequal to each of these names, so before a branch is found it counts as
// neither known nor e-mail.
bool is_email_type(const Text& type) { return type == "OVRA" || type == "Franquia"; }
bool is_known_type(const Text& type) { return type == "Filial" || is_email_type(type); }

void show_child(Object* parent, std::size_t index, bool shown)
{
    if (Object* c = parent ? parent->child(index) : nullptr)
        c->set_shown(shown);
}
} // namespace

void login::describe(Binder<login>& b)
{
    b.field("loading", &login::loading)
        .field("grp_options", &login::grp_options)
        .field("tela_inicial", &login::tela_inicial)
        .field("tela1", &login::tela1)
        .field("tela2", &login::tela2)
        .field("Functions", &login::Functions)
        .field("barra_superior", &login::barra_superior)
        .field("titulo", &login::titulo)
        .field("meuItem", &login::meuItem)
        .field("DDUF", &login::DDUF)
        .field("DDCidade", &login::DDCidade)
        .field("DDUnidade", &login::DDUnidade)
        .field("OKButton", &login::OKButton)
        .field("Grp_Cidades", &login::Grp_Cidades)
        .field("Grp_Unidades", &login::Grp_Unidades)
        .field("matricula", &login::matricula)
        .field("email", &login::email)
        .field("tela_pin", &login::tela_pin)
        .field("pin", &login::pin)
        .field("txt_matricula", &login::txt_matricula)
        .field("txt_email", &login::txt_email)
        .field("UF", &login::UF)
        .field("Cidade", &login::Cidade)
        .field("Unidade", &login::Unidade)
        .field("Filial", &login::Filial)
        .field("uf_array", &login::uf_array)
        .field("cidade_array", &login::cidade_array)
        .field("unidade_array", &login::unidade_array)
        .field("AccountURL", &login::AccountURL)
        .field("url", &login::url)
        .op("SelectItem", &login::SelectItem)
        .op("FindTipo", &login::FindTipo)
        .op("ValidaCampos", &login::ValidaCampos)
        .op("gotoLogin", &login::gotoLogin)
        .op("LoadCidades", &login::LoadCidades)
        .op("LoadUnidades", &login::LoadUnidades)
        .op("HabilitaOK", &login::HabilitaOK)
        .loads("login_intro");
}

login::login()
    : AccountURL(app_settings().service_url + check_path)
    , url(app_settings().branch_url + branch_path)
    , MyArray(nlohmann::json::array())
{
}

void login::log(const std::string& line) { engine().log().line(line); }

void login::show_message(const std::string& msg) { sign_in::show_message(Functions, engine().log(), msg); }

void login::start()
{
    set_shown(Grp_Cidades, false);
    set_shown(Grp_Unidades, false);
    set_shown(OKButton, false);
    set_shown(loading, true);
    start_routine(GetData(url), "GetData");
}

Routine login::GetData(std::string address)
{
    WebRequestPtr request = engine().http().get(address);
    co_await wait_for(request);
    log("Espera o request...");
    if (request->failed()) {
        log("WWW Error: " + request->error());
        set_shown(loading, false);
        co_return;
    }
    log("WWW Ok!: " + request->text());
    nlohmann::json parsed = json_reply::parse(request->text());
    if (!parsed.is_array()) {
        log("<pelmar>Lista de filiais inválida");
        parsed = nlohmann::json::array();
    }
    *MyArray = std::move(parsed);
    fill(Level::State);
    set_shown(loading, false);
}

void login::fill(Level level)
{
    const ListRow& row = lists[static_cast<int>(level)];
    Dropdown* list = (this->*row.list).get();
    if (!list)
        return;
    static const std::string none;
    branch_list::Match match[2];
    std::size_t conditions = 0;
    if (level != Level::State)
        match[conditions++] = { branch_list::state_entry, UF ? *UF : none };
    if (level == Level::Branch)
        match[conditions++] = { branch_list::city_entry, Cidade ? *Cidade : none };
    std::function<void(const std::string&)> on_added;
    if (level == Level::City)
        on_added = [this](const std::string& city) { log("Insere CIDADES ->> " + city); };
    auto result = branch_list::fill_options(
        *MyArray, std::span(match, conditions), row.entry, row.placeholder, *list, this->*row.work, on_added);
    if (result.skipped)
        log("<pelmar>Lista de filiais: " + std::to_string(result.skipped) + " linhas com menos de 9 textos ignoradas");
    // The handler attached by the previous fill runs for both changes: this is what rebuilds
    // the lists below when another state or city is chosen.
    list->set_value(1);
    list->set_value(0);
    // One handler at a time: attaching on every fill would run it once more per fill.
    list->on_value_changed.remove_all_listeners();
    Ref<login> self = object().ref_to<login>();
    list->on_value_changed.add_listener([self, handler = row.handler](int) {
        if (login* screen = self.get())
            (screen->*handler)();
    });
}

void login::LoadCidades()
{
    set_shown(Grp_Cidades, true);
    // Stored before fill, which matches the rows against UF. On a later state change the handler
    // already attached to the city list runs during fill and calls LoadUnidades, so the branches
    // follow as well.
    UF = DDUF ? DDUF->caption() : std::string();
    if (DDCidade)
        DDCidade->clear_options();
    cidade_array.clear();
    fill(Level::City);
}

void login::LoadUnidades()
{
    set_shown(Grp_Unidades, true);
    Cidade = DDCidade ? DDCidade->caption() : std::string();
    unidade_array.clear();
    if (DDUnidade)
        DDUnidade->clear_options();
    fill(Level::Branch);
}

void login::HabilitaOK()
{
    Unidade = DDUnidade ? DDUnidade->caption() : std::string();
    set_shown(OKButton, true);
}

void login::FindTipo()
{
    log("Vamos buscar o TIPO!");
    m_option_chosen = false;
    if (UF && Cidade && Unidade && MyArray->is_array()) {
        for (const auto& row : *MyArray) {
            if (!branch_list::usable_row(row))
                continue;
            using branch_list::entry_of;
            if (entry_of(row, branch_list::state_entry) == *UF && entry_of(row, branch_list::city_entry) == *Cidade
                && entry_of(row, branch_list::name_entry) == *Unidade) {
                Filial = entry_of(row, branch_list::type_entry);
                log("ACHEI ==> " + *Filial);
            }
        }
    }
    if (is_known_type(Filial)) {
        ask_pin(false);
        set_shown(tela_inicial, false);
        set_shown(tela2, true);
        show_child(tela2.get(), 0, Filial == "Filial");
        show_child(tela2.get(), 1, is_email_type(Filial));
        return;
    }
    log(branch_error);
    show_message(branch_error);
}

void login::SelectItem(int id)
{
    log("<pelmar>cliquei " + std::to_string(id));
    model().localidade = id;
    for (int option = 0; option < option_count; ++option) {
        Object* item = grp_options ? grp_options->child(static_cast<std::size_t>(option)) : nullptr;
        show_child(item, 0, option != id);
        show_child(item, 1, option == id);
    }
    ask_pin(false);
    set_shown(tela1, false);
    set_shown(tela2, true);
    show_child(tela2.get(), 0, id != email_option);
    show_child(tela2.get(), 1, id == email_option);
    m_option_chosen = true;
    m_option_email = id == email_option;
}

void login::refuse(const char* message)
{
    // ValidaCampos raises the overlay before checking, so a refusal has to take it down.
    set_shown(loading, false);
    show_message(message);
}

void login::ValidaCampos()
{
    set_shown(loading, true);
    txt_email = email ? email->text : std::string();
    txt_matricula = matricula ? matricula->text : std::string();
    log("<pelmar>Email: " + sanitize_utf8(*txt_email) + " Matricula: " + sanitize_utf8(*txt_matricula));
    const bool email_entry = by_email();
    const std::string& required = email_entry ? *txt_email : *txt_matricula;
    const std::string& other = email_entry ? *txt_matricula : *txt_email;
    const char* required_message = email_entry ? missing_email : missing_number;
    const char* other_message = email_entry ? missing_number : missing_email;
    if (!sign_in::entry_is_safe(required))
        return refuse(required_message);
    if (!sign_in::entry_is_safe(other))
        return refuse(other_message);
    if (utf8_length(required) < 2)
        return refuse(required_message);
    std::string typed_pin;
    if (m_pin_asked) {
        typed_pin = pin ? pin->text : std::string();
        if (!protocol::is_pin(typed_pin))
            return refuse(bad_pin);
    }
    start_routine(check_account(*txt_matricula, *txt_email, typed_pin), "check_account");
}

bool login::by_email() const { return m_option_chosen ? m_option_email : is_email_type(Filial); }

void login::ask_pin(bool asked)
{
    m_pin_asked = asked;
    if (pin)
        pin->text.clear();
    set_shown(tela_pin, asked);
    if (asked) {
        show_child(tela2.get(), 0, false);
        show_child(tela2.get(), 1, false);
    }
}

Routine login::check_account(std::string number, std::string address, std::string typed_pin)
{
    FormFields form {
        { "myform_hash", app_settings().report_token },
        { "Matricula", number },
        { "Email", address },
    };
    if (!typed_pin.empty())
        form.push_back({ protocol::kPinField, typed_pin });
    // The credential this phone holds for the student, so the sign-in renews it.
    phone_credential::add_to(form, engine(), utf8_length(number) >= 2 ? number : address);
    WebRequestPtr request = engine().http().post_form(AccountURL, form);
    co_await wait_for(request);
    if (request->failed()) {
        log("ERRO AQUI!!! " + request->error());
        set_shown(loading, false);
        show_message("Erro de acesso ao sistema!");
        co_return;
    }
    const std::string& reply = request->text();
    log(sign_in::loggable_reply(reply) + " " + std::to_string(utf8_length(reply)));
    const std::string needs_pin = sign_in::reply_pin(reply);
    const auto pin_reply = std::find_if(
        std::begin(pin_replies), std::end(pin_replies), [&](const PinReply& r) { return needs_pin == r.needs; });
    if (sign_in::account_not_found(reply)) {
        log("<pelmar>ERRO");
        show_message("Login Failed!");
    } else if (pin_reply != std::end(pin_replies)) {
        log("<pelmar>PIN: " + needs_pin);
        if (pin_reply->message)
            show_message(pin_reply->message);
        // Asked for, or wrong: the PIN form again, empty. Not set yet: back to the number.
        ask_pin(needs_pin != protocol::kPinUnset);
        if (!m_pin_asked) {
            show_child(tela2.get(), 0, !by_email());
            show_child(tela2.get(), 1, by_email());
        }
    } else if (MyClass record { sign_in::reply_name(reply), {}, {}, {} }; record.name.empty()) {
        log("<pelmar>Nenhum anterior...");
    } else {
        // The reply is an object; the branch list stays, so the picker still works should the
        // report download fail and leave the student on this screen.
        nlohmann::json parsed = json_reply::parse(reply);
        if (parsed.is_array())
            *MyArray = std::move(parsed);
        DataModel& m = model();
        if (!number.empty())
            m.matricula = number;
        m.email = address;
        m.logado = true;
        phone_credential::keep_from_reply(engine(), profile::id_of(m), reply);
        log("<pelmar>#### Vamos BUSCAR DADOS do user... ###### ");
        if (Functions)
            Functions->LoadData_User();
    }
    set_shown(loading, false);
}

void login::gotoLogin() { engine().load_scene("login_intro", loading); }

} // namespace tavrosk
