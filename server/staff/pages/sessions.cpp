/*
 * Lists the account's open sessions and ends the one chosen. Each row's form posts the session's
 * token hash, which end_session() hands on together with the account's id. The token itself stays
 * off the page: the visit's own token is hashed to be compared. Afterwards the browser goes back
 * to the list or, if the session in use was ended, to the sign-in page.
 */
#include "server/staff/pages/common.h"
#include "server/staff/pages/pages.h"

#include "server/staff/reply.h"
#include "server/staff/school_time.h"
#include "server/staff/session.h"
#include "server/staff/staff_auth.h"

namespace tavrosk::school::pages {

// A staff member's own open sessions (a phone, the school's computer, ...), each ended with a
// press: a lost phone need not wait for the lifetime.
HttpReply sessions(const Visit& visit)
{
    const PageUser user = visit.user();
    // Records carry the token's hash, so the visit's token is hashed once here to find its own
    // row.
    const std::string current = token_hash(visit.session_token);
    Html body;
    body << "<h1>Suas sessões</h1>\n<p>Cada aparelho em que você entrou no painel. Uma sessão termina sozinha "
            "quando fica um tempo sem uso e, em todo caso, horas depois da entrada; encerre aqui a de um aparelho "
            "que você não usa mais.</p>\n<div class=\"scroll\"><table class=\"cards\">\n<thead><tr><th scope=\"col\">"
            "Sessão</th><th scope=\"col\">Entrada</th><th scope=\"col\">Último uso</th><th scope=\"col\">"
            "</th></tr></thead>\n<tbody>\n";
    int number = 0;
    for (const SessionRecord& session : visit.accounts.sessions_of(visit.account->id, visit.sessions_since)) {
        const bool this_one = session.token_hash == current;
        // The number is only the row's position; the hidden hash is what names the session when
        // posted.
        body << "<tr><th scope=\"row\">" << ++number;
        if (this_one) {
            body << " (esta)";
        }
        body << "</th><td data-label=\"Entrada\">" << school_time::format_time(session.created_at)
             << "</td><td data-label=\"Último uso\">" << school_time::format_time(session.last_seen)
             << "</td><td><form method=\"post\" action=\"/painel/sessoes/encerrar\"><input type=\"hidden\" "
                "name=\"csrf\" value=\""
             << user.csrf << "\"><input type=\"hidden\" name=\"sessao\" value=\"" << session.token_hash
             << "\"><button type=\"submit\">Encerrar</button></form></td></tr>\n";
    }
    body << "</tbody></table></div>\n";
    return staff_reply(200, page_shell("Suas sessões", user, body));
}

HttpReply end_session(const Visit& visit)
{
    // The form is checked before anything is ended; without one the answer is bad_form_token().
    const auto form = visit.posted_form();
    if (!form) {
        return bad_form_token();
    }
    const std::string session(form->value("sessao").value_or(""));
    // The account id comes from the visit, not from the form. A false result is answered with 404
    // and no redirect.
    if (!visit.accounts.end_session_of(visit.account->id, session)) {
        return staff_reply(404, "sessão não encontrada", kTextType, "no_session");
    }
    // Ending the one in use is signing out.
    return staff_redirect(
        session == token_hash(visit.session_token) ? "/painel/entrar" : "/painel/sessoes", "session_ended");
}

} // namespace tavrosk::school::pages
