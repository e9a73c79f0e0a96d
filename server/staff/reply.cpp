#include "server/staff/reply.h"

#include "server/staff/html.h"

namespace tavrosk::school {

HttpReply staff_reply(int status, std::string body, const char* type, const char* outcome)
{
    HttpReply r { status, std::move(body), type, outcome, {}, {} };
    // Pages hold students' data: never kept by a shared cache, never framed by another site.
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("X-Frame-Options", "DENY");
    r.headers.emplace_back("Content-Security-Policy",
        "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; frame-ancestors 'none'; "
        "form-action 'self'");
    // Their addresses name students and searches: never sent on to another site.
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    // A window of the app's scripts that opens a staff page gets no handle on it, and no other
    // site may load the pages' data as its own.
    r.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
    r.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
    return r;
}

HttpReply staff_redirect(std::string_view to, const char* outcome)
{
    HttpReply r = staff_reply(303, "", kTextType, outcome);
    r.headers.emplace_back("Location", std::string(to));
    return r;
}

HttpReply bad_form_token() { return staff_reply(403, "pedido sem o token do formulário", kTextType, "bad_csrf"); }

HttpReply message_page(int status, std::string_view title, const Html& paragraph, const char* outcome)
{
    Html body;
    body << "<p>" << paragraph << "</p>";
    return staff_reply(status, page_shell(title, {}, body), kHtmlType, outcome);
}

} // namespace tavrosk::school
