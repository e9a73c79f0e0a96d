// The staff pages: who may see what, sign-in and its limits, sessions, CSRF and escaping.
#include "server_test_support.h"

#include "server/staff/dashboard.h"
#include "server/staff/dashboard_course.h"
#include "server/staff/school_time.h"
#include "server/admin/demo_seed.h"
#include "server/staff/staff_auth.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <regex>
#include <thread>

namespace tavrosk::test {
using namespace tavrosk::school;
namespace {

constexpr const char* kTeacher = "professora@tavrosk.example";
constexpr const char* kCoordinator = "coordenacao@tavrosk.example";
// Both accounts share it. Form bodies below send it as uma+senha+de+teste, since a plus stands for
// a space there.
constexpr const char* kPassword = "uma senha de teste";

// Takes the first header whose name matches exactly, upper and lower case included. A missing
// header and an empty one both come back as an empty string.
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
    // Keeps what stands before the first semicolon, which is the form a browser sends back in its
    // Cookie header. Without a Set-Cookie header the result is empty, and request() then sends no
    // cookie at all.
    return header_of(reply, "Set-Cookie").substr(0, header_of(reply, "Set-Cookie").find(';'));
}

// Calls the dashboard directly with requests built in memory, so no socket or port takes part.
// Time is m_now, which stands still until a test moves it; that is how minutes and hours pass here
// without waiting.
class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_storage = m_db.open();
        seed_demo(*m_storage, 6);
        // One hash serves both accounts, so the costly hashing runs once for each test.
        const std::string hash = hash_password(kPassword);
        ASSERT_TRUE(m_storage->set_staff_password(kTeacher, hash));
        ASSERT_TRUE(m_storage->set_staff_password(kCoordinator, hash));
        // A student of branch 101 whose names would do something if copied out raw: a spreadsheet
        // formula as the short name, a script tag as the full name, and an ampersand with quotes
        // after it.
        const StudentInput odd { "66600", std::nullopt, "=HYPERLINK(\"x\")", std::string("<script>alert(1)</script>"),
            std::string("Kids & \"Teens\""), std::string("101") };
        ASSERT_TRUE(m_storage->upsert_students(std::span(&odd, 1)).conflicts.empty());
        m_odd = m_storage->student_by_matricula("66600")->id;
        m_storage->store_reports(std::vector<StoredReport> { { m_odd, sample_report(3) } });
        // The clock starts at the real time, in whole seconds, and is read from the system only
        // here.
        m_now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
        // The lambda reads m_now at each call, so a later change reaches the running dashboard.
        // Thirty minutes is the idle time after which a session ends.
        m_dashboard = std::make_unique<Dashboard>(*m_storage, std::chrono::minutes(30), [this] { return m_now; });
    }

    HttpReply get(const std::string& target, const std::string& cookie = "", const std::string& peer = "127.0.0.1")
    {
        return request("GET", target, "", cookie, peer);
    }
    // Builds the request and hands it over in one call. The cookie is added after the given
    // headers, and an empty one is left out, which is how a signed-out visitor is played.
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
        // Finds the first hidden csrf field of a page and returns its hex digits, or an empty
        // string when the page has no such form.
        return std::regex_search(page, match, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\"")) ? match[1].str() : "";
    }
    // The sign-in form's cookie and token, then the POST.
    HttpReply post_sign_in(const std::string& email, const std::string& password, const std::string& peer = "127.0.0.1",
        std::vector<std::pair<std::string, std::string>> headers = {})
    {
        // The form is fetched first because the POST needs both its cookie and the token that
        // belongs to that cookie. The extra headers go with the POST alone. E-mail and password
        // are pasted in unchanged, so callers pass them already encoded for a form.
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
    // value() throws when the student is unknown, so a wrong number stops the test here and no
    // made-up id goes on into a URL.
    std::int64_t id_of(const char* matricula) { return m_storage->student_by_matricula(matricula).value().id; }
    std::int64_t id_by_email(const char* email) { return m_storage->student_by_email(email).value().id; }

    // Members are destroyed in reverse order: the dashboard goes first, then the storage it works
    // on, then the database under both. Keep the declarations in this order.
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
    // One row for each address, with the status for a visitor, the teacher of branch 101 and the
    // coordinator. Signed out, a page leads to the sign-in form with 303, while the CSV and the
    // data answer 401. An unknown student gives 403 even to the coordinator, so the reply does not
    // tell a missing id from a forbidden one. A wrong method is refused before the session is
    // looked at.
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
        // A null pointer stands for no cookie, so the three roles run through the same checks.
        const std::pair<const std::string*, int> as[]
            = { { nullptr, c.signed_out }, { &teacher, c.as_teacher }, { &coordinator, c.as_coordinator } };
        for (const auto& [cookie, status] : as) {
            const HttpReply reply = request(c.method, c.target, "", cookie ? *cookie : "");
            EXPECT_EQ(reply.status, status)
                << c.method << ' ' << c.target << (cookie ? " as " + *cookie : " signed out");
            // Each redirect in this table has to be the one to the sign-in form, not merely some
            // 303.
            if (reply.status == 303) {
                EXPECT_EQ(header_of(reply, "Location"), "/painel/entrar");
            }
        }
    }
    // What a page lists follows the same rule.
    const HttpReply branches = get("/painel/", teacher);
    // The teacher's list must leave out the branch she cannot open, or it would reveal that the
    // branch exists. The coordinator's also holds the group of students without a branch.
    EXPECT_NE(branches.body.find("filial?id=101"), std::string::npos);
    EXPECT_EQ(branches.body.find("filial?id=102"), std::string::npos);
    EXPECT_NE(get("/painel/", coordinator).body.find("filial?id=sem-filial"), std::string::npos);
}

