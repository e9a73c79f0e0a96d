#include "server/staff/dashboard.h"

#include "server/staff/assets.h"
#include "server/staff/dashboard_course.h"
#include "server/staff/dashboard_html.h"
#include "server/transport/client_address.h"
#include "server/transport/form.h"
#include "server/staff/staff_auth.h"
#include "server/transport/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <functional>

namespace tavrosk::school {

namespace {

constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kSessionCookie = "tvk_sessao";
constexpr const char* kSignInCookie = "tvk_entrada"; // ties the sign-in form's CSRF token to its browser
constexpr std::int64_t kRateWindow = 60;
constexpr std::int64_t kMaxFailures = 5;
constexpr std::int64_t kWeek = 7 * 24 * 3600;
constexpr std::size_t kRowsPerPage = 100;
constexpr std::string_view kNoBranch = "sem-filial";

constexpr std::string_view kWrongSignIn = "E-mail ou senha incorretos.";
constexpr std::string_view kTooManySignIns
    = "Muitas tentativas de entrada sem sucesso. Aguarde um minuto e tente de novo.";

HttpReply reply(int status, std::string body, const char* type = kHtmlType, const char* outcome = nullptr)
{
    HttpReply r { status, std::move(body), type, outcome, {}, {} };
    // Pages hold students' data: never kept by a shared cache, never framed by another site.
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("X-Frame-Options", "DENY");
    r.headers.emplace_back("Content-Security-Policy",
        "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; frame-ancestors 'none'; "
        "form-action 'self'");
    return r;
}

HttpReply redirect(std::string_view to, const char* outcome = nullptr)
{
    HttpReply r = reply(303, "", kTextType, outcome);
    r.headers.emplace_back("Location", std::string(to));
    return r;
}

std::optional<std::string> cookie(const HttpRequest& request, std::string_view name)
{
    for (const auto& [header, value] : request.headers) {
        if (!iequals(header, "Cookie")) {
            continue;
        }
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find(';'), rest.size());
            std::string_view pair = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            while (pair.starts_with(' ')) {
                pair.remove_prefix(1);
            }
            const std::size_t eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
                return std::string(pair.substr(eq + 1));
            }
        }
    }
    return std::nullopt;
}

std::string set_cookie(const HttpRequest& request, std::string_view name, std::string_view value, bool clear = false)
{
    std::string text = std::string(name) + "=" + std::string(value) + "; Path=/painel/; HttpOnly; SameSite=Strict";
    if (from_proxy(request) && request.header("X-Forwarded-Proto") == "https") {
        text += "; Secure";
    }
    if (clear) {
        text += "; Max-Age=0";
    }
    return text;
}

std::optional<std::int64_t> parse_id(std::optional<std::string_view> text)
{
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc {} || end != text->data() + text->size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

const char* asset_type(std::string_view path)
{
    if (path.ends_with(".css")) {
        return "text/css; charset=utf-8";
    }
    if (path.ends_with(".js")) {
        return "text/javascript; charset=utf-8";
    }
    return "text/plain; charset=utf-8";
}

// One student's row of the list and the CSV.
struct StudentRow {
    const StudentTotals* totals;
    std::string name_key; // the full name as compared: sorting folds case once a row, not once a comparison
    bool idle = true; // no upload for 7 days

    const Student& student() const { return totals->student; }
    const AreaTotals& area(Area a) const { return totals->groups[static_cast<std::size_t>(a)]; }
};

std::string minutes_text(std::int64_t seconds) { return std::to_string((seconds + 59) / 60) + " min"; }

// A spreadsheet takes a cell that starts with these for a formula: a student named "=HYPERLINK(...)"
// must stay a name.
std::string csv_cell(std::string_view text)
{
    std::string cell(text);
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos) {
        cell.insert(cell.begin(), '\'');
    }
    if (cell.find_first_of(",\"\r\n") != std::string::npos) {
        std::string quoted = "\"";
        for (const char c : cell) {
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
        return quoted + "\"";
    }
    return cell;
}

} // namespace

struct Dashboard::Visit {
    const HttpRequest& request;
    Form query;
    std::optional<StaffAccount> account;
    std::string session_token;
    std::int64_t now = 0;

