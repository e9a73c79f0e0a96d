// A student's PIN, for the branches whose students sign in with one: staff who may see the
// student set or reset it and print it on a card. It is shown once, in the reply to the form,
// and kept only as its hash.
#include "server/staff/pages/common.h"
#include "server/staff/pages/pages.h"

#include "server/exchange/student_pin.h"
#include "server/staff/reply.h"
#include "server/staff/session.h"
#include "server/staff/staff_auth.h"

#include <sodium.h>

namespace tavrosk::school::pages {

namespace {

std::string pin_form_action(const Student& student) { return "/painel/aluno/pin?id=" + std::to_string(student.id); }

} // namespace

Html student_pin_section(const Visit& visit, const Student& student)
{
    const bool asks = !student.branch_id.empty() && visit.pins->branch_asks_pin(student.branch_id);
    const bool has_pin = !visit.pins->student_pin_hash(student.id).empty();
    Html section;
    section << "<section class=\"pin\">\n<h2>PIN do aplicativo</h2>\n<p>"
            << (asks ? "A filial deste aluno entra no aplicativo com um PIN. "
                     : "A filial deste aluno entra no aplicativo sem PIN. ")
            << (has_pin ? "Este aluno já tem um PIN; um novo substitui o anterior." : "Este aluno ainda não tem PIN.")
            << "</p>\n<form method=\"post\" action=\"" << pin_form_action(student)
            << "\">\n<input type=\"hidden\" name=\"csrf\" value=\"" << visit.csrf()
            << "\">\n<label>Novo PIN (4 a 6 dígitos; em branco, o painel sorteia um) <input name=\"pin\" "
               "inputmode=\"numeric\" pattern=\"[0-9]{4,6}\" maxlength=\"6\" autocomplete=\"off\"></label>\n"
               "<button type=\"submit\">"
            << (has_pin ? "Trocar o PIN e imprimir o cartão" : "Criar o PIN e imprimir o cartão")
            << "</button>\n</form>\n</section>\n";
    return section;
}

HttpReply set_student_pin(const Visit& visit)
{
    const PageUser user = visit.user();
    // Whoever may see the student (the branch's teachers, the coordination) hands out its PIN.
    const auto student = visit.visible_student();
    if (!student) {
        return forbidden(user);
    }
    const auto form = visit.posted_form();
    if (!form) {
        return bad_form_token();
    }
    std::string pin(form->value("pin").value_or(""));
    if (pin.empty()) {
        pin = random_pin();
    } else if (!is_pin(pin)) {
        return message_page(422, "PIN inválido",
            Html() << "O PIN tem de 4 a 6 dígitos. <a href=\"" << student_address(student->id)
                   << "\">Voltar ao aluno</a>",
            "bad_pin");
    }
    // Staff pages are answered on the worker threads, and the hash takes one of the few places
    // that hashing has at once: never an event loop's time.
    const std::string hash = hash_password(pin);
    if (!visit.pins->set_student_pin(student->id, hash)) {
        sodium_memzero(pin.data(), pin.size());
        return forbidden(user);
    }
    const std::string name = student->full_name.empty() ? student->name : student->full_name;
    Html body;
    body << "<div class=\"no-print\">\n<h1>PIN de " << name
         << "</h1>\n<p>O PIN aparece só agora: imprima o cartão e entregue ao aluno. Ele não fica guardado no "
            "painel; para um novo, troque o PIN de novo.</p>\n<p><button type=\"button\" data-print>Imprimir o "
            "cartão</button> <a href=\""
         << student_address(student->id) << "\">Voltar ao aluno</a></p>\n</div>\n"
         << "<section class=\"pin-card\" aria-label=\"Cartão do PIN\">\n<p class=\"pin-card-title\">Tavrosk · "
            "entrada no aplicativo</p>\n<dl>\n<dt>Aluno</dt><dd>"
         << name << "</dd>\n<dt>Matrícula</dt><dd>" << (student->matricula.empty() ? "—" : student->matricula)
         << "</dd>\n<dt>Filial</dt><dd>"
         << (student->branch_id.empty() ? std::string("sem filial") : branch_title(visit.storage, student->branch_id))
         << "</dd>\n<dt>PIN</dt><dd class=\"pin-digits\">" << pin << "</dd>\n</dl>\n</section>\n";
    sodium_memzero(pin.data(), pin.size());
    return staff_reply(
        200, page_shell("PIN de " + name, user, body, { "cartao.css" }, { "cartao.js" }), kHtmlType, "pin_set");
}

} // namespace tavrosk::school::pages
