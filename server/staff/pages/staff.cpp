/*
 * Shows coordinators a table of the staff accounts and handles the form that every row but the
 * reader's own carries. The form posts the account's e-mail and the wanted state back, and the
 * handler repeats the role check, since a post can arrive without the page having been drawn. A
 * successful change redirects to the list, so reloading afterwards repeats a read and not the
 * post.
 */
#include "server/staff/pages/common.h"
#include "server/staff/pages/pages.h"

#include "server/staff/reply.h"
#include "server/staff/session.h"
#include "server/transport/text.h"

namespace tavrosk::school::pages {

// The coordination's list of staff accounts: a teacher who leaves is shut out here, at once and
// on every device, without touching the password.
HttpReply staff(const Visit& visit)
{
    const PageUser user = visit.user();
    if (visit.account->role != StaffRole::coordinator) {
        return forbidden(user);
    }
    Html body;
    body << "<h1>Equipe</h1>\n<p>Uma conta desativada não entra no painel, e as sessões dela terminam na hora. "
            "A senha fica guardada para quando a conta for reativada.</p>\n<div class=\"scroll\"><table "
            "class=\"cards\">\n<thead><tr><th scope=\"col\">Nome</th><th scope=\"col\">E-mail</th><th "
            "scope=\"col\">Papel</th><th scope=\"col\">Situação</th><th scope=\"col\"></th></tr></thead>\n<tbody>\n";
    for (const StaffAccount& account : visit.accounts.staff_accounts()) {
        const bool self = account.id == visit.account->id;
        body << "<tr><th scope=\"row\">" << account.name << "</th><td data-label=\"E-mail\">" << account.email
             << "</td><td data-label=\"Papel\">"
             << (account.role == StaffRole::coordinator ? "Coordenação" : "Professor(a)")
             << "</td><td data-label=\"Situação\">" << (account.disabled ? "desativada" : "ativa") << "</td><td>";
        // Coordinators cannot shut themselves out (nobody would be left to let them in).
        if (!self) {
            // `ativa` holds the state wanted, not the present one: a disabled account posts "1" to
            // be enabled, an active one posts "0".
            body << "<form method=\"post\" action=\"/painel/equipe/conta\"><input type=\"hidden\" name=\"csrf\" "
                    "value=\""
                 << user.csrf << "\"><input type=\"hidden\" name=\"email\" value=\"" << account.email
                 << "\"><input type=\"hidden\" name=\"ativa\" value=\"" << (account.disabled ? "1" : "0")
                 << "\"><button type=\"submit\">" << (account.disabled ? "Reativar" : "Desativar")
                 << "</button></form>";
        }
        body << "</td></tr>\n";
    }
    body << "</tbody></table></div>\n";
    return staff_reply(200, page_shell("Equipe", user, body));
}

// Each check answers with its own status: 403 for the role, the form-token reply, 409 for the
// caller's own account, 404 when the store finds nothing to change.
HttpReply set_staff_access(const Visit& visit)
{
    if (visit.account->role != StaffRole::coordinator) {
        return staff_reply(403, "acesso negado", kTextType, "forbidden");
    }
    const auto form = visit.posted_form();
    if (!form) {
        return bad_form_token();
    }
    const std::string_view email = form->value("email").value_or("");
    // Compared through `email_key` on both sides, so that spellings with the same key count as the
    // same account.
    if (email_key(email) == email_key(visit.account->email)) {
        return staff_reply(409, "uma conta não desativa a si mesma", kTextType, "self");
    }
    // Only an exact "1" enables; another value, or a missing field, disables the account.
    if (!visit.accounts.set_staff_disabled(email, form->value("ativa") != "1")) {
        return staff_reply(404, "conta não encontrada", kTextType, "no_account");
    }
    return staff_redirect("/painel/equipe", "staff_access");
}

} // namespace tavrosk::school::pages