    std::string_view param(std::string_view name) const { return query.value(name).value_or(""); }
    bool may_see(std::string_view branch_id) const
    {
        if (account->role == StaffRole::coordinator) {
            return true;
        }
        return !branch_id.empty()
            && std::find(account->branch_ids.begin(), account->branch_ids.end(), branch_id)
            != account->branch_ids.end();
    }
    std::string csrf() const { return csrf_token(session_token); }
};

Dashboard::Dashboard(Storage& storage, std::chrono::minutes session_idle, Clock clock)
    : m_storage(storage)
    , m_session_idle(session_idle)
    , m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
}

const std::string& Dashboard::dummy_hash()
{
    std::call_once(m_dummy_once, [this] { m_dummy_hash = hash_password(random_token()); });
    return m_dummy_hash;
}

HttpReply Dashboard::handle(const HttpRequest& request)
{
    const std::string_view path = request.path();
    if (path.starts_with("/painel/static/")) {
        const std::string_view name = path.substr(std::string_view("/painel/static/").size());
        for (const Asset& asset : assets()) {
            if (asset.path == name) {
                HttpReply r = reply(200, std::string(asset.bytes), asset_type(name));
                r.headers.front() = { "Cache-Control", "public, max-age=3600" }; // the same in every build
                return r;
            }
        }
        return reply(404, page_shell("Não encontrado", {}, "<p>Arquivo não encontrado.</p>"));
    }
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    auto query = Form::parse_urlencoded(question == std::string_view::npos ? "" : target.substr(question + 1));
    if (!query) {
        return reply(400, page_shell("Endereço inválido", {}, "<p>Endereço inválido.</p>"));
    }
    Visit visit { request, std::move(*query), std::nullopt, {}, m_clock() };
    if (path == "/painel/entrar") {
        if (request.method == "POST") {
            return sign_in(visit);
        }
        return sign_in_page(visit, 200, "");
    }
    if (const auto token = cookie(request, kSessionCookie); token && !token->empty() && is_clean_text(*token)) {
        visit.account = m_storage.session_account(token_hash(*token),
            visit.now - std::chrono::duration_cast<std::chrono::seconds>(m_session_idle).count(), visit.now);
        visit.session_token = *token;
    }
    using Handler = HttpReply (Dashboard::*)(const Visit&);
    struct Route {
        std::string_view method;
        std::string_view path;
        Handler handler;
        bool page; // a page sends the signed-out to the sign-in form; data gets 401
    };
    static constexpr Route kRoutes[] = {
        { "GET", "/painel", &Dashboard::branches_page, true },
        { "GET", "/painel/", &Dashboard::branches_page, true },
        { "GET", "/painel/filial", &Dashboard::students_page, true },
        { "GET", "/painel/filial.csv", &Dashboard::students_csv, false },
        { "GET", "/painel/atividades", &Dashboard::activities_page, true },
        { "GET", "/painel/aluno", &Dashboard::student_page, true },
        { "GET", "/painel/dados/aluno", &Dashboard::student_data, false },
        { "POST", "/painel/sair", &Dashboard::sign_out, false },
    };
    for (const Route& route : kRoutes) {
        if (route.path != path) {
            continue;
        }
        if (route.method != request.method) {
            return reply(405, page_shell("Método não permitido", {}, "<p>Método não permitido.</p>"));
        }
        if (!visit.account) {
            if (route.page && request.method == "GET") {
                return redirect("/painel/entrar", "signed_out");
            }
            return reply(401, "sessão encerrada: entre de novo", kTextType, "signed_out");
        }
        return (this->*route.handler)(visit);
    }
    return reply(
        404, page_shell("Não encontrado", {}, "<p>Página não encontrada. <a href=\"/painel/\">Início</a></p>"));
}

