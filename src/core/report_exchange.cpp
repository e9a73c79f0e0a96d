#include "core/functions_class.h"
#include "core/phone_credential.h"
#include "core/profile_store.h"
#include "core/settings.h"
#include "platform/engine/engine.h"
#include "platform/io/http.h"
#include "platform/io/json_reply.h"
#include "platform/base/text.h"
#include "protocol/report_fields.h"

#include <nlohmann/json.hpp>
#include <charconv>

// The progress report exchange of the service object: the upload after a save, the download
// after a sign-in.
namespace tavrosk {

namespace {
constexpr const char* access_error = "Erro de acesso ao sistema!";
}

Routine FunctionsClass::SaveDataFromUser(std::string scene, ReportSendPtr send)
{
    set_loading(true);
    // The frame holds `send`; the wait holds only a plain pointer: GCC 12 destroys a lambda
    // temporary of a co_await twice, which a captured shared_ptr does not survive.
    const ReportSend* queued = send.get();
    if (!queued->posted()) {
        co_await wait_until([queued] { return queued->posted(); });
    }
    WebRequestPtr request = send->request;
    co_await wait_for(request);
    if (request->failed()) {
        log(request->error());
        set_loading(false);
        ShowMsg(access_error);
    } else {
        const std::string& reply = request->text();
        log(reply + " " + std::to_string(utf8_length(reply)));
        if (report_stored(reply)) {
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
    std::string_view digits
        = start == std::string::npos ? std::string_view {} : std::string_view(text).substr(start, end - start + 1);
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
        &m.m1_p1,
        &m.m1_p2,
        &m.m1_p3,
        &m.m1_p4,
        &m.m1_p5,
        &m.m2_p1,
        &m.m2_p2,
        &m.m2_p3,
        &m.m2_p4,
        &m.m2_p5,
        &m.m3_p1,
        &m.m3_p2,
        &m.m3_p3,
        &m.m3_p4,
        &m.m3_p5,
        &m.m3_p6,
        &m.m4_p1,
        &m.m4_p2,
        &m.m4_p3,
        &m.m4_p4,
        &m.m4_p5,
    };
    std::size_t letter = 0;
    bool counted = false;
    const auto& fields = progress_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ModelField& f = fields[i];
        int& field = m.*std::get<int DataModel::*>(f.member);
        field = report_number(report, std::string(protocol::kReportFields[i].download));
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
    std::string total = report.is_object() && report.contains("games_completude_total")
            && report["games_completude_total"].is_string()
        ? report["games_completude_total"].get<std::string>()
        : std::string();
    log(">>>>>> RECEBI COMPLETUDE: " + std::to_string(m.games_feitas) + " / " + total);
}

Routine FunctionsClass::LoadDataFromUser()
{
    // A report the school has not confirmed goes first: the school's copy is older, and
    // applying it would put it over the phone's newer progress.
    if (std::string id = profile::id_of(model()); profile::safe_id(id)) {
        ReportOutbox& outbox = report_outbox();
        ReportSendPtr pending = outbox.sending(engine(), id);
        if (!pending && outbox.undelivered(engine(), id))
            pending = outbox.resend(engine(), id);
        if (pending) {
            log("<pelmar>Enviando o relatório pendente antes de buscar o da escola: " + sanitize_utf8(id));
            const ReportSend* queued = pending.get();
            co_await wait_until([queued] { return queued->done(); });
            if (outbox.undelivered(engine(), id)) {
                log("<pelmar>Relatório pendente não entregue: o perfil do telefone é mantido");
                read_profile(id);
                Save("menu", false);
                co_return;
            }
        }
    }
    const DataModel& m = model();
    FormFields form {
        { "myform_hash", app_settings().report_token },
        { "app_id", "8" },
        { "matricula", m.matricula.value_or("") },
        { "email", m.email.value_or("") },
    };
    phone_credential::add_to(form, engine(), profile::id_of(m));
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
    if (json_reply::too_deep(reply))
        log("<pelmar>Relatório recusado: mais de " + std::to_string(json_reply::max_depth) + " níveis");
    nlohmann::json parsed = json_reply::parse(reply);
    *ServerArray = parsed.is_array() ? std::move(parsed) : nlohmann::json::array();
    bool applied = false;
    if (!ServerArray->empty()) {
        if (utf8_length(reply) == 4)
            log("Não foram encontrados dados deste user no Sorrelin");
        else if (!(*ServerArray)[0].is_object())
            // Applying it would reset every field to 0: the student would lose the phone's progress.
            log("<pelmar>Relatório sem dados: o primeiro elemento não é um objeto");
        else {
            apply_report((*ServerArray)[0]);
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

} // namespace tavrosk
