// The staff pages: who may see what, sign-in and its limits, sessions, CSRF and escaping.
#include "server_test_support.h"

#include "server/staff/dashboard.h"
#include "server/staff/dashboard_course.h"
#include "server/admin/demo_seed.h"
#include "server/staff/staff_auth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

constexpr const char* kTeacher = "professora@tavrosk.example";
constexpr const char* kCoordinator = "coordenacao@tavrosk.example";
constexpr const char* kPassword = "uma senha de teste";

std::string header_of(const HttpReply& reply, std::string_view name)
{
    for (const auto& [key, value] : reply.headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// "name=value" of a Set-Cookie header.
std::string cookie_pair(const HttpReply& reply)
{
    return header_of(reply, "Set-Cookie").substr(0, header_of(reply, "Set-Cookie").find(';'));
}

class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_storage = m_db.open();
        seed_demo(*m_storage, 6);
        const std::string hash = hash_password(kPassword);
        ASSERT_TRUE(m_storage->set_staff_password(kTeacher, hash));
        ASSERT_TRUE(m_storage->set_staff_password(kCoordinator, hash));
        const StudentInput odd { "66600", std::nullopt, "=HYPERLINK(\"x\")", std::string("<script>alert(1)</script>"),
            std::string("Kids & \"Teens\""), std::string("101") };
        ASSERT_TRUE(m_storage->upsert_students(std::span(&odd, 1)).conflicts.empty());
        m_odd = m_storage->student_by_matricula("66600")->id;
        m_storage->store_reports(std::vector<StoredReport> { { m_odd, sample_report(3) } });
        m_now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
        m_dashboard = std::make_unique<Dashboard>(*m_storage, std::chrono::minutes(30), [this] { return m_now; });
    }

    HttpReply get(const std::string& target, const std::string& cookie = "", const std::string& peer = "127.0.0.1")
    {
        return request("GET", target, "", cookie, peer);
    }
    HttpReply request(const std::string& method, const std::string& target, const std::string& body,
        const std::string& cookie, const std::string& peer = "127.0.0.1",
        std::vector<std::pair<std::string, std::string>> headers = {})
    {
        HttpRequest r { method, target, std::move(headers), body, peer };
        if (!cookie.empty()) {
            r.headers.emplace_back("Cookie", cookie);
        }
        return m_dashboard->handle(r);
    }
    static std::string csrf_of(const std::string& page)
    {
        std::smatch match;
        return std::regex_search(page, match, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\"")) ? match[1].str() : "";
    }
    // The sign-in form's cookie and token, then the POST.
    HttpReply post_sign_in(const std::string& email, const std::string& password, const std::string& peer = "127.0.0.1",
        std::vector<std::pair<std::string, std::string>> headers = {})
    {
        const HttpReply form = get("/painel/entrar", "", peer);
        return request("POST", "/painel/entrar",
            "csrf=" + csrf_of(form.body) + "&email=" + email + "&senha=" + password, cookie_pair(form), peer,
            std::move(headers));
    }
    std::string session(const std::string& email)
    {
        const HttpReply reply = post_sign_in(email, "uma+senha+de+teste");
        EXPECT_EQ(reply.status, 303) << reply.body;
        return cookie_pair(reply);
    }
    std::int64_t id_of(const char* matricula) { return m_storage->student_by_matricula(matricula).value().id; }
    std::int64_t id_by_email(const char* email) { return m_storage->student_by_email(email).value().id; }

    TestDatabase m_db { "sqlite" };
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<Dashboard> m_dashboard;
    std::int64_t m_now = 0;
    std::int64_t m_odd = 0;
};