HttpReply Dashboard::sign_in_page(const Visit& visit, int status, std::string_view message)
{
    // The form's CSRF token is tied to a random cookie of this browser; another site can read
    // neither.
    std::string browser = cookie(visit.request, kSignInCookie).value_or("");
    const bool fresh = browser.size() != 64 || !is_clean_text(browser);
    if (fresh) {
        browser = random_token();
    }
    std::string body = "<form class=\"sign-in\" method=\"post\" action=\"/painel/entrar\">\n"
                       "<h1>Entrar no painel da escola</h1>\n";
    if (!message.empty()) {
        body += "<p class=\"error\" role=\"alert\">" + escape_html(message) + "</p>\n";
    }
    body += "<input type=\"hidden\" name=\"csrf\" value=\"" + csrf_token(browser)
        + "\">\n"
          "<label for=\"email\">E-mail</label>\n"
          "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"username\" required autofocus>\n"
          "<label for=\"senha\">Senha</label>\n"
          "<input id=\"senha\" name=\"senha\" type=\"password\" autocomplete=\"current-password\" required>\n"
          "<button type=\"submit\">Entrar</button>\n</form>\n";
    HttpReply r = reply(status, page_shell("Entrar", {}, body), kHtmlType, status == 200 ? nullptr : "sign_in_refused");
    if (fresh) {
        r.headers.emplace_back("Set-Cookie", set_cookie(visit.request, kSignInCookie, browser));
    }
    return r;
}

HttpReply Dashboard::sign_in(const Visit& visit)
{
    const auto form = Form::parse_urlencoded(visit.request.body);
    const auto browser = cookie(visit.request, kSignInCookie);
    const auto sent = form ? form->value("csrf") : std::nullopt;
    if (!browser || !sent || !same_token(*sent, csrf_token(*browser))) {
        return reply(403,
            page_shell("Entrar", {},
                "<p class=\"error\">Formulário expirado. <a href=\"/painel/entrar\">Tente de novo</a>.</p>"),
            kHtmlType, "bad_csrf");
    }
    const std::string email(form->value("email").value_or(""));
    const std::string_view password = form->value("senha").value_or("");
    const std::string keys[]
        = { "conta:" + email_key(is_clean_text(email) ? email : ""), "endereco:" + client_address(visit.request) };
    const std::int64_t since = visit.now - kRateWindow + 1;
    if (m_storage.sign_in_failures(keys[0], since) >= kMaxFailures
        || m_storage.sign_in_failures(keys[1], since) >= kMaxFailures) {
        return sign_in_page(visit, 429, kTooManySignIns);
    }
    const auto account = email.empty() ? std::nullopt : m_storage.staff_by_email(email);
    const bool has_password = account && !account->password_hash.empty();
    // An unknown e-mail costs the same check as a wrong password and gets the same answer.
    const bool right = verify_password(password, has_password ? account->password_hash : dummy_hash()) && has_password;
    if (!right) {
        m_storage.record_sign_in_failure(keys, visit.now);
        return sign_in_page(visit, 401, kWrongSignIn);
    }
    const std::string token = random_token();
    m_storage.create_session(token_hash(token), account->id, visit.now);
    HttpReply r = redirect("/painel/", "signed_in");
    r.headers.emplace_back("Set-Cookie", set_cookie(visit.request, kSessionCookie, token));
    return r;
}

HttpReply Dashboard::sign_out(const Visit& visit)
{
    const auto form = Form::parse_urlencoded(visit.request.body);
    const auto sent = form ? form->value("csrf") : std::nullopt;
    if (!sent || !same_token(*sent, visit.csrf())) {
        return reply(403, "pedido sem o token do formulário", kTextType, "bad_csrf");
    }
    m_storage.end_session(token_hash(visit.session_token));
    HttpReply r = redirect("/painel/entrar", "signed_out");
    r.headers.emplace_back("Set-Cookie", set_cookie(visit.request, kSessionCookie, "", true));
    return r;
}

std::optional<std::string> Dashboard::visible_branch(const Visit& visit, std::string_view name)
{
    const std::string branch = name == kNoBranch ? std::string() : std::string(name);
    if (name.empty() || !visit.may_see(branch)) {
        return std::nullopt;
    }
    return branch;
}

std::optional<Student> Dashboard::visible_student(const Visit& visit)
{
    const auto id = parse_id(visit.query.value("id"));
    const auto student = id ? m_storage.student_by_id(*id) : std::nullopt;
    if (!student || !visit.may_see(student->branch_id)) {
        return std::nullopt;
    }
    return student;
}

