/*
 * Signs a student in by e-mail on the login_intro scene, against a fake school service, and checks
 * what is posted, stored, logged and shown. sign_in does the student's part; settle() then lets
 * the requests finish, or reach("menu") waits for the scene that follows a success. The service's
 * reply has to be set before sign_in, because the press starts the request.
 */
#include "screen_fixture.h"

#include "screens/email_sign_in.h"

namespace tavrosk::test {
namespace {

class EmailSignIn : public ScreenTest {
protected:
    // An ASSERT here ends only this helper, so after a failed press the calling test still runs on
    // to its own checks.
    void sign_in(const std::string& typed)
    {
        open("login_intro");
        call("login_intro", "GotoTela2");
        widget<TextInput>("Canvas/tela2/email").text = typed;
        ASSERT_TRUE(widget<Button>("Canvas/tela2/BtnEntrar").press());
    }
};

TEST_F(EmailSignIn, OpensOnTheFirstPanel)
{
    open("login_intro");
    EXPECT_TRUE(at("Canvas/tela_inicial")->shown());
    EXPECT_FALSE(at("Canvas/tela2")->shown());
    call("login_intro", "GotoTela2");
    EXPECT_FALSE(at("Canvas/tela_inicial")->shown());
    EXPECT_TRUE(at("Canvas/tela2")->shown());
}

TEST_F(EmailSignIn, RefusesEmptyAndUnsafeEntriesBeforeSending)
{
    // The length 5 keeps the zero byte and the x behind it in the last entry; built from the
    // literal alone it would be just "ana".
    for (const std::string& typed :
        std::vector<std::string> { "", "ana/souza", "..\\ana", "ana\tsouza", std::string("ana\0x", 5) }) {
        SCOPED_TRACE(typed);
        sign_in(typed);
        EXPECT_EQ(message(), "You need to insert your email.");
        EXPECT_FALSE(at("Loading")->shown());
        EXPECT_TRUE(engine().log().contains("<pelmar>You need to insert your email."));
    }
    // Anything sent by mistake gets time to arrive first, otherwise an empty list would prove
    // nothing.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m_school.received(email_check_path).empty());
}

TEST_F(EmailSignIn, KnownAddressFetchesTheReportWithoutPostingOne)
{
    m_school.set(email_check_path, { 200, R"({"name":"Zeca"})" });
    sign_in("zeq");
    EXPECT_TRUE(at("Loading")->shown());
    ASSERT_TRUE(reach("menu"));
    auto posted = m_school.received(email_check_path);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].field("myform_hash"), app_settings().email_token);
    // The typed "zeq" gets the mail domain added, and that one address is posted, kept in the
    // model and used in the profile's file name.
    EXPECT_EQ(posted[0].field("Email"), "zeq" + app_settings().mail_domain);
    EXPECT_EQ(model().email, "zeq" + app_settings().mail_domain);
    EXPECT_TRUE(model().logado);
    EXPECT_TRUE(engine().log().contains("<pelmar>SALVEI -> zeq@"));
    EXPECT_TRUE(data_file_exists("userZB04_zeq" + app_settings().mail_domain + ".dat"));
    EXPECT_EQ(m_school.received(download_path).size(), 1u);
    EXPECT_TRUE(m_school.received(upload_path).empty()) << "signing in must not post a report";
}

TEST_F(EmailSignIn, ANumberLeftFromAnEarlierAttemptDoesNotNameTheProfile)
{
    model().matricula = "20231001";
    m_school.set(email_check_path, { 200, R"({"name":"Carla"})" });
    sign_in("carla.dias");
    ASSERT_TRUE(reach("menu"));
    EXPECT_EQ(m_school.received(download_path)[0].field("matricula"), "");
    EXPECT_TRUE(data_file_exists("userZB04_carla.dias" + app_settings().mail_domain + ".dat"));
    EXPECT_FALSE(data_file_exists("userZB04_20231001.dat"));
}

TEST_F(EmailSignIn, CheckFailuresKeepTheStudentOnTheScreen)
{
    // An empty message means that no popup shows. The second reply is valid JSON with a name, yet
    // it is refused like the "unknown" text, which is also 25 characters long: 9 before the name,
    // 14 letters, 2 to close.
    struct Case {
        std::string name;
        bool dead; // no service listens
        FakeSchool::Reply reply;
        std::string message, log;
    } cases[] = {
        { "unknown", false, { 200, "Usuário não encontrado!!!" }, "Login Failed!", "<pelmar>Login Failed!" },
        { "25 of anything", false, { 200, "{\"name\":\"abcdefghijklmn\"}" }, "Login Failed!", "<pelmar>Login Failed!" },
        { "no name", false, { 200, R"({"name":""})" }, "", "<pelmar>Nenhum anterior..." },
        { "150000 levels", false, { 200, std::string(150000, '[') + std::string(150000, ']') }, "",
            "<pelmar>Nenhum anterior..." },
        // A branch whose students sign in with a PIN: that is asked where the branch is picked.
        { "PIN", false, { 200, R"({"name":"","full_name":"","course_name":"","email":"","pin":"required"})" },
            "Sua unidade entra com PIN: toque em \"Entrar com matrícula\", escolha sua unidade e digite o PIN.",
            "<pelmar>PIN: required" },
        { "service fails", false, { 503, "busy" }, "Erro de acesso ao sistema!", "503" },
        { "service down", true, {}, "Erro de acesso ao sistema!", "Failed to connect" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app_settings().service_url = c.dead ? dead_url() : m_school.url();
        m_school.set(email_check_path, c.reply);
        sign_in("ana.souza");
        // Cleared after the press, so the line matched below comes from handling this reply and
        // not from an earlier case.
        engine().log().clear();
        ASSERT_TRUE(settle());
        EXPECT_EQ(message(), c.message);
        EXPECT_TRUE(engine().log().contains(c.log));
        // The status line is logged whenever a service answered, the 503 included, and is missing
        // only when nothing listened.
        EXPECT_EQ(engine().log().contains("<pelmar>STATUS: HTTP/1.1"), !c.dead);
        EXPECT_FALSE(at("Loading")->shown());
        EXPECT_EQ(scene_name(), "login_intro");
        EXPECT_FALSE(model().logado);
    }
    EXPECT_TRUE(m_school.received(download_path).empty());
}

} // namespace
} // namespace tavrosk::test