// Failures are counted for the account and for the client's address separately. The steps below
// keep one count low while the other reaches five, so each refusal can have only one cause.
TEST_F(DashboardTest, SignInFailsAlikeForUnknownAccountsAndStopsAfterFiveAMinute)
{
    const HttpReply unknown = post_sign_in("ninguem@tavrosk.example", "uma+senha+de+teste");
    // The teacher's first failure; the four in the loop further down make it five.
    const HttpReply wrong = post_sign_in(kTeacher, "errada+errada");
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_NE(wrong.body.find("E-mail ou senha incorretos."), std::string::npos);
    EXPECT_EQ(csrf_of(unknown.body).empty(), csrf_of(wrong.body).empty());
    // The same page but for the e-mail typed, which the form keeps.
    EXPECT_NE(wrong.body.find("value=\"professora@tavrosk.example\""), std::string::npos);
    // Two things may differ between the replies: the 64-digit tokens and the e-mail typed. With
    // both cut out the pages must be equal, so the text cannot tell whether an account exists.
    const std::regex typed("[0-9a-f]{64}|value=\"[a-z]+@tavrosk.example\"");
    EXPECT_EQ(std::regex_replace(unknown.body, typed, ""), std::regex_replace(wrong.body, typed, ""));
    // A failed try may set the form's own cookie again, but must not hand out a session.
    EXPECT_TRUE(header_of(wrong, "Set-Cookie").find("tvk_sessao") == std::string::npos);

    // Four more for the teacher from another address: the account is shut for a minute, even to
    // the right password, and the message says so.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(post_sign_in(kTeacher, "errada+errada", "10.1.1.1").status, 401);
    }
    // This address has no failures yet, so the 429 can only come from the account's count.
    HttpReply limited = post_sign_in(kTeacher, "uma+senha+de+teste", "10.2.2.2");
    EXPECT_EQ(limited.status, 429);
    EXPECT_NE(limited.body.find("Aguarde um minuto"), std::string::npos);
    EXPECT_EQ(post_sign_in(kCoordinator, "uma+senha+de+teste", "10.2.2.2").status, 303); // other accounts go on
    // One second past the minute: the five failures no longer count and the right password works
    // again.
    m_now += 61;
    EXPECT_EQ(post_sign_in(kTeacher, "uma+senha+de+teste", "10.2.2.2").status, 303);

    // Five failures from one address shut that address, whatever the account. Behind the proxy on
    // this machine the client's address is the proxy's X-Real-IP; a remote peer cannot set it.
    for (int i = 0; i < 5; ++i) {
        // A different account each time leaves every account with a single failure, so only the
        // address reaches five.
        const std::string account = "conta" + std::to_string(i) + "@tavrosk.example";
        EXPECT_EQ(post_sign_in(account, "x", "127.0.0.1", { { "X-Real-IP", "203.0.113.9" } }).status, 401);
    }
    // The right password of an account in good standing is refused too, because the address alone
    // is shut.
    EXPECT_EQ(
        post_sign_in(kCoordinator, "uma+senha+de+teste", "127.0.0.1", { { "X-Real-IP", "203.0.113.9" } }).status, 429);
    // The neighbouring address comes through the same proxy and is let in, so the count goes by
    // the forwarded address and not by the proxy's own.
    EXPECT_EQ(
        post_sign_in(kCoordinator, "uma+senha+de+teste", "127.0.0.1", { { "X-Real-IP", "203.0.113.10" } }).status, 303);
    // The peer is not on this machine, so its header is ignored and it is judged by its own
    // address, which has no failures.
    EXPECT_EQ(
        post_sign_in(kCoordinator, "uma+senha+de+teste", "198.51.100.7", { { "X-Real-IP", "203.0.113.9" } }).status,
        303);
}