namespace {

PageUser user_of(const auto& visit)
{
    return { visit.account->name, visit.account->role == StaffRole::coordinator ? "Coordenação" : "Professor(a)",
        visit.csrf() };
}

HttpReply forbidden(const PageUser& user)
{
    return reply(403,
        page_shell("Acesso negado", user,
            "<p>Você não tem acesso a esta página. <a href=\"/painel/\">Voltar às filiais</a></p>"),
        kHtmlType, "forbidden");
}

std::string branch_label(std::string_view name, std::string_view city, std::string_view state)
{
    return std::string(name) + " (" + std::string(city) + " - " + std::string(state) + ")";
}

std::string branch_label(const BranchSummary& branch)
{
    return branch.branch_id.empty() ? "Sem filial" : branch_label(branch.name, branch.city, branch.state);
}

// The branch's name as the list shows it; "Sem filial" for the students without one.
std::string branch_title(StaffPageStorage& storage, const std::string& branch_id)
{
    if (branch_id.empty()) {
        return "Sem filial";
    }
    const auto branch = storage.branch_by_id(branch_id);
    return branch ? branch_label(branch->name, branch->city, branch->state) : "Filial " + branch_id;
}

std::string branch_param(std::string_view branch_id)
{
    return branch_id.empty() ? std::string(kNoBranch) : url_encode(branch_id);
}

std::vector<StudentRow> student_rows(const std::vector<StudentTotals>& students, std::int64_t now)
{
    std::vector<StudentRow> rows;
    rows.reserve(students.size());
    for (const StudentTotals& totals : students) {
        rows.push_back(
            { &totals, email_key(totals.student.full_name.empty() ? totals.student.name : totals.student.full_name),
                !totals.updated_at || *totals.updated_at < now - kWeek });
    }
    return rows;
}

} // namespace

HttpReply Dashboard::branches_page(const Visit& visit)
{
    const PageUser user = user_of(visit);
    std::string body = "<h1>Filiais</h1>\n<div class=\"scroll\"><table>\n<caption>Alunos e atividade nos últimos 7 "
                       "dias</caption>\n<thead><tr><th scope=\"col\">Filial</th><th scope=\"col\">Alunos</th>"
                       "<th scope=\"col\">Praticaram</th><th scope=\"col\">Relatórios</th><th scope=\"col\">"
                       "Atividades</th></tr></thead>\n<tbody>\n";
    std::size_t shown = 0;
    for (const BranchSummary& branch : m_storage.branch_summaries(visit.now - kWeek)) {
        if (!visit.may_see(branch.branch_id)) {
            continue;
        }
        ++shown;
        const std::string param = branch_param(branch.branch_id);
        body += "<tr><th scope=\"row\"><a href=\"/painel/filial?id=" + param + "\">" + escape_html(branch_label(branch))
            + "</a></th><td>" + std::to_string(branch.students) + "</td><td>" + std::to_string(branch.active_students)
            + "</td><td>" + std::to_string(branch.uploads) + "</td><td><a href=\"/painel/atividades?filial=" + param
            + "\">por atividade</a></td></tr>\n";
    }
    body += "</tbody></table></div>\n";
    if (shown == 0) {
        body += "<p>Nenhuma filial ligada à sua conta. Fale com a coordenação.</p>\n";
    }
    return reply(200, page_shell("Filiais", user, body));
}

namespace {

// The sortable columns of the students' list.
struct SortColumn {
    std::string_view key;
    std::string_view label;
    StudentOrder order;
};

constexpr SortColumn kSortColumns[] = {
    { "nome", "Nome", StudentOrder::name },
    { "matricula", "Matrícula", StudentOrder::matricula },
    { "ultimo", "Último relatório", StudentOrder::last_report },
    { "jogos", "Jogos feitos", StudentOrder::games_done },
    { "jogos-pontos", "Pontos em jogos", StudentOrder::games_points },
    { "camera", "Câmera: feitas", StudentOrder::camera_done },
    { "missoes", "Missões feitas", StudentOrder::quests_done },
    { "missoes-pontos", "Pontos em missões", StudentOrder::quests_points },
};

} // namespace

