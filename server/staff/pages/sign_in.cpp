/*
 * Builds the sign-in page, blank or with a message and the e-mail typed before. The csrf, message
 * and email arguments are string views, so Html escapes them, inside attributes too.
 */
#include "server/staff/pages/pages.h"

#include "server/staff/html.h"

namespace tavrosk::school::pages {

std::string sign_in(std::string_view csrf, std::string_view message, std::string_view email)
{
    Html body;
    body << "<form class=\"sign-in\" method=\"post\" action=\"/painel/entrar\">\n"
            "<h1>Entrar no painel da escola</h1>\n";
    if (!message.empty()) {
        body << "<p class=\"error\" role=\"alert\">" << message << "</p>\n";
    }
    // The input tag is left open here so that the branch below can add its last attributes.
    body << "<input type=\"hidden\" name=\"csrf\" value=\"" << csrf
         << "\">\n"
            "<label for=\"email\">E-mail</label>\n"
            "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"username\" required";
    // A wrong password keeps the e-mail typed, so only the password is typed again.
    if (!email.empty()) {
        body << " value=\"" << email << "\">\n";
    } else {
        body << " autofocus>\n";
    }
    body << "<label for=\"senha\">Senha</label>\n"
            "<input id=\"senha\" name=\"senha\" type=\"password\" autocomplete=\"current-password\" required";
    // The same test as above, so exactly one of the two fields takes the focus.
    if (!email.empty()) {
        body << " autofocus";
    }
    body << ">\n<button type=\"submit\">Entrar</button>\n</form>\n";
    // The empty PageUser has no name, so the page comes without account links or a sign-out form.
    return page_shell("Entrar", {}, body);
}

} // namespace tavrosk::school::pages