TEST_F(DashboardTest, EveryPageAndEndpointChecksTheAccountsBranches)
{
    const std::string teacher = session(kTeacher);
    const std::string coordinator = session(kCoordinator);
    const std::string ana = std::to_string(id_of("20231001"));
    const std::string carla = std::to_string(id_by_email("carla.dias@alunos.tavrosk.example")); // branch 102
    const std::string joao = std::to_string(id_by_email("joão.silva@alunos.tavrosk.example")); // no branch
    const struct {
        std::string method;
        std::string target;
        int signed_out, as_teacher, as_coordinator;
    } cases[] = {
        { "GET", "/painel/", 303, 200, 200 },
        { "GET", "/painel/filial?id=101", 303, 200, 200 },
        { "GET", "/painel/filial?id=102", 303, 403, 200 },
        { "GET", "/painel/filial?id=sem-filial", 303, 403, 200 },
        { "GET", "/painel/filial?id=999", 303, 403, 200 }, // a coordinator sees an empty branch
        { "GET", "/painel/filial", 303, 403, 403 },
        { "GET", "/painel/filial.csv?id=101", 401, 200, 200 },
        { "GET", "/painel/filial.csv?id=102", 401, 403, 200 },
        { "GET", "/painel/atividades?filial=101", 303, 200, 200 },
        { "GET", "/painel/atividades?filial=102", 303, 403, 200 },
        { "GET", "/painel/aluno?id=" + ana, 303, 200, 200 },
        { "GET", "/painel/aluno?id=" + carla, 303, 403, 200 },
        { "GET", "/painel/aluno?id=" + joao, 303, 403, 200 },
        { "GET", "/painel/aluno?id=999999", 303, 403, 403 },
        { "GET", "/painel/aluno?id=abc", 303, 403, 403 },
        { "GET", "/painel/dados/aluno?id=" + ana, 401, 200, 200 },
        { "GET", "/painel/dados/aluno?id=" + carla, 401, 403, 200 },
        { "POST", "/painel/sair", 401, 403, 403 }, // without its CSRF token
        { "POST", "/painel/filial?id=101", 405, 405, 405 },
        { "GET", "/painel/static/painel.css", 200, 200, 200 },
        { "GET", "/painel/static/uplot/uPlot.iife.min.js", 200, 200, 200 },
        { "GET", "/painel/static/../../etc/passwd", 404, 404, 404 },
        { "GET", "/painel/nada", 404, 404, 404 },
    };
    for (const auto& c : cases) {
        const std::pair<const std::string*, int> as[]
            = { { nullptr, c.signed_out }, { &teacher, c.as_teacher }, { &coordinator, c.as_coordinator } };
        for (const auto& [cookie, status] : as) {
            const HttpReply reply = request(c.method, c.target, "", cookie ? *cookie : "");
            EXPECT_EQ(reply.status, status)
                << c.method << ' ' << c.target << (cookie ? " as " + *cookie : " signed out");
            if (reply.status == 303) {
                EXPECT_EQ(header_of(reply, "Location"), "/painel/entrar");
            }
        }
    }
    // What a page lists follows the same rule.
    const HttpReply branches = get("/painel/", teacher);
    EXPECT_NE(branches.body.find("filial?id=101"), std::string::npos);
    EXPECT_EQ(branches.body.find("filial?id=102"), std::string::npos);
    EXPECT_NE(get("/painel/", coordinator).body.find("filial?id=sem-filial"), std::string::npos);
}

TEST_F(DashboardTest, SignInFailsAlikeForUnknownAccountsAndStopsAfterFiveAMinute)
{
    const HttpReply unknown = post_sign_in("ninguem@tavrosk.example", "uma+senha+de+teste");
    const HttpReply wrong = post_sign_in(kTeacher, "errada+errada");
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_NE(wrong.body.find("E-mail ou senha incorretos."), std::string::npos);
    EXPECT_EQ(csrf_of(unknown.body).empty(), csrf_of(wrong.body).empty());
    EXPECT_EQ(std::regex_replace(unknown.body, std::regex("[0-9a-f]{64}"), ""),
        std::regex_replace(wrong.body, std::regex("[0-9a-f]{64}"), ""));
    EXPECT_TRUE(header_of(wrong, "Set-Cookie").find("tvk_sessao") == std::string::npos);

    // Four more for the teacher from another address: the account is shut for a minute, even to
    // the right password, and the message says so.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(post_sign_in(kTeacher, "errada+errada", "10.1.1.1").status, 401);
    }
    HttpReply limited = post_sign_in(kTeacher, "uma+senha+de+teste", "10.2.2.2");
    EXPECT_EQ(limited.status, 429);
    EXPECT_NE(limited.body.find("Aguarde um minuto"), std::string::npos);
    EXPECT_EQ(post_sign_in(kCoordinator, "uma+senha+de+teste", "10.2.2.2").status, 303); // other accounts go on
    m_now += 61;
    EXPECT_EQ(post_sign_in(kTeacher, "uma+senha+de+teste", "10.2.2.2").status, 303);

    // Five failures from one address shut that address, whatever the account. Behind the proxy on
    // this machine the client's address is the proxy's X-Real-IP; a remote peer cannot set it.
    for (int i = 0; i < 5; ++i) {
        const std::string account = "conta" + std::to_string(i) + "@tavrosk.example";
        EXPECT_EQ(post_sign_in(account, "x", "127.0.0.1", { { "X-Real-IP", "203.0.113.9" } }).status, 401);
    }
    EXPECT_EQ(
        post_sign_in(kCoordinator, "uma+senha+de+teste", "127.0.0.1", { { "X-Real-IP", "203.0.113.9" } }).status, 429);
    EXPECT_EQ(
        post_sign_in(kCoordinator, "uma+senha+de+teste", "127.0.0.1", { { "X-Real-IP", "203.0.113.10" } }).status, 303);
    EXPECT_EQ(
        post_sign_in(kCoordinator, "uma+senha+de+teste", "198.51.100.7", { { "X-Real-IP", "203.0.113.9" } }).status,
        303);
}