HttpReply Dashboard::students_page(const Visit& visit)
{
    const PageUser user = user_of(visit);
    const auto branch = visible_branch(visit, visit.param("id"));
    if (!branch) {
        return forbidden(user);
    }
    const std::string search(visit.param("q"));
    StudentQuery query;
    query.branch_id = *branch;
    query.search = is_clean_text(search) ? search : std::string();
    query.only_idle = visit.param("parados") == "1";
    query.idle_since = visit.now - kWeek;
    const std::string_view order = visit.param("ordem").empty() ? "nome" : visit.param("ordem");
    const bool descending = visit.param("dir") == "desc";
    const auto column = std::find_if(
        std::begin(kSortColumns), std::end(kSortColumns), [&](const SortColumn& c) { return c.key == order; });
    query.order = column != std::end(kSortColumns) ? column->order : StudentOrder::name;
    query.descending = descending;
    const std::size_t requested = static_cast<std::size_t>(parse_id(visit.query.value("pagina")).value_or(1));
    query.limit = kRowsPerPage;
    query.offset = (std::min<std::size_t>(requested, 100'000) - 1) * kRowsPerPage;
    StudentPage result = m_storage.student_page(query);
    const std::size_t matching = static_cast<std::size_t>(result.matching);
    const std::size_t pages = std::max<std::size_t>(1, (matching + kRowsPerPage - 1) / kRowsPerPage);
    const std::size_t page = std::clamp<std::size_t>(requested, 1, pages);
    if (page != requested) { // past the end: the last page
        query.offset = (page - 1) * kRowsPerPage;
        result = m_storage.student_page(query);
    }
    const bool only_idle = query.only_idle;
    const std::vector<StudentRow> rows = student_rows(result.rows, visit.now);
    const std::size_t idle_count = static_cast<std::size_t>(result.idle);

    const std::string id_param = branch_param(*branch);
    const std::string branch_name = branch_title(m_storage, *branch);
    const auto link = [&](std::string_view sort, bool desc, std::size_t to_page) {
        return "/painel/filial?id=" + id_param + "&amp;q=" + url_encode(search) + (only_idle ? "&amp;parados=1" : "")
            + "&amp;ordem=" + std::string(sort) + (desc ? "&amp;dir=desc" : "")
            + "&amp;pagina=" + std::to_string(to_page);
    };
    std::string body = "<h1>" + escape_html(branch_name)
        + "</h1>\n"
          "<p><a href=\"/painel/atividades?filial="
        + id_param
        + "\">Ver por atividade</a> · "
          "<a href=\"/painel/filial.csv?id="
        + id_param
        + "\" download>Baixar CSV</a></p>\n"
          "<form class=\"search\" method=\"get\" action=\"/painel/filial\" role=\"search\">\n"
          "<input type=\"hidden\" name=\"id\" value=\""
        + escape_html(id_param)
        + "\">\n"
          "<label for=\"q\">Buscar aluno</label>\n<input id=\"q\" name=\"q\" type=\"search\" value=\""
        + escape_html(search) + "\">\n<label class=\"inline\"><input type=\"checkbox\" name=\"parados\" value=\"1\""
        + (only_idle ? " checked" : "")
        + "> só quem não pratica há 7 dias</label>\n<button type=\"submit\">Buscar</button>\n</form>\n"
          "<p class=\"summary\">"
        + std::to_string(matching) + " aluno(s); " + std::to_string(idle_count)
        + " sem praticar há 7 dias.</p>\n<div class=\"scroll\"><table class=\"students\">\n<thead><tr>";
    for (const SortColumn& c : kSortColumns) {
        const bool current = column != std::end(kSortColumns) && column->key == c.key;
        const char* sort_state = current ? (descending ? "descending" : "ascending") : "none";
        body += "<th scope=\"col\" aria-sort=\"" + std::string(sort_state) + "\"><a href=\""
            + link(c.key, current && !descending, 1) + "\">" + escape_html(c.label)
            + (current ? (descending ? " ▼" : " ▲") : "") + "</a></th>";
    }
    body += "<th scope=\"col\">Minutos</th><th scope=\"col\">Situação</th></tr></thead>\n<tbody>\n";
    for (const StudentRow& row : rows) {
        const Student& s = row.student();
        const AreaTotals& g = row.area(Area::games);
        const AreaTotals& c = row.area(Area::camera);
        const AreaTotals& q = row.area(Area::quests);
        body += "<tr" + std::string(row.idle ? " class=\"idle\"" : "")
            + "><th scope=\"row\"><a href=\"/painel/aluno?id=" + std::to_string(s.id) + "\">"
            + escape_html(s.full_name.empty() ? s.name : s.full_name) + "</a></th><td>"
            + escape_html(s.matricula.empty() ? s.email : s.matricula) + "</td><td>"
            + (row.totals->updated_at ? format_time(*row.totals->updated_at) : "nunca") + "</td><td>"
            + std::to_string(g.done) + "</td><td>" + std::to_string(g.points) + "</td><td>" + std::to_string(c.done)
            + "</td><td>" + std::to_string(q.done) + "</td><td>" + std::to_string(q.points) + "</td><td>"
            + std::to_string((g.seconds + c.seconds + q.seconds + 59) / 60) + "</td><td>"
            + (row.idle ? "<span class=\"badge\">sem praticar há 7 dias</span>" : "ativo") + "</td></tr>\n";
    }
    body += "</tbody></table></div>\n";
    if (pages > 1) {
        body += "<nav class=\"pages\" aria-label=\"Páginas\">";
        const std::string sort_key(column != std::end(kSortColumns) ? column->key : "nome");
        if (page > 1) {
            body += "<a href=\"" + link(sort_key, descending, page - 1) + "\">« anterior</a> ";
        }
        body += "página " + std::to_string(page) + " de " + std::to_string(pages);
        if (page < pages) {
            body += " <a href=\"" + link(sort_key, descending, page + 1) + "\">próxima »</a>";
        }
        body += "</nav>\n";
    }
    return reply(200, page_shell(branch_name, user, body));
}

HttpReply Dashboard::students_csv(const Visit& visit)
{
    const auto branch = visible_branch(visit, visit.param("id"));
    if (!branch) {
        return reply(403, "acesso negado", kTextType, "forbidden");
    }
    const auto students = m_storage.branch_student_totals(*branch);
    std::vector<StudentRow> rows = student_rows(students, visit.now);
    std::stable_sort(
        rows.begin(), rows.end(), [](const StudentRow& x, const StudentRow& y) { return x.name_key < y.name_key; });
    // The byte order mark makes spreadsheet programs read the file as UTF-8.
    std::string csv = "\xEF\xBB\xBF"
                      "Nome,Nome completo,Matrícula,E-mail,Último relatório,Jogos feitos,Pontos em jogos,"
                      "Minutos em jogos,Atividades com câmera feitas,Minutos com câmera,Missões feitas,"
                      "Pontos em missões,Minutos em missões,Sem praticar há 7 dias\r\n";
    for (const StudentRow& row : rows) {
        const Student& s = row.student();
        csv += csv_cell(s.name) + "," + csv_cell(s.full_name) + "," + csv_cell(s.matricula) + "," + csv_cell(s.email)
            + "," + (row.totals->updated_at ? format_time(*row.totals->updated_at) : "");
        for (const Area area : { Area::games, Area::camera, Area::quests }) {
            const AreaTotals& totals = row.area(area);
            csv += "," + std::to_string(totals.done);
            if (area != Area::camera) {
                csv += "," + std::to_string(totals.points);
            }
            csv += "," + std::to_string((totals.seconds + 59) / 60);
        }
        csv += row.idle ? ",sim\r\n" : ",não\r\n";
    }
    HttpReply r = reply(200, std::move(csv), "text/csv; charset=utf-8", "csv");
    r.headers.emplace_back("Content-Disposition",
        "attachment; filename=\"alunos-" + (branch->empty() ? std::string(kNoBranch) : url_encode(*branch)) + ".csv\"");
    return r;
}

HttpReply Dashboard::activities_page(const Visit& visit)
{
    const PageUser user = user_of(visit);
    const auto branch = visible_branch(visit, visit.param("filial"));
    if (!branch) {
        return forbidden(user);
    }
    const auto students = m_storage.branch_students(*branch);
    struct Tally {
        std::int64_t students = 0;
        std::int64_t points = 0;
        std::int64_t seconds = 0;
    };
    std::vector<Tally> tallies(course_activities().size());
    for (const StudentProgress& progress : students) {
        if (!progress.report) {
            continue;
        }
        for (std::size_t i = 0; i < course_activities().size(); ++i) {
            const CourseActivity& activity = course_activities()[i];
            const std::int32_t seconds = (*progress.report)[activity.time_field];
            if (seconds <= 0) {
                continue;
            }
            ++tallies[i].students;
            tallies[i].seconds += seconds;
            if (activity.points_field) {
                tallies[i].points += (*progress.report)[*activity.points_field];
            }
        }
    }
    const std::string title = "Por atividade: " + branch_title(m_storage, *branch);
    std::string body = "<h1>" + escape_html(title) + "</h1>\n<p>" + std::to_string(students.size())
        + " aluno(s). Médias entre quem fez a atividade; as mais baixas mostram o que está difícil.</p>\n";
    for (const Area area : { Area::games, Area::camera, Area::quests }) {
        const bool with_points = area != Area::camera;
        body += "<h2>" + escape_html(area_name(area))
            + "</h2>\n<div class=\"scroll\"><table class=\"activities\">\n"
              "<thead><tr><th scope=\"col\">Atividade</th><th scope=\"col\">Alunos que fizeram</th>"
            + std::string(with_points ? "<th scope=\"col\">Média de pontos</th>" : "")
            + "<th scope=\"col\">Média de minutos</th></tr></thead>\n<tbody>\n";
        for (std::size_t i = 0; i < course_activities().size(); ++i) {
            const CourseActivity& activity = course_activities()[i];
            const Tally& t = tallies[i];
            if (activity.area != area || (!activity.in_course && t.students == 0)) {
                continue;
            }
            body += "<tr><th scope=\"row\">" + escape_html(activity.name) + "</th><td>" + std::to_string(t.students)
                + "</td>";
            if (with_points) {
                body += "<td>"
                    + (t.students ? decimal(static_cast<double>(t.points) / static_cast<double>(t.students))
                                  : std::string("–"))
                    + "</td>";
            }
            body += "<td>"
                + (t.students ? decimal(static_cast<double>(t.seconds) / 60.0 / static_cast<double>(t.students))
                              : std::string("–"))
                + "</td></tr>\n";
        }
        body += "</tbody></table></div>\n";
    }
    return reply(200, page_shell(title, user, body));
}

namespace {

// The last report of each week (weeks start on Monday, São Paulo time), oldest first.
std::vector<HistoryEntry> weekly(const std::vector<HistoryEntry>& history)
{
    std::vector<HistoryEntry> weeks;
    std::int64_t current = -1;
    for (const HistoryEntry& entry : history) {
        // The epoch was a Thursday: shift so weeks break at Monday 00:00, three hours behind UTC.
        const std::int64_t week = (entry.at - 3 * 3600 + 3 * 24 * 3600) / kWeek;
        if (week != current) {
            weeks.push_back(entry);
            current = week;
        } else {
            weeks.back() = entry;
        }
    }
    return weeks;
}

std::int64_t week_start(std::int64_t at)
{
    const std::int64_t shift = 3 * 3600 - 3 * 24 * 3600;
    return (at - shift) / kWeek * kWeek + shift;
}

} // namespace

HttpReply Dashboard::student_page(const Visit& visit)
{
    const PageUser user = user_of(visit);
    const auto student = visible_student(visit);
    if (!student) {
        return forbidden(user);
    }
    const auto history = m_storage.history(student->id);
    const std::string title = student->full_name.empty() ? student->name : student->full_name;
    std::string body = "<h1>" + escape_html(title) + "</h1>\n<dl class=\"facts\"><dt>Matrícula</dt><dd>"
        + escape_html(student->matricula.empty() ? "—" : student->matricula) + "</dd><dt>E-mail</dt><dd>"
        + escape_html(student->email.empty() ? "—" : student->email) + "</dd><dt>Turma</dt><dd>"
        + escape_html(student->course_name) + "</dd><dt>Filial</dt><dd>"
        + (student->branch_id.empty() ? std::string("sem filial")
                                      : "<a href=\"/painel/filial?id=" + url_encode(student->branch_id) + "\">"
                    + escape_html(student->branch_id) + "</a>")
        + "</dd><dt>Último relatório</dt><dd>" + (history.empty() ? "nunca" : format_time(history.back().at))
        + "</dd></dl>\n";
    if (history.empty()) {
        body += "<p>Este aluno ainda não enviou nenhum relatório.</p>\n";
        return reply(200, page_shell(title, user, body));
    }
    body += "<section class=\"charts\" data-student=\"" + std::to_string(student->id)
        + "\">\n<h2>Pontos por semana</h2>\n<div class=\"chart\" id=\"chart-points\" role=\"img\" aria-label=\"Gráfico "
          "de pontos por semana\"></div>\n<h2>Minutos por semana</h2>\n<div class=\"chart\" id=\"chart-minutes\" "
          "role=\"img\" aria-label=\"Gráfico de minutos por semana\"></div>\n</section>\n";
    const Report& report = history.back().values;
    for (const Area area : { Area::games, Area::camera, Area::quests }) {
        const bool with_points = area != Area::camera;
        body += "<h2>" + escape_html(area_name(area))
            + "</h2>\n<div class=\"scroll\"><table>\n<thead><tr><th scope=\"col\">"
              "Atividade</th><th scope=\"col\">Tempo</th>"
            + std::string(with_points ? "<th scope=\"col\">Pontos (última vez)</th>" : "") + "</tr></thead>\n<tbody>\n";
        for (const CourseActivity& activity : course_activities()) {
            const std::int32_t seconds = report[activity.time_field];
            if (activity.area != area || (!activity.in_course && seconds == 0)) {
                continue;
            }
            body += "<tr" + std::string(seconds > 0 ? "" : " class=\"not-done\"") + "><th scope=\"row\">"
                + escape_html(activity.name) + "</th><td>" + (seconds > 0 ? minutes_text(seconds) : "não fez")
                + "</td>";
            if (with_points) {
                body += "<td>" + (seconds > 0 ? std::to_string(report[*activity.points_field]) : std::string("–"))
                    + "</td>";
            }
            body += "</tr>\n";
        }
        body += "</tbody></table></div>\n";
    }
    body += "<h2>Semana a semana</h2>\n<div class=\"scroll\"><table>\n<thead><tr><th scope=\"col\">Semana de</th>"
            "<th scope=\"col\">Pontos</th><th scope=\"col\">Minutos</th></tr></thead>\n<tbody>\n";
    for (const HistoryEntry& week : weekly(history)) {
        const auto totals = area_totals(week.values);
        std::int64_t points = 0;
        std::int64_t seconds = 0;
        for (const AreaTotals& t : totals) {
            points += t.points;
            seconds += t.seconds;
        }
        body += "<tr><th scope=\"row\">" + format_date(week_start(week.at)) + "</th><td>" + std::to_string(points)
            + "</td><td>" + std::to_string((seconds + 59) / 60) + "</td></tr>\n";
    }
    body += "</tbody></table></div>\n";
    return reply(
        200, page_shell(title, user, body, { "uplot/uPlot.min.css" }, { "uplot/uPlot.iife.min.js", "painel.js" }));
}

HttpReply Dashboard::student_data(const Visit& visit)
{
    const auto student = visible_student(visit);
    if (!student) {
        return reply(403, "acesso negado", kTextType, "forbidden");
    }
    nlohmann::json weeks = nlohmann::json::array();
    std::array<nlohmann::json, kAreaCount> points;
    std::array<nlohmann::json, kAreaCount> minutes;
    for (const HistoryEntry& week : weekly(m_storage.history(student->id))) {
        weeks.push_back(week_start(week.at));
        const auto totals = area_totals(week.values);
        for (std::size_t a = 0; a < kAreaCount; ++a) {
            points[a].push_back(totals[a].points);
            minutes[a].push_back((totals[a].seconds + 59) / 60);
        }
    }
    nlohmann::json data = { { "weeks", weeks }, { "areas", nlohmann::json::array() } };
    for (std::size_t a = 0; a < kAreaCount; ++a) {
        const Area area = static_cast<Area>(a);
        nlohmann::json entry = { { "name", area_name(area) },
            { "minutes", minutes[a].is_null() ? nlohmann::json::array() : minutes[a] } };
        if (area != Area::camera) {
            entry["points"] = points[a].is_null() ? nlohmann::json::array() : points[a];
        }
        data["areas"].push_back(entry);
    }
    return reply(
        200, data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json; charset=utf-8");
}

} // namespace tavrosk::school
