// What the coordination changes on a student's page: the phones that may send the student's
// reports, and the record put back to an earlier entry of its history. Teachers see both lists.
#include "server/staff/pages/common.h"
#include "server/staff/pages/pages.h"

#include "server/staff/reply.h"
#include "server/staff/school_time.h"
#include "server/staff/session.h"

#include <algorithm>
#include <variant>

namespace tavrosk::school::pages {

namespace {

// Entries of the history offered for a put-back, the newest first.
constexpr std::size_t kEntriesOffered = 12;

// Used both for drawing the buttons and in `change_of` for accepting their posts, so what a
// teacher does not see is also what a teacher's post is refused.
bool coordinates(const Visit& visit) { return visit.account->role == StaffRole::coordinator; }

// "ana@escola (equipe 3)": who did it, for the log line.
std::string who(const Visit& visit)
{
    return visit.account->email + " (equipe " + std::to_string(visit.account->id) + ")";
}

// A coordinator's form that posts one number about the student to `action`.
void change_form(Html& body, const Visit& visit, std::int64_t student_id, std::string_view action,
    std::string_view field, std::int64_t value, std::string_view label)
{
    // The student goes in the address and the number in the body. `field` must be the name the
    // receiving handler gives to `change_of`: "aparelho" for ending a phone, "entrada" for a
    // put-back.
    body << "<form method=\"post\" action=\"" << action << "?id=" << student_id
         << "\"><input type=\"hidden\" name=\"csrf\" value=\"" << visit.csrf() << "\"><input type=\"hidden\" name=\""
         << field << "\" value=\"" << value << "\"><button type=\"submit\">" << label << "</button></form>";
}

// The student a coordinator's change names, with the number its form posted: the reply that
// refuses it otherwise.
struct Change {
    // Held by value, so the handlers can go on using the student after `change_of` has returned.
    Student student;
    std::int64_t value = 0;
};

// Runs the checks both handlers share, in order: the role, the form with its token, then the
// student and the number. The caller must look for the `HttpReply` first and return it as it is;
// only a `Change` means the request may go on. Nothing is written here.
std::variant<Change, HttpReply> change_of(const Visit& visit, std::string_view field)
{
    if (!coordinates(visit)) {
        return staff_reply(403, "só a coordenação muda isto", kTextType, "forbidden");
    }
    const auto form = visit.posted_form();
    if (!form) {
        return bad_form_token();
    }
    auto student = visit.visible_student();
    const auto value = positive_number(form->value(field));
    // One reply for a student out of the visitor's reach and for a number that cannot be used, so
    // it does not tell which of the two failed.
    if (!student || !value) {
        return staff_reply(404, "aluno ou item não encontrado", kTextType, "not_found");
    }
    return Change { std::move(*student), *value };
}

// The common end of a successful change, to be called only once the store has accepted it: it runs
// the callback, sends the browser back to the student's page with `outcome`, and records who did
// what. The action text reads like "ana@escola (equipe 3) ended phone 5 of student 9".
HttpReply changed(const Visit& visit, std::int64_t student_id, const char* outcome, std::string action)
{
    // Both the pointer and the callable behind it may be empty; calling an empty `std::function`
    // would throw after the change was already stored.
    if (visit.student_changed && *visit.student_changed) {
        (*visit.student_changed)(student_id);
    }
    HttpReply reply = staff_redirect(student_address(student_id), outcome);
    reply.staff_action = who(visit) + " " + action;
    return reply;
}

} // namespace

// Builds the table of phones for the student's page. Teachers get the same rows as coordinators,
// without the explanation and the last column.
Html phones_section(const Visit& visit, const Student& student)
{
    const auto phones = visit.phones->phones_of(student.id);
    Html body;
    body << "<h2>Aparelhos</h2>\n";
    if (phones.empty()) {
        body << "<p>Nenhum aparelho entrou com este aluno desde que a escola passou a registrá-los.</p>\n";
        return body;
    }
    if (coordinates(visit)) {
        body << "<p>Um aparelho encerrado não envia nem recebe mais o relatório deste aluno; o progresso fica "
                "nele, e ele volta a enviar depois que o aluno entrar de novo nele.</p>\n";
    }
    body << "<div class=\"scroll\"><table class=\"cards phones\">\n<thead><tr><th scope=\"col\">Aparelho</th>"
            "<th scope=\"col\">Primeiro uso</th><th scope=\"col\">Último uso</th><th scope=\"col\">Envios "
            "recusados</th><th scope=\"col\">Situação</th>";
    // Header and rows test the same condition; both must change together or the columns shift.
    if (coordinates(visit)) {
        body << "<th scope=\"col\"></th>";
    }
    body << "</tr></thead>\n<tbody>\n";
    for (const PhoneRecord& phone : phones) {
        body << "<tr><th scope=\"row\"><code>" << phone.label << "</code></th><td data-label=\"Primeiro uso\">"
             << school_time::format_time(phone.first_used) << "</td><td data-label=\"Último uso\">"
             << school_time::format_time(phone.last_used) << "</td><td data-label=\"Envios recusados\">"
             << phone.refused_uploads << "</td><td data-label=\"Situação\">";
        if (phone.ended_at) {
            body << "encerrado em " << school_time::format_time(*phone.ended_at);
        } else {
            body << "ativo";
        }
        body << "</td>";
        if (coordinates(visit)) {
            body << "<td>";
            // An ended phone gets no button, but its cell is still written so that the row keeps
            // its width.
            if (!phone.ended_at) {
                change_form(
                    body, visit, student.id, "/painel/aluno/encerrar-aparelho", "aparelho", phone.id, "Encerrar");
            }
            body << "</td>";
        }
        body << "</tr>\n";
    }
    body << "</tbody></table></div>\n";
    return body;
}

// Expects the history oldest first, as the student's page passes it, and lists its newest entries
// from the end backwards. With an empty history it would give a table without rows, though the
// page returns before calling it in that case.
Html history_section(const Visit& visit, const Student& student, const std::vector<HistoryEntry>& history)
{
    Html body;
    body << "<h2>Relatórios recebidos</h2>\n";
    if (coordinates(visit)) {
        body << "<p>Restaurar torna atual um relatório anterior, como um novo envio (que também se desfaz aqui). É "
                "o que o aparelho recebe na próxima entrada do aluno, e o próximo envio do aparelho é julgado "
                "contra ele: se for plausível, passa a ser o atual.</p>\n";
    }
    body << "<div class=\"scroll\"><table class=\"cards history\">\n<thead><tr><th scope=\"col\">Recebido em</th>"
            "<th scope=\"col\">Atividades feitas</th><th scope=\"col\">Pontos</th><th scope=\"col\">Minutos</th>";
    if (coordinates(visit)) {
        body << "<th scope=\"col\"></th>";
    }
    body << "</tr></thead>\n<tbody>\n";
    // Limits the list to what exists, which also keeps the index below from going under zero.
    const std::size_t shown = std::min(history.size(), kEntriesOffered);
    for (std::size_t i = 0; i < shown; ++i) {
        // Counts back from the end: with 30 entries, i = 0 reads index 29 and i = 11 reads index
        // 18, the last one shown.
        const HistoryEntry& entry = history[history.size() - 1 - i];
        const AreaTotals all = all_areas(area_totals(entry.values));
        body << "<tr><th scope=\"row\">" << school_time::format_time(entry.at)
             << "</th><td data-label=\"Atividades feitas\">" << all.done << "</td><td data-label=\"Pontos\">"
             << all.points << "</td><td data-label=\"Minutos\">" << school_time::minutes(all.seconds) << "</td>";
        if (coordinates(visit)) {
            body << "<td>";
            // The newest entry is the record in force, so there is nothing to restore and it is
            // only marked.
            if (i == 0) {
                body << "atual";
            } else {
                change_form(body, visit, student.id, "/painel/aluno/restaurar", "entrada", entry.id, "Restaurar");
            }
            body << "</td>";
        }
        body << "</tr>\n";
    }
    body << "</tbody></table></div>\n";
    return body;
}

HttpReply end_phone(const Visit& visit)
{
    auto change = change_of(visit, "aparelho");
    // `change` is not const so that the refusal can be moved out of it.
    if (auto* refusal = std::get_if<HttpReply>(&change)) {
        return std::move(*refusal);
    }
    // These names refer into `change` and are valid as long as it is. `phone` is the posted
    // number, not a phone record.
    const auto& [student, phone] = std::get<Change>(change);
    // The student's id goes along with the phone's number, and a false result ends in the 404
    // without running the callback or writing an action.
    if (!visit.phones->end_phone(student.id, phone, visit.now)) {
        return staff_reply(404, "aparelho não encontrado ou já encerrado", kTextType, "not_found");
    }
    return changed(visit, student.id, "phone_ended",
        "ended phone " + std::to_string(phone) + " of student " + std::to_string(student.id));
}

HttpReply put_back(const Visit& visit)
{
    auto change = change_of(visit, "entrada");
    if (auto* refusal = std::get_if<HttpReply>(&change)) {
        return std::move(*refusal);
    }
    const auto& [student, entry] = std::get<Change>(change);
    // Gives back the earlier entry, whose time goes into the action text; an empty result means
    // nothing was put back.
    const auto earlier = visit.storage.put_back(student.id, entry, visit.now);
    if (!earlier) {
        return staff_reply(404, "relatório não encontrado", kTextType, "not_found");
    }
    return changed(visit, student.id, "record_put_back",
        "put student " + std::to_string(student.id) + " back to history entry " + std::to_string(entry) + " of "
            + school_time::format_time(earlier->at));
}

} // namespace tavrosk::school::pages