TEST_F(DashboardTest, FormsNeedTheirCsrfTokenAndSessionsEnd)
{
    // Sign-in without the token, or with the token of another browser's form.
    const HttpReply form = get("/painel/entrar");
    const HttpReply other = get("/painel/entrar");
    EXPECT_EQ(request("POST", "/painel/entrar", "email=professora%40tavrosk.example&senha=uma+senha+de+teste",
                  cookie_pair(form))
                  .status,
        403);
    EXPECT_EQ(request("POST", "/painel/entrar",
                  "csrf=" + csrf_of(other.body) + "&email=professora%40tavrosk.example&senha=uma+senha+de+teste",
                  cookie_pair(form))
                  .status,
        403);

    const HttpReply signed_in = post_sign_in(kTeacher, "uma+senha+de+teste");
    const std::string set = header_of(signed_in, "Set-Cookie");
    EXPECT_NE(set.find("HttpOnly"), std::string::npos);
    EXPECT_NE(set.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(set.find("Secure"), std::string::npos); // plain HTTP on loopback
    const std::string cookie = cookie_pair(signed_in);
    EXPECT_EQ(post_sign_in(kTeacher, "uma+senha+de+teste", "127.0.0.1", { { "X-Forwarded-Proto", "https" } })
                  .headers.back()
                  .second.find("; Secure")
            != std::string::npos,
        true);

    // Sign-out takes the page's token; afterwards the old cookie opens nothing.
    const HttpReply page = get("/painel/", cookie);
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(request("POST", "/painel/sair", "csrf=" + std::string(64, 'a'), cookie).status, 403);
    EXPECT_EQ(get("/painel/", cookie).status, 200);
    const HttpReply out = request("POST", "/painel/sair", "csrf=" + csrf_of(page.body), cookie);
    EXPECT_EQ(out.status, 303);
    EXPECT_NE(header_of(out, "Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(get("/painel/", cookie).status, 303);
    EXPECT_EQ(get("/painel/filial.csv?id=101", cookie).status, 401);

    // A session unused for the idle time ends; one in use goes on.
    const std::string busy = session(kTeacher);
    m_now += 29 * 60;
    EXPECT_EQ(get("/painel/", busy).status, 200);
    m_now += 29 * 60;
    EXPECT_EQ(get("/painel/", busy).status, 200);
    m_now += 31 * 60;
    EXPECT_EQ(get("/painel/", busy).status, 303);
}

TEST_F(DashboardTest, NamesFromReportsAreEscapedInPagesAndInertInTheCsv)
{
    const std::string teacher = session(kTeacher);
    const std::string pages[] = {
        get("/painel/filial?id=101", teacher).body,
        get("/painel/filial?id=101&q=%3Cscript", teacher).body,
        get("/painel/aluno?id=" + std::to_string(m_odd), teacher).body,
    };
    for (const std::string& page : pages) {
        EXPECT_EQ(page.find("<script>alert"), std::string::npos);
        EXPECT_NE(page.find("lang=\"pt-BR\""), std::string::npos);
    }
    EXPECT_NE(pages[1].find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos); // the search finds it
    EXPECT_NE(pages[1].find("value=\"&lt;script\""), std::string::npos);
    EXPECT_NE(pages[2].find("<h1>&lt;script&gt;alert(1)&lt;/script&gt;</h1>"), std::string::npos);
    EXPECT_NE(pages[2].find("Kids &amp; &quot;Teens&quot;"), std::string::npos);

    const HttpReply csv = get("/painel/filial.csv?id=101", teacher);
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.content_type, std::string("text/csv; charset=utf-8"));
    EXPECT_NE(header_of(csv, "Content-Disposition").find("alunos-101.csv"), std::string::npos);
    ASSERT_TRUE(csv.body.starts_with("\xEF\xBB\xBFNome,Nome completo,Matrícula,"));
    EXPECT_NE(csv.body.find("\r\n\"'=HYPERLINK(\"\"x\"\")\",<script>alert(1)</script>,66600,,"), std::string::npos)
        << csv.body;
    EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'), 1 + 4); // the header and branch 101's students
}

TEST_F(DashboardTest, PagesShowProgressByAreaAndByActivityName)
{
    const std::string teacher = session(kTeacher);
    const std::string list = get("/painel/filial?id=101&ordem=jogos-pontos&dir=desc", teacher).body;
    // Davi never practised; Bruno (more of the course reached) comes before Ana.
    EXPECT_LT(list.find("Bruno Lima"), list.find("Ana Souza"));
    EXPECT_NE(list.find("sem praticar há 7 dias"), std::string::npos);
    EXPECT_NE(get("/painel/filial?id=101&parados=1", teacher).body.find("Davi Rocha"), std::string::npos);
    EXPECT_EQ(get("/painel/filial?id=101&parados=1", teacher).body.find("Ana Souza"), std::string::npos);
    EXPECT_EQ(get("/painel/filial?id=101&q=ROCHA", teacher).body.find("Ana Souza"), std::string::npos);

    const std::string activities = get("/painel/atividades?filial=101", teacher).body;
    EXPECT_NE(activities.find("Arraste e ligue"), std::string::npos);
    EXPECT_NE(activities.find("Mundo 1: Olá! Cumprimentos"), std::string::npos);
    EXPECT_NE(activities.find("Fazenda ou selvagem?"), std::string::npos);
    EXPECT_EQ(activities.find("games_tempo"), std::string::npos);

    const std::int64_t ana = id_of("20231001");
    const std::string student = get("/painel/aluno?id=" + std::to_string(ana), teacher).body;
    EXPECT_NE(student.find("uPlot.iife.min.js"), std::string::npos);
    EXPECT_NE(student.find("Semana a semana"), std::string::npos);
    const auto data = nlohmann::json::parse(get("/painel/dados/aluno?id=" + std::to_string(ana), teacher).body);
    ASSERT_EQ(data["weeks"].size(), 6u); // one point a week of the seeded history
    ASSERT_EQ(data["areas"].size(), 3u);
    EXPECT_FALSE(data["areas"][1].contains("points")); // camera activities have none
    const auto& minutes = data["areas"][0]["minutes"];
    EXPECT_LT(minutes.front().get<int>(), minutes.back().get<int>());
    EXPECT_EQ(data["weeks"][1].get<std::int64_t>() - data["weeks"][0].get<std::int64_t>(), 7 * 24 * 3600);
}

// Every lettered time of the report is one activity of the pages, named by its lesson; the two
// letters no activity records keep a name that says so and stay out of the course.
TEST(CourseActivities, EveryLetterOnceNamedByItsLesson)
{
    using school::Area;
    const auto activities = school::course_activities();
    EXPECT_EQ(activities.size(), 8u + 3u + 21u);
    const struct {
        Area area;
        char letter;
        const char* name;
        bool in_course;
    } cases[] = {
        { Area::games, 'A', "Arraste e ligue", true },
        { Area::games, 'H', "Verdadeiro ou falso", true },
        { Area::camera, 'A', "Câmera A (sem atividade no curso)", false },
        { Area::camera, 'C', "Fazenda ou selvagem?", true },
        { Area::quests, 'B', "Mundo 1: Ache as palavras", true },
        { Area::quests, 'T', "Missão T (sem atividade no curso)", false },
        { Area::quests, 'U', "Mundo 4: Os países", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        const auto same = [&](const school::CourseActivity& a) { return a.area == c.area && a.letter == c.letter; };
        ASSERT_EQ(std::count_if(activities.begin(), activities.end(), same), 1);
        const auto& a = *std::find_if(activities.begin(), activities.end(), same);
        EXPECT_EQ(a.name, c.name);
        EXPECT_EQ(a.in_course, c.in_course);
        EXPECT_EQ(a.points_field.has_value(), c.area != Area::camera);
    }
}

} // namespace
} // namespace tavrosk::test