TEST_F(DashboardTest, FormsNeedTheirCsrfTokenAndSessionsEnd)
{
    // Sign-in without the token, or with the token of another browser's form.
    const HttpReply form = get("/painel/entrar");
    // A second form brings a second cookie and token. Its token is genuine, but it is sent below
    // with the first form's cookie, which shows that the two are tied together.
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
    // The proxy reports HTTPS, so the cookie must now carry Secure. The check looks at the last
    // header of the reply, so it relies on the session cookie being added last.
    EXPECT_EQ(post_sign_in(kTeacher, "uma+senha+de+teste", "127.0.0.1", { { "X-Forwarded-Proto", "https" } })
                  .headers.back()
                  .second.find("; Secure")
            != std::string::npos,
        true);

    // Sign-out takes the page's token; afterwards the old cookie opens nothing.
    const HttpReply page = get("/painel/", cookie);
    ASSERT_EQ(page.status, 200);
    // The token has the right length and alphabet and only the value is wrong, so the refusal
    // comes from the comparison and not from the shape.
    EXPECT_EQ(request("POST", "/painel/sair", "csrf=" + std::string(64, 'a'), cookie).status, 403);
    // A refused sign-out must leave the session open; otherwise a forged form could sign people
    // out.
    EXPECT_EQ(get("/painel/", cookie).status, 200);
    const HttpReply out = request("POST", "/painel/sair", "csrf=" + csrf_of(page.body), cookie);
    EXPECT_EQ(out.status, 303);
    // Max-Age=0 makes the browser drop the cookie. The next checks send the old cookie again, to
    // prove that the service has ended the session on its side as well.
    EXPECT_NE(header_of(out, "Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(get("/painel/", cookie).status, 303);
    EXPECT_EQ(get("/painel/filial.csv?id=101", cookie).status, 401);

    // A session unused for the idle time ends; one in use goes on.
    const std::string busy = session(kTeacher);
    // Each use starts the idle time afresh: after two steps of 29 minutes the session is 58
    // minutes old but was idle for only 29. The last step of 31 passes the limit of 30.
    m_now += 29 * 60;
    EXPECT_EQ(get("/painel/", busy).status, 200);
    m_now += 29 * 60;
    EXPECT_EQ(get("/painel/", busy).status, 200);
    m_now += 31 * 60;
    EXPECT_EQ(get("/painel/", busy).status, 303);
}

// Covers answer_at_once, which gives a reply only when a sign-in can be settled without the
// password queue and is otherwise empty. The queue is filled with real tries, then drained, and
// the same request is asked about before, during and after.
TEST_F(DashboardTest, WhileThePasswordQueueIsFullSignInsAreRefusedAtOnceAsTheQueueWould)
{
    const HttpReply form = get("/painel/entrar");
    // All tries share one form's cookie but carry their own e-mail and address, so the limits for
    // an account or an address do not step in before the queue is full.
    const auto sign_in = [&](const std::string& csrf, const std::string& email, const std::string& address) {
        return HttpRequest { "POST", "/painel/entrar", { { "Cookie", cookie_pair(form) }, { "X-Real-IP", address } },
            "csrf=" + csrf + "&email=" + email + "&senha=errada-errada", "127.0.0.1" };
    };
    const HttpRequest right = sign_in(csrf_of(form.body), "quem%40x.example", "203.0.113.50");
    // The same try with a token that does not belong to the cookie, kept apart by an address of
    // its own.
    const HttpRequest forged = sign_in(std::string(64, 'a'), "quem%40x.example", "203.0.113.51");
    EXPECT_FALSE(m_dashboard->answer_at_once(right)) << "with room, a try goes the usual way";

    // Tries from many clients, each left to its answer, until the queue is full: then the same
    // tries are answered at once, as the queue itself would have answered them.
    std::deque<HttpRequest> tries; // each valid until answered
    // Atomic because the replies may arrive on other threads while this one goes on sending.
    std::atomic<int> answered = 0;
    std::optional<HttpReply> busy, refused;
    // Stops once both probes have had an answer. The bound of 400 ends the loop if the queue never
    // fills, and the assertion after it then fails.
    for (int i = 0; i < 400 && !(busy && refused); ++i) {
        // Adding to the end of a deque does not move the requests already in it, as a growing
        // vector would, so those still waiting stay where they are. The address follows from i:
        // 250 gives 198.18.1.50.
        tries.push_back(sign_in(csrf_of(form.body), "flood" + std::to_string(i) + "%40x.example",
            "198.18." + std::to_string(i / 200) + "." + std::to_string(i % 200)));
        m_dashboard->handle(tries.back(), [&](HttpReply) { ++answered; });
        // Both probes are asked after every try, because the queue may empty again at any moment
        // and a full one has to be caught while it lasts.
        for (auto [request, answer] : { std::pair { &right, &busy }, std::pair { &forged, &refused } }) {
            if (auto reply = m_dashboard->answer_at_once(*request)) {
                *answer = std::move(reply);
            }
        }
    }
    ASSERT_TRUE(busy && refused);
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(header_of(*busy, "Retry-After"), "5");
    EXPECT_NE(busy->body.find("Muitas entradas ao mesmo tempo."), std::string::npos);
    // The form was sent with %40, so the kept e-mail has been decoded before it is shown again.
    EXPECT_NE(busy->body.find("value=\"quem@x.example\""), std::string::npos) << "the e-mail kept";
    EXPECT_EQ(refused->status, 403) << "a forged token is refused as such, full queue or not";
    EXPECT_FALSE(m_dashboard->answer_at_once(HttpRequest { "GET", "/painel/", {}, "", "127.0.0.1" }));

    // Waits up to 6000 times 10 ms, one minute, for the queue to drain. The callbacks write to a
    // local counter, so the test must not go on to its end while tries are still open.
    for (int i = 0; i < 6000 && answered < static_cast<int>(tries.size()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(answered, static_cast<int>(tries.size()));
    EXPECT_FALSE(m_dashboard->answer_at_once(right)) << "room again";
    // The try refused at once took no place: its address may still try five times.
    for (int i = 0; i < 5; ++i) {
        // These come from the address of the try that was refused at once. Five failures shut an
        // address, so had that refusal been counted, the fifth try here would get 429.
        EXPECT_EQ(
            post_sign_in(kTeacher, "errada+errada", "127.0.0.1", { { "X-Real-IP", "203.0.113.50" } }).status, 401);
    }
}

// The token must depend on a secret kept by the service, not just on the cookie, because a cookie
// can be planted by someone else. The test computes the keyless value, then restarts the service
// on the same database, then asks one on another database.
TEST_F(DashboardTest, TheSignInFormsTokenIsAMacUnderTheServicesOwnKey)
{
    // A same-site page plants the pre-session cookie and computes the token from it as a keyless
    // hash could be computed: refused.
    const std::string planted(64, '0');
    std::array<unsigned char, 32> digest {};
    const std::string keyless_input = "tavrosk-csrf\n" + planted;
    // The null key of length 0 makes this a plain hash that anyone who knows the cookie could
    // compute.
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(keyless_input.data()),
        keyless_input.size(), nullptr, 0);
    std::string keyless(64, '\0');
    // Writes 64 hex digits for the 32 bytes and a closing NUL. The NUL lands on the string's own
    // terminator, which is why the size passed is one more than the string's.
    sodium_bin2hex(keyless.data(), keyless.size() + 1, digest.data(), digest.size());
    // The token goes last, so the refused and the accepted POST differ in nothing else.
    const std::string body = "email=professora%40tavrosk.example&senha=uma+senha+de+teste&csrf=";
    EXPECT_EQ(request("POST", "/painel/entrar", body + keyless, "tvk_entrada=" + planted).status, 403);

    // The service's own form works, and keeps working for a service started anew on the same
    // database: the key is kept there, not made again.
    const HttpReply form = get("/painel/entrar", "tvk_entrada=" + planted);
    const std::string token = csrf_of(form.body);
    EXPECT_NE(token, keyless);
    // Replaces the dashboard but keeps the storage. The token was issued by the old one, so the
    // 303 that follows shows that the new one reads the same key.
    m_dashboard = std::make_unique<Dashboard>(*m_storage, std::chrono::minutes(30), [this] { return m_now; });
    EXPECT_EQ(request("POST", "/painel/entrar", body + token, "tvk_entrada=" + planted).status, 303);

    // Another database, another key.
    TestDatabase other_db { "sqlite" };
    const auto other = other_db.open();
    Dashboard elsewhere(*other, std::chrono::minutes(30));
    // The same planted cookie goes to a service with another database; since the cookie is equal,
    // a different token can only come from a different key.
    const HttpReply other_form
        = elsewhere.handle({ "GET", "/painel/entrar", { { "Cookie", "tvk_entrada=" + planted } }, "", "127.0.0.1" });
    EXPECT_NE(csrf_of(other_form.body), token);
}

TEST_F(DashboardTest, ThePrefixLeadsToTheListTheIconIsTheAppsAndStudentsShowTheirBranchByName)
{
    const std::string teacher = session(kTeacher);
    // The bare prefix leads to the list with or without a session; the list itself then decides
    // whether the visitor has to sign in.
    for (const std::string& cookie : { std::string(), teacher }) {
        const HttpReply bare = get("/painel", cookie);
        EXPECT_EQ(bare.status, 303);
        EXPECT_EQ(header_of(bare, "Location"), "/painel/");
    }
    const HttpReply icon = get("/favicon.ico");
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.content_type, std::string("image/png"));
    // The eight bytes that open every PNG file, so the body is checked and not only its declared
    // type.
    EXPECT_TRUE(icon.body.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_NE(get("/painel/", teacher).body.find("<link rel=\"icon\" href=\"/painel/static/icon-48.png\">"),
        std::string::npos);
    const std::string ana = get("/painel/aluno?id=" + std::to_string(id_of("20231001")), teacher).body;
    EXPECT_NE(
        ana.find("<dt>Filial</dt><dd><a href=\"/painel/filial?id=101\">Centro (Santos - SP)</a>"), std::string::npos);
}

TEST_F(DashboardTest, StaffDataGoesOnlyToNavigationsAndToTheStaffPagesOwnScript)
{
    const std::string teacher = session(kTeacher);
    const std::string ana = std::to_string(id_of("20231001"));
    // The token in the page's forms is also the one its script sends as X-Painel-Token when it
    // asks for data.
    const std::string token = csrf_of(get("/painel/", teacher).body);
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Browsers set the Sec-Fetch headers themselves and scripts cannot change them, so they tell a
    // navigation from a fetch made by code on the same site.
    const Headers navigate = { { "Sec-Fetch-Site", "same-origin" }, { "Sec-Fetch-Mode", "navigate" } };
    const Headers script = { { "Sec-Fetch-Site", "same-origin" }, { "Sec-Fetch-Mode", "cors" } };
    // Takes the list by value and returns the extended copy, so the shared script headers stay as
    // they are for the other rows.
    const auto with = [](Headers headers, std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return headers;
    };
    // Pages and data have opposite rules: a page opens for a navigation and not for a script,
    // while the data wants a same-origin script with the session's token. A client that sends no
    // Sec-Fetch headers is let through on its session alone, and the static files are open to
    // scripts too.
    const struct {
        const char* what;
        std::string target;
        Headers headers;
        int status;
    } cases[] = {
        { "a page, navigated to", "/painel/filial?id=101", navigate, 200 },
        { "a page, fetched by a script (the app's)", "/painel/filial?id=101", script, 403 },
        { "the CSV, fetched by a script", "/painel/filial.csv?id=101", script, 403 },
        { "the data, by the page's script", "/painel/dados/aluno?id=" + ana, with(script, "X-Painel-Token", token),
            200 },
        { "the data, by a script without the token", "/painel/dados/aluno?id=" + ana, script, 403 },
        { "the data, with a made-up token", "/painel/dados/aluno?id=" + ana,
            with(script, "X-Painel-Token", std::string(64, 'a')), 403 },
        { "the data, from another site", "/painel/dados/aluno?id=" + ana,
            { { "Sec-Fetch-Site", "cross-site" }, { "Sec-Fetch-Mode", "cors" }, { "X-Painel-Token", token } }, 403 },
        { "the data, navigated to", "/painel/dados/aluno?id=" + ana, navigate, 403 },
        { "a client that says nothing", "/painel/dados/aluno?id=" + ana, {}, 200 },
        { "the sign-in form, fetched by a script", "/painel/entrar", script, 403 },
        { "a file of the pages, by a script", "/painel/static/painel.js", script, 200 },
    };
    for (const auto& c : cases) {
        // Every row uses the teacher's session and things she may see, so a 403 here comes from
        // the headers and not from her branch.
        EXPECT_EQ(request("GET", c.target, "", teacher, "127.0.0.1", c.headers).status, c.status) << c.what;
    }

    // And the headers every staff reply carries.
    const HttpReply page = get("/painel/", teacher);
    EXPECT_EQ(header_of(page, "Referrer-Policy"), "no-referrer");
    EXPECT_EQ(header_of(page, "Cross-Origin-Opener-Policy"), "same-origin");
    // With no-store the browser keeps no copy, so student data does not stay behind on a shared
    // computer.
    EXPECT_EQ(header_of(page, "Cache-Control"), "no-store");
    EXPECT_NE(header_of(page, "Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
}

TEST_F(DashboardTest, SessionsEndAtTheirLifetimeTheirOwnerEndsThemAndACoordinatorShutsAnAccount)
{
    // In use every 25 minutes, a session still ends 12 hours after its sign-in.
    const std::string busy = session(kTeacher);
    const std::int64_t signed_in = m_now;
    // Steps of 25 minutes stay under the idle limit. The last use is at 700 minutes, since another
    // step would pass 720. The jump to 12 hours and one second is then only about 20 minutes of
    // idling, so nothing but the lifetime can end the session.
    while (m_now + 25 * 60 < signed_in + 12 * 3600) {
        m_now += 25 * 60;
        ASSERT_EQ(get("/painel/", busy).status, 200) << (m_now - signed_in) / 60 << " min in";
    }
    m_now = signed_in + 12 * 3600 + 1;
    EXPECT_EQ(get("/painel/", busy).status, 303);

    // The teacher sees both sessions of hers and ends the other one.
    const std::string laptop = session(kTeacher);
    // A second sign-in of the same account opens a session beside the first and does not replace
    // it.
    const std::string phone = session(kTeacher);
    const HttpReply list = get("/painel/sessoes", laptop);
    ASSERT_EQ(list.status, 200);
    const std::regex session_field("name=\"sessao\" value=\"([0-9a-f]{64})\"");
    std::vector<std::string> ids;
    for (auto it = std::sregex_iterator(list.body.begin(), list.body.end(), session_field);
         it != std::sregex_iterator(); ++it) {
        ids.push_back((*it)[1].str());
    }
    // Exactly two: the session that reached its lifetime above is no longer listed.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(list.body.find("(esta)"), std::string::npos);
    const std::string csrf = csrf_of(list.body);
    // The form names a session by the hash of its token, so the page does not carry a value that
    // could be used as a cookie. The cut after the equals sign drops the cookie's name.
    const std::string phone_id = token_hash(phone.substr(phone.find('=') + 1));
    EXPECT_EQ(request("POST", "/painel/sessoes/encerrar", "sessao=" + phone_id, laptop).status, 403); // no token
    EXPECT_EQ(request("POST", "/painel/sessoes/encerrar", "csrf=" + csrf + "&sessao=" + phone_id, laptop).status, 303);
    // The ended session is sent to the sign-in form, while the one that gave the order goes on.
    EXPECT_EQ(get("/painel/", phone).status, 303);
    EXPECT_EQ(get("/painel/", laptop).status, 200);
    // Another account's session is not hers to end.
    const std::string coordinator = session(kCoordinator);
    const std::string coordinator_id = token_hash(coordinator.substr(coordinator.find('=') + 1));
    // The id is real and the token is valid, yet the reply is 404 and not 403, so it does not
    // confirm that such a session exists.
    EXPECT_EQ(
        request("POST", "/painel/sessoes/encerrar", "csrf=" + csrf + "&sessao=" + coordinator_id, laptop).status, 404);
    EXPECT_EQ(get("/painel/", coordinator).status, 200);

    // Only a coordinator sees the staff and shuts an account: its sessions end, its sign-ins fail
    // as a wrong password does, until it is let in again.
    EXPECT_EQ(get("/painel/equipe", laptop).status, 403);
    // The teacher's own token is valid here, so the refusal is about her role.
    EXPECT_EQ(
        request("POST", "/painel/equipe/conta", "csrf=" + csrf + "&email=" + kCoordinator + "&ativa=0", laptop).status,
        403);
    const HttpReply staff = get("/painel/equipe", coordinator);
    ASSERT_EQ(staff.status, 200);
    EXPECT_NE(staff.body.find("Desativar"), std::string::npos);
    // The coordinator's token, which belongs to another session than the teacher's; each is used
    // with its own cookie.
    const std::string boss = csrf_of(staff.body);
    EXPECT_EQ(
        request("POST", "/painel/equipe/conta", "csrf=" + boss + "&email=" + kCoordinator + "&ativa=0", coordinator)
            .status,
        409); // not oneself
    EXPECT_EQ(
        request("POST", "/painel/equipe/conta", "csrf=" + boss + "&email=" + kTeacher + "&ativa=0", coordinator).status,
        303);
    // Shutting the account ends the session already open, not only later sign-ins.
    EXPECT_EQ(get("/painel/", laptop).status, 303);
    // A fresh address with the right password: the 401 and its message are those of a wrong
    // password, so the reply does not say that the account is shut.
    const HttpReply refused = post_sign_in(kTeacher, "uma+senha+de+teste", "10.9.9.9");
    EXPECT_EQ(refused.status, 401);
    EXPECT_NE(refused.body.find("E-mail ou senha incorretos."), std::string::npos);
    EXPECT_NE(get("/painel/equipe", coordinator).body.find("desativada"), std::string::npos);
    EXPECT_EQ(
        request("POST", "/painel/equipe/conta", "csrf=" + boss + "&email=" + kTeacher + "&ativa=1", coordinator).status,
        303);
    // The password was not touched by shutting the account, so it works again as soon as the
    // account is let in.
    EXPECT_EQ(post_sign_in(kTeacher, "uma+senha+de+teste", "10.9.9.10").status, 303);
}

TEST_F(DashboardTest, NamesFromReportsAreEscapedInPagesAndInertInTheCsv)
{
    const std::string teacher = session(kTeacher);
    // The three places where the odd student's names appear: the branch list, the same list with a
    // search that itself holds a tag, and the student's own page.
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
    // The search text is put back into its field, so it has to be escaped like a stored name; raw,
    // it would be a way in for markup from the URL.
    EXPECT_NE(pages[1].find("value=\"&lt;script\""), std::string::npos);
    EXPECT_NE(pages[2].find("<h1>&lt;script&gt;alert(1)&lt;/script&gt;</h1>"), std::string::npos);
    EXPECT_NE(pages[2].find("Kids &amp; &quot;Teens&quot;"), std::string::npos);

    const HttpReply csv = get("/painel/filial.csv?id=101", teacher);
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.content_type, std::string("text/csv; charset=utf-8"));
    EXPECT_NE(header_of(csv, "Content-Disposition").find("alunos-101.csv"), std::string::npos);
    // The three bytes before the first heading are the UTF-8 byte order mark, by which spreadsheet
    // programs recognise the encoding and show the accents rightly.
    ASSERT_TRUE(csv.body.starts_with("\xEF\xBB\xBFNome,Nome completo,Matrícula,"));
    // The apostrophe in front makes a spreadsheet take the formula as text, and the quotes inside
    // the field are doubled as CSV asks. The script tag stays as it is, since nothing reads this
    // file as HTML.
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
    // The filter for students who have stopped practising keeps the one who never began and leaves
    // out the one who is active.
    EXPECT_NE(get("/painel/filial?id=101&parados=1", teacher).body.find("Davi Rocha"), std::string::npos);
    EXPECT_EQ(get("/painel/filial?id=101&parados=1", teacher).body.find("Ana Souza"), std::string::npos);
    EXPECT_EQ(get("/painel/filial?id=101&q=ROCHA", teacher).body.find("Ana Souza"), std::string::npos);

    const std::string activities = get("/painel/atividades?filial=101", teacher).body;
    EXPECT_NE(activities.find("Arraste e ligue"), std::string::npos);
    EXPECT_NE(activities.find("Mundo 1: Olá! Cumprimentos"), std::string::npos);
    EXPECT_NE(activities.find("Fazenda ou selvagem?"), std::string::npos);
    // Staff see the names of the activities; the report's raw field names must not slip into the
    // page.
    EXPECT_EQ(activities.find("games_tempo"), std::string::npos);

    const std::int64_t ana = id_of("20231001");
    const std::string student = get("/painel/aluno?id=" + std::to_string(ana), teacher).body;
    EXPECT_NE(student.find("uPlot.iife.min.js"), std::string::npos);
    EXPECT_NE(student.find("Semana a semana"), std::string::npos);
    const auto data = nlohmann::json::parse(get("/painel/dados/aluno?id=" + std::to_string(ana), teacher).body);
    // Six is the number of weeks SetUp asked seed_demo for.
    ASSERT_EQ(data["weeks"].size(), 6u); // one point a week of the seeded history
    ASSERT_EQ(data["areas"].size(), 3u);
    EXPECT_FALSE(data["areas"][1].contains("points")); // camera activities have none
    // The areas come in a fixed order, games, camera and quests, so index 0 is the games. Their
    // minutes are expected to grow from the first seeded week to the last.
    const auto& minutes = data["areas"][0]["minutes"];
    EXPECT_LT(minutes.front().get<int>(), minutes.back().get<int>());
    EXPECT_EQ(data["weeks"][1].get<std::int64_t>() - data["weeks"][0].get<std::int64_t>(), 7 * 24 * 3600);
}

// Turns running totals into the work of each week by taking the difference from the week before.
// The reports are chosen to meet each special case: two in one week, a week with none, a total
// that falls back, and one in the last minute of a Sunday.
TEST_F(DashboardTest, WeeksShowTheWorkDoneInThemBesideTheTotals)
{
    // Reports hold running totals: 3, 20, (a week without reports), 50 minutes of one game, then
    // the profile starts again at 5 minutes. Points follow the last score of a quest.
    const CourseActivity& game = course_activities().front();
    // Quests carry points and the games' row supplies the minutes, so the two areas can be checked
    // apart.
    const auto quest = std::find_if(course_activities().begin(), course_activities().end(),
        [](const CourseActivity& a) { return a.area == Area::quests; });
    // The Monday that opens the fifth week before the present one, so all the reports lie in the
    // past and their week boundaries are known exactly.
    const std::int64_t monday = school_time::week_start(m_now) - 5 * school_time::kWeek;
    const struct {
        std::int64_t at;
        std::int32_t seconds;
        std::int32_t points;
    } reports[] = {
        { monday + 3600, 60, 10 }, { monday + 2 * 24 * 3600, 180, 20 }, // the same week: the last report counts
        { monday + school_time::kWeek + 3 * 3600, 1200, 30 }, { monday + 3 * school_time::kWeek, 3000, 20 },
        { monday + 4 * school_time::kWeek + 6 * 24 * 3600 + 23 * 3600 + 59 * 60, 300, 10 }, // Sunday 23:59
    };
    // A student without seeded history, so that every number below comes from these five reports.
    const StudentInput newcomer { "77700", std::nullopt, "nova", std::string("Nova Aluna"), std::nullopt,
        std::string("101") };
    m_storage->upsert_students(std::span(&newcomer, 1));
    const std::int64_t id = id_of("77700");
    for (const auto& r : reports) {
        // Starts with every field at zero and fills three. The quest's time stays at 60 seconds in
        // every report, so it should count as one minute in the first week and nothing afterwards.
        Report report {};
        report[game.time_field] = r.seconds;
        report[quest->time_field] = 60;
        report[*quest->points_field] = r.points;
        m_storage->store_reports(std::vector<StoredReport> { { id, report, r.at } });
    }
    const std::string teacher = session(kTeacher);
    const auto data = nlohmann::json::parse(get("/painel/dados/aluno?id=" + std::to_string(id), teacher).body);
    // Five weeks for reports in only four: the week without one keeps its place, so the chart has
    // no gap in time.
    ASSERT_EQ(data["weeks"].size(), 5u);
    for (std::size_t w = 0; w < 5; ++w) {
        EXPECT_EQ(data["weeks"][w].get<std::int64_t>(), monday + static_cast<std::int64_t>(w) * school_time::kWeek);
    }
    using Series = std::vector<std::int64_t>;
    // From 1200 to 3000 seconds is 1800, or 30 minutes. In the last week the total drops from 50
    // minutes to 5; the profile began again, so the whole 5 count as work and not as 45 less.
    EXPECT_EQ(data["areas"][0]["minutes"].get<Series>(), (Series { 3, 17, 0, 30, 5 }));
    EXPECT_EQ(data["areas"][0]["total_minutes"].get<Series>(), (Series { 3, 20, 20, 50, 5 }));
    // Points may go down, unlike minutes, because a quest played again can end with a lower score:
    // 30 to 20 and 20 to 10 each show as -10.
    EXPECT_EQ(data["areas"][2]["points"].get<Series>(), (Series { 20, 10, 0, -10, -10 }));
    EXPECT_EQ(data["areas"][2]["total_points"].get<Series>(), (Series { 20, 30, 30, 20, 10 }));
    EXPECT_EQ(data["areas"][2]["minutes"].get<Series>(), (Series { 1, 0, 0, 0, 0 }));

    // The table says the same, all areas together, the total beside each week.
    const std::string page = get("/painel/aluno?id=" + std::to_string(id), teacher).body;
    // The fourth week: 50 minutes of the game and 1 of the quest make the total of 51, while the
    // week's own 30 come from the game alone.
    EXPECT_NE(page.find("<th scope=\"row\">" + school_time::format_date(monday + 3 * school_time::kWeek)
                  + "</th><td data-label=\"Pontos na semana\">-10</td><td data-label=\"Minutos na semana\">30</td>"
                    "<td data-label=\"Pontos no total\">20</td><td data-label=\"Minutos no total\">51</td>"),
        std::string::npos)
        << page;
    // The last week after the restart: 5 minutes of the game and the quest's 1 make 6.
    EXPECT_NE(page.find(">-10</td><td data-label=\"Minutos na semana\">5</td><td data-label=\"Pontos no total\">10</td>"
                        "<td data-label=\"Minutos no total\">6</td>"),
        std::string::npos);
}

// Every lettered time of the report is one activity of the pages, named by its lesson; the two
// letters no activity records keep a name that says so and stay out of the course.
TEST(CourseActivities, EveryLetterOnceNamedByItsLesson)
{
    using school::Area;
    const auto activities = school::course_activities();
    // Eight games, three camera activities and 21 quests, including the two letters that stay out
    // of the course.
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
        // A letter alone is not enough, since A stands for a game and for a camera activity; the
        // area decides between them.
        const auto same = [&](const school::CourseActivity& a) { return a.area == c.area && a.letter == c.letter; };
        // Stops the case unless there is exactly one match, because the next line dereferences
        // what it finds.
        ASSERT_EQ(std::count_if(activities.begin(), activities.end(), same), 1);
        const auto& a = *std::find_if(activities.begin(), activities.end(), same);
        EXPECT_EQ(a.name, c.name);
        EXPECT_EQ(a.in_course, c.in_course);
        // Camera activities record time only, so code that reads points has to check for the field
        // first.
        EXPECT_EQ(a.points_field.has_value(), c.area != Area::camera);
    }
}

} // namespace
} // namespace tavrosk::test

namespace tavrosk::test {
namespace {

// Follows a PIN through its life: refused forms that change nothing, one typed by the teacher, one
// drawn in its place, and the branch rule for another student.
TEST_F(DashboardTest, StaffWhoSeeAStudentSetItsPinWithTheFormsTokenAndSeeItOnceOnACard)
{
    const std::string teacher = session(kTeacher);
    const std::int64_t ana = id_of("20231001");
    // The form on the student's page and the direct POSTs below use the same address, so the page
    // check also proves that the form leads there.
    const std::string pin_path = "/painel/aluno/pin?id=" + std::to_string(ana);
    const HttpReply page = get("/painel/aluno?id=" + std::to_string(ana), teacher);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("action=\"" + pin_path + "\""), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("inputmode=\"numeric\""), std::string::npos);
    EXPECT_NE(page.body.find("ainda não tem PIN"), std::string::npos);
    const std::string csrf = csrf_of(page.body);

    // Without the page's token, or with a PIN of the wrong shape, nothing is set.
    for (const auto& [body, status] : std::vector<std::pair<std::string, int>> { { "pin=4821", 403 },
             { "csrf=" + std::string(64, 'a') + "&pin=4821", 403 }, { "csrf=" + csrf + "&pin=482", 422 },
             { "csrf=" + csrf + "&pin=48a1", 422 }, { "csrf=" + csrf + "&pin=1234567", 422 } }) {
        // A missing or wrong token gives 403. With a valid token, a PIN that is too short, has a
        // letter or runs to seven digits gives 422, so the two kinds of refusal can be told apart.
        EXPECT_EQ(request("POST", pin_path, body, teacher).status, status) << body;
    }
    EXPECT_EQ(m_storage->student_pin_hash(ana), "");
    // Setting a PIN is a POST only; opening its address in the browser must not change or show
    // anything.
    EXPECT_EQ(get(pin_path, teacher).status, 405);

    // The card: name, number, branch and the PIN, on a page of its own for the browser's print.
    HttpReply card = request("POST", pin_path, "csrf=" + csrf + "&pin=4821", teacher);
    ASSERT_EQ(card.status, 200) << card.body;
    for (const char* shown :
        { "Ana Souza", "20231001", "Centro", "<dd class=\"pin-digits\">4821</dd>", "cartao.css" }) {
        EXPECT_NE(card.body.find(shown), std::string::npos) << shown;
    }
    // The card shows the PIN in clear, so the browser must not keep the page.
    EXPECT_EQ(header_of(card, "Cache-Control"), "no-store");
    // Storage holds only the hash. The digits appear on the card that answers the POST and cannot
    // be read back later, so the student's page can say only that a PIN exists.
    const std::string hash = m_storage->student_pin_hash(ana);
    EXPECT_TRUE(hash.starts_with("$argon2id$"));
    EXPECT_EQ(hash.find("4821"), std::string::npos);
    EXPECT_TRUE(verify_password("4821", hash));
    EXPECT_NE(get("/painel/aluno?id=" + std::to_string(ana), teacher).body.find("já tem um PIN"), std::string::npos);

    // Left empty, the panel draws one; it replaces the one before.
    card = request("POST", pin_path, "csrf=" + csrf + "&pin=", teacher);
    ASSERT_EQ(card.status, 200);
    std::smatch drawn;
    // A drawn PIN has six digits, while a typed one may be shorter, like the four digits above. It
    // is read from the card because that is where it is shown.
    ASSERT_TRUE(std::regex_search(card.body, drawn, std::regex("class=\"pin-digits\">([0-9]{6})<")));
    EXPECT_TRUE(verify_password(drawn[1].str(), m_storage->student_pin_hash(ana)));
    // The new hash takes the place of the old one, so a card printed earlier stops working.
    EXPECT_FALSE(verify_password("4821", m_storage->student_pin_hash(ana)));

    // A teacher of another branch cannot; the coordination can.
    const std::int64_t carla = id_by_email("carla.dias@alunos.tavrosk.example");
    const std::string carla_path = "/painel/aluno/pin?id=" + std::to_string(carla);
    // The token is the teacher's own and the PIN has a valid shape, so only the student's branch
    // can be the reason for the 403.
    EXPECT_EQ(request("POST", carla_path, "csrf=" + csrf + "&pin=1111", teacher).status, 403);
    EXPECT_EQ(m_storage->student_pin_hash(carla), "");
    const std::string coordinator = session(kCoordinator);
    // Taken from the list and used for a student's form: the token belongs to the session and not
    // to one page.
    const std::string boss = csrf_of(get("/painel/", coordinator).body);
    EXPECT_EQ(request("POST", carla_path, "csrf=" + boss + "&pin=1111", coordinator).status, 200);
    EXPECT_TRUE(verify_password("1111", m_storage->student_pin_hash(carla)));
}

} // namespace
} // namespace tavrosk::test
