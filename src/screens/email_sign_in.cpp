#include "screens/email_sign_in.h"
#include "platform/behaviours/registry.h"

#include "core/phone_credential.h"
#include "core/profile_store.h"
#include "core/settings.h"
#include "platform/engine/engine.h"
#include "platform/io/http.h"
#include "platform/io/json_reply.h"
#include "platform/base/text.h"
#include "screens/sign_in_common.h"

#include <nlohmann/json.hpp>

namespace tavrosk {

namespace {
constexpr const char* check_path = "/vorna_app/pelmar/check_mavrel.php";
constexpr const char* missing_entry = "You need to insert your email.";
} // namespace

void login_intro::describe(Binder<login_intro>& b)
{
    b.field("loading", &login_intro::loading)
        .field("popUp", &login_intro::popUp)
        .field("grp_options", &login_intro::grp_options)
        .field("tela_inicial", &login_intro::tela_inicial)
        .field("Functions", &login_intro::Functions)
        .field("tela2", &login_intro::tela2)
        .field("email", &login_intro::email)
        .field("txt_email", &login_intro::txt_email)
        .field("AccountURL", &login_intro::AccountURL)
        .op("GotoTelaInicial", &login_intro::GotoTelaInicial)
        .op("GotoTela2", &login_intro::GotoTela2)
        .op("GotoMavrel", &login_intro::GotoMavrel)
        .op("ValidaCampos", &login_intro::ValidaCampos)
        .op("GotoLogin", &login_intro::GotoLogin)
        .op("ClosePop", &login_intro::ClosePop)
        .loads("login");
}

login_intro::login_intro()
    : AccountURL(app_settings().service_url + check_path)
{
}

void login_intro::log(const std::string& line) { engine().log().line(line); }

void login_intro::show_message(const std::string& msg) { sign_in::show_message(Functions, engine().log(), msg); }

void login_intro::start() { GotoTelaInicial(); }

void login_intro::GotoTelaInicial()
{
    set_shown(tela_inicial, true);
    set_shown(tela2, false);
}

void login_intro::GotoTela2()
{
    set_shown(tela_inicial, false);
    set_shown(tela2, true);
}

void login_intro::GotoMavrel() { ValidaCampos(); }

void login_intro::ValidaCampos()
{
    set_shown(loading, true);
    std::string typed = email ? email->text : std::string();
    // With "abc" typed, txt_email becomes "abc" followed by mail_domain, while typed keeps the
    // bare entry for the test below: the joined text could be non-empty with nothing typed.
    txt_email = typed + app_settings().mail_domain;
    log("<pelmar>Email: " + sanitize_utf8(*txt_email) + " (" + std::to_string(utf8_length(*txt_email)) + ")");
    if (typed.empty() || !sign_in::entry_is_safe(typed)) {
        set_shown(loading, false);
        log(std::string("<pelmar>") + missing_entry);
        show_message(missing_entry);
        return;
    }
    // The address is passed by value, so the coroutine frame keeps its own copy across the wait
    // even if txt_email changes meanwhile.
    start_routine(check_account(*txt_email), "check_account");
}

Routine login_intro::check_account(std::string address)
{
    FormFields form {
        { "myform_hash", app_settings().email_token },
        { "Email", address },
    };
    // The credential this phone holds for the student, so the sign-in renews it.
    phone_credential::add_to(form, engine(), address);
    WebRequestPtr request = engine().http().post_form(AccountURL, form);
    co_await wait_for(request);
    if (auto status = request->header("STATUS"))
        log("<pelmar>STATUS: " + *status);
    if (request->failed()) {
        log(request->error());
        set_shown(loading, false);
        show_message("Erro de acesso ao sistema!");
        co_return;
    }
    const std::string& reply = request->text();
    log(sign_in::loggable_reply(reply) + " " + std::to_string(utf8_length(reply)));
    if (sign_in::account_not_found(reply)) {
        log("<pelmar>Login Failed!");
        show_message("Login Failed!");
    } else if (const std::string needs_pin = sign_in::reply_pin(reply); !needs_pin.empty()) {
        // The PIN is asked for where the student picks the branch.
        log("<pelmar>PIN: " + needs_pin);
        show_message("Sua unidade entra com PIN: toque em \"Entrar com matrícula\", escolha sua unidade e "
                     "digite o PIN.");
    } else if (MyClass record { sign_in::reply_name(reply) }; record.name.empty()) {
        log("<pelmar>Nenhum anterior...");
    } else {
        nlohmann::json parsed = json_reply::parse(reply);
        *MyArray = parsed.is_array() ? parsed : nlohmann::json::array();
        DataModel& m = model();
        if (!address.empty())
            m.email = address;
        log("<pelmar>SALVEI -> " + address);
        // A student signed in here is known by the address: a number left in the model by an
        // earlier attempt would otherwise name the profile and fetch another student's report.
        if (m.matricula && !m.matricula->empty())
            m.matricula = std::string();
        m.logado = true;
        phone_credential::keep_from_reply(engine(), profile::id_of(m), reply);
        // The download writes the profile and opens the menu. No report is posted here: an
        // upload now would store the model the download has not filled yet over the student's
        // report on the service.
        if (Functions)
            Functions->LoadData_User();
    }
    set_shown(loading, false);
}

void login_intro::GotoLogin() { engine().load_scene("login", loading); }

void login_intro::ClosePop() { set_shown(popUp, false); }

} // namespace tavrosk
