#include "server/staff/dashboard.h"

#include "server/staff/assets.h"
#include "server/staff/html.h"
#include "server/staff/pages/pages.h"
#include "server/staff/reply.h"
#include "server/staff/staff_auth.h"

#include <algorithm>
#include <future>

namespace tavrosk::school {

namespace {

const char* asset_type(std::string_view path)
{
    if (path.ends_with(".css")) {
        return "text/css; charset=utf-8";
    }
    if (path.ends_with(".js")) {
        return "text/javascript; charset=utf-8";
    }
    if (path.ends_with(".png")) {
        return "image/png";
    }
    return "text/plain; charset=utf-8";
}

constexpr std::string_view kIcon = "icon-48.png"; // the app's, drawn by the build

// Who may ask for a route, as a browser tells it (Sec-Fetch-*).
enum class Asker : std::uint8_t {
    navigation, // the browser going to the address: a link, a form, typed
    page_script, // the staff page's own script, which sends the page's token
};

struct Route {
    std::string_view method;
    std::string_view path;
    HttpReply (*page)(const Visit&);
    bool is_page; // a page sends the signed-out to the sign-in form; data gets 401
    Asker asker = Asker::navigation;
};

constexpr Route kRoutes[] = {
    { "GET", "/painel/", &pages::branches, true },
    { "GET", "/painel/filial", &pages::students, true },
    { "GET", "/painel/filial.csv", &pages::students_csv, false },
    { "GET", "/painel/atividades", &pages::activities, true },
    { "GET", "/painel/aluno", &pages::student, true },
    { "POST", "/painel/aluno/encerrar-aparelho", &pages::end_phone, false },
    { "POST", "/painel/aluno/restaurar", &pages::put_back, false },
    { "GET", "/painel/dados/aluno", &pages::student_data, false, Asker::page_script },
    { "POST", "/painel/sair", &sign_out, false },
    { "GET", "/painel/sessoes", &pages::sessions, true },
    { "POST", "/painel/sessoes/encerrar", &pages::end_session, false },
    { "GET", "/painel/equipe", &pages::staff, true },
    { "POST", "/painel/equipe/conta", &pages::set_staff_access, false },
    { "POST", "/painel/aluno/pin", &pages::set_student_pin, true },
};

// The app's scripts share the staff pages' origin, so the same-origin rule alone would let them
// read a teacher's pages with the teacher's cookie. A browser says what made each request: pages
// go only to navigations (a script's fetch gets none, and the pages refuse frames), data only to
// a script that shows the token of a staff page it was served in. Clients that say nothing (no
// browser, or one too old to) are held by the cookie alone.
bool asked_rightly(const HttpRequest& request, Asker asker, const Visit* visit)
{
    const auto mode = request.header("Sec-Fetch-Mode");
    if (!mode) {
        return true;
    }
    if (asker == Asker::navigation) {
        return *mode == "navigate";
    }
    const auto token = request.header("X-Painel-Token");
    return request.header("Sec-Fetch-Site") == "same-origin" && token && visit && visit->account
        && same_token(*token, visit->csrf());
}

// The parameters of the request's target; nullopt when they are not a valid form.
std::optional<Form> query_of(const HttpRequest& request)
{
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    return Form::parse_urlencoded(question == std::string_view::npos ? "" : target.substr(question + 1));
}

} // namespace

Dashboard::Dashboard(Storage& storage, std::chrono::minutes session_idle, Clock clock,
    std::chrono::hours session_lifetime, StudentChanged student_changed)
    : m_storage(storage)
    , m_session(storage, storage, session_idle, session_lifetime)
    , m_clock(std::move(clock))
    , m_student_changed(std::move(student_changed))
{
    if (!m_clock) {
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
}

HttpReply Dashboard::asset(std::string_view name) const
{
    for (const Asset& asset : assets()) {
        if (asset.path == name) {
            HttpReply r = staff_reply(200, std::string(asset.bytes), asset_type(name));
            r.headers.front() = { "Cache-Control", "public, max-age=3600" }; // the same in every build
            return r;
        }
    }
    return message_page(404, "Não encontrado", Html() << "Arquivo não encontrado.");
}

HttpReply Dashboard::handle(const HttpRequest& request)
{
    std::promise<HttpReply> answered;
    auto reply = answered.get_future();
    handle(request, [&answered](HttpReply r) { answered.set_value(std::move(r)); });
    return reply.get();
}

std::optional<HttpReply> Dashboard::answer_at_once(const HttpRequest& request)
{
    const std::string_view path = request.path();
    // The session cookie's path is /painel/: without the slash a signed-in browser sends none.
    if (path == kPrefix) {
        return staff_redirect("/painel/");
    }
    if (path == "/favicon.ico") {
        return asset(kIcon);
    }
    if (path.starts_with("/painel/static/")) {
        return asset(path.substr(std::string_view("/painel/static/").size()));
    }
    if (path == "/painel/entrar" && request.method == "POST" && query_of(request)
        && asked_rightly(request, Asker::navigation, nullptr)) {
        return m_session.refuse_when_full(request);
    }
    return std::nullopt;
}

void Dashboard::handle(const HttpRequest& request, Respond respond)
{
    if (auto reply = answer_at_once(request)) {
        return respond(std::move(*reply));
    }
    const std::string_view path = request.path();
    auto query = query_of(request);
    if (!query) {
        return respond(message_page(400, "Endereço inválido", Html() << "Endereço inválido."));
    }
    Visit visit { request, m_storage, m_storage, std::move(*query), m_clock(), std::nullopt, {} };
    visit.pins = &m_storage;
    visit.phones = &m_storage;
    visit.student_changed = &m_student_changed;
    if (path == "/painel/entrar" && !asked_rightly(request, Asker::navigation, nullptr)) {
        return respond(staff_reply(403, "acesso negado", kTextType, "not_navigation"));
    }
    if (path == "/painel/entrar" && request.method == "POST") {
        return m_session.sign_in(visit, std::move(respond));
    }
    respond(answer(visit));
}

HttpReply Dashboard::answer(Visit& visit)
{
    const HttpRequest& request = visit.request;
    const std::string_view path = request.path();
    if (path == "/painel/entrar") {
        return m_session.sign_in_form(request, 200, "");
    }
    m_session.open(visit);
    const auto route
        = std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const Route& r) { return r.path == path; });
    if (route == std::end(kRoutes)) {
        return message_page(404, "Não encontrado", Html() << "Página não encontrada. <a href=\"/painel/\">Início</a>");
    }
    if (request.method != route->method) {
        return message_page(405, "Método não permitido", Html() << "Método não permitido.");
    }
    if (!asked_rightly(request, route->asker, &visit)) {
        return staff_reply(403, "acesso negado", kTextType, "not_navigation");
    }
    if (!visit.account) {
        if (route->is_page) {
            return staff_redirect("/painel/entrar", "signed_out");
        }
        return staff_reply(401, "sessão encerrada: entre de novo", kTextType, "signed_out");
    }
    return route->page(visit);
}

} // namespace tavrosk::school
