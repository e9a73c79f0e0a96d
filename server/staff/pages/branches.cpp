/*
 * Lists the branches the account may see, with their student and activity figures and links to
 * each one's pages. Storage is asked for summaries without naming the account, so the may_see()
 * check on each row is what keeps other branches off the page.
 */
#include "server/staff/pages/common.h"
#include "server/staff/pages/pages.h"

#include "server/staff/reply.h"
#include "server/staff/session.h"

namespace tavrosk::school::pages {

HttpReply branches(const Visit& visit)
{
    Html body;
    body
        << "<h1>Filiais</h1>\n<div class=\"scroll\"><table class=\"cards\">\n<caption>Alunos e atividade nos últimos 7 "
           "dias</caption>\n<thead><tr><th scope=\"col\">Filial</th><th scope=\"col\">Alunos</th>"
           "<th scope=\"col\">Praticaram</th><th scope=\"col\">Relatórios</th><th scope=\"col\">"
           "Atividades</th></tr></thead>\n<tbody>\n";
    std::size_t shown = 0;
    // kIdleAfter is seven days in seconds; the caption's 7 dias must change with it.
    for (const BranchSummary& branch : visit.storage.branch_summaries(visit.now - kIdleAfter)) {
        if (!visit.may_see(branch.branch_id)) {
            continue;
        }
        // Counts rows printed, not rows read, so an account that may see none gets the message
        // below.
        ++shown;
        const std::string param = branch_param(branch.branch_id);
        body << "<tr><th scope=\"row\"><a href=\"/painel/filial?id=" << param << "\">" << branch_label(branch)
             << "</a></th><td data-label=\"Alunos\">" << branch.students << "</td><td data-label=\"Praticaram\">"
             << branch.active_students << "</td><td data-label=\"Relatórios\">" << branch.uploads
             << "</td><td data-label=\"Atividades\"><a href=\"/painel/atividades?filial=" << param
             << "\">por atividade</a></td></tr>\n";
    }
    body << "</tbody></table></div>\n";
    if (shown == 0) {
        body << "<p>Nenhuma filial ligada à sua conta. Fale com a coordenação.</p>\n";
    }
    return staff_reply(200, page_shell("Filiais", visit.user(), body));
}

} // namespace tavrosk::school::pages
