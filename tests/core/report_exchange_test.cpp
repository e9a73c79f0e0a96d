/*
 * Exchanges reports with a loopback HTTP server and checks both ends: the form that arrives, and
 * what the reply does to the model, the popup, the log, the profile file and the scene. A test
 * sets reply and status, starts the engine, calls Save with true or LoadData_User, and lets
 * settle() run the exchange to its end. Both calls return before the answer is handled, so results
 * are checked after settle().
 */
#include "core/functions_class.h"
#include "core/profile_store.h"
#include "platform/io/files.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

using namespace tavrosk;

namespace {

constexpr const char* upload = "/vorna_app/pelmar/save_data_zb.php";
constexpr const char* download = "/vorna_app/pelmar/load_user2_zb.php";

// One handler serves both paths and keeps the latest request only. It reads reply and status when
// a request arrives, so a test may change them between exchanges but not during one. raw_body is
// kept beside received because httplib stores parameters in a map of its own, which loses the
// order of the body.
struct ReportTest : test::ServiceFixture {
    test::LoopbackServer server;
    std::string reply;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> received;
    std::string raw_body;

    void SetUp() override
    {
        ServiceFixture::SetUp();
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            raw_body = req.body;
            received.clear();
            for (const auto& [k, v] : req.params)
                received.emplace_back(k, v);
            res.status = status;
            res.set_content(reply, "text/plain; charset=utf-8");
        };
        server.server().Post(upload, handler);
        server.server().Post(download, handler);
        app_settings().service_url = server.url();
        model().matricula = "20231001";
        model().email = "ana.souza@alunos.tavrosk.example";
    }
    std::string param(const std::string& name)
    {
        for (const auto& [k, v] : received)
            if (k == name)
                return v;
        // A marker text, so that a field never sent differs from one sent empty.
        return "<missing>";
    }
};

TEST_F(ReportTest, TheUploadPostsTheSeventyOneFieldsInOrder)
{
    reply = "\nrelatório salvo!";
    model().games_tempoA = 65;
    model().games_pontosC = -20;
    model().cp_pontosU = 30;
    start();
    functions().Save("", true);
    settle();
    // Field names in the order of the body.
    std::vector<std::string> names;
    std::size_t pos = 0;
    // Splits on & and keeps what stands before =. "a=1&b=2" gives a, then b; with no further & the
    // position jumps to the end and the loop stops.
    while (pos < raw_body.size()) {
        auto amp = raw_body.find('&', pos);
        std::string pair = raw_body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        names.push_back(pair.substr(0, pair.find('=')));
        pos = amp == std::string::npos ? raw_body.size() : amp + 1;
    }
    // The service's form, field by field in its order; each position is checked on its own so that
    // two fields trading places fail even though the service reads them by name.
    std::vector<std::string> expected { "myform_hash", "app_id", "Matricula", "Email", "Games_Feitas", "Games_Total" };
    // Adds one name for each letter from A to last: ("AR_Tempo", 'C') adds three. The whole form
    // is 6 + 8 + 8 + 2 + 3 + 2 + 21 + 21 = 71 fields.
    auto lettered = [&expected](const std::string& stem, char last) {
        for (char letter = 'A'; letter <= last; ++letter)
            expected.push_back(stem + letter);
    };
    lettered("Games_Tempo", 'H');
    lettered("Games_Pontos", 'H');
    expected.insert(expected.end(), { "AR_Feitas", "AR_Total" });
    lettered("AR_Tempo", 'C');
    expected.insert(expected.end(), { "CP_Feitas", "CP_Total" });
    lettered("CP_Tempo", 'U');
    lettered("CP_Pontos", 'U');
    ASSERT_EQ(expected.size(), 71u);
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(names[i], expected[i]) << "field " << i + 1;
    EXPECT_EQ(param("myform_hash"), "tvk-demo-r12");
    EXPECT_EQ(param("app_id"), "10");
    EXPECT_EQ(param("Email"), "ana.souza@alunos.tavrosk.example");
    EXPECT_EQ(param("Games_TempoA"), "65");
    EXPECT_EQ(param("Games_PontosC"), "-20");
    EXPECT_EQ(param("Games_Total"), "4");
    EXPECT_EQ(param("CP_PontosU"), "30");
    EXPECT_FALSE(popup_shown());
    EXPECT_FALSE(loading_shown());
    EXPECT_TRUE(engine->log().contains("<pelmar>Relatorio Salvo OK!"));
    EXPECT_EQ(engine->current_scene_name(), "here");
}

// The first character of the reply is skipped whatever it is, and the rest must begin with the
// accented success text; more may follow. So "x" before the text passes, while the bare text fails
// because its own r is skipped. A status of 500 outweighs a good text and gives the access error
// instead.
TEST_F(ReportTest, UploadRepliesAreReadFromTheirSecondCharacter)
{
    struct Case {
        std::string reply;
        int status;
        const char* message; // "" when stored
    } cases[] = {
        { "\nrelatório salvo!", 200, "" },
        { "\nrelatório salvo! (ok)", 200, "" },
        { "xrelatório salvo!", 200, "" },
        { "relatório salvo!", 200, "Error on save data" },
        { "\nrelatorio salvo!", 200, "Error on save data" },
        { "\nrelatório", 200, "Error on save data" },
        { "", 200, "Error on save data" },
        { "\nrelatório salvo!", 500, "Erro de acesso ao sistema!" },
    };
    for (const auto& c : cases) {
        reply = c.reply;
        status = c.status;
        start();
        functions().Save("", true);
        EXPECT_TRUE(loading_shown()) << "the overlay shows while the report is posted";
        settle();
        EXPECT_FALSE(loading_shown());
        EXPECT_EQ(popup_shown() ? message() : std::string(), c.message) << c.reply;
        EXPECT_TRUE(engine->log().contains("--------- FIM SAVE ----------"));
    }
}

// The reply is a refusal on purpose: the move to the scene does not depend on the report being
// stored, only on the length of the name.
TEST_F(ReportTest, TheUploadLoadsItsSceneWhenItsNameHasTwoCharacters)
{
    reply = "bad";
    for (const char* scene : { "menu", "m", "" }) {
        start();
        functions().Save(scene, true);
        settle();
        EXPECT_EQ(engine->current_scene_name(), std::string(scene) == "menu" ? "menu" : "here") << scene;
    }
}

TEST_F(ReportTest, ADownloadFillsTheModelSavesAndOpensTheMenu)
{
    reply = R"([{"games_completude_feito":"2","games_completude_total":"4","games_tempo_a":"65","games_pontos_h":"-10",
        "augmented-reality_tempo_c":"18","checkpoints_completude_feito":"1","checkpoints_tempo_q":"30",
        "checkpoints_tempo_p":"12","checkpoints_pontos_u":"30"}])";
    model().m1_p1 = true; // the download never clears a flag
    // These start with values other than their defaults, so the checks below prove that the
    // download resets them.
    model().localidade = 3;
    model().my_photo = "x.png";
    start();
    functions().LoadData_User();
    settle();
    const DataModel& m = model();
    EXPECT_EQ(param("app_id"), "8");
    EXPECT_EQ(param("matricula"), "20231001");
    EXPECT_EQ(param("email"), "ana.souza@alunos.tavrosk.example");
    EXPECT_EQ(m.games_feitas, 2);
    EXPECT_EQ(m.games_tempoA, 65);
    EXPECT_EQ(m.games_pontosH, -10);
    EXPECT_EQ(m.ar_tempoC, 18);
    EXPECT_EQ(m.ar_total, 0) << "a missing member gives 0";
    EXPECT_EQ(m.cp_tempoQ, 30);
    EXPECT_TRUE(m.m4_p1);
    EXPECT_EQ(m.cp_tempoP, 12);
    EXPECT_TRUE(m.m3_p6) << "letter p marks the sixth flag of world 3";
    EXPECT_FALSE(m.m4_p2);
    EXPECT_TRUE(m.m1_p1);
    // Not a plain count of the flags: m1_p1, m3_p6 and m4_p1 are all true here.
    EXPECT_EQ(m.planetas_visitados, 2);
    EXPECT_EQ(m.cp_pontosU, 30);
    EXPECT_EQ(m.localidade, 0);
    EXPECT_EQ(m.my_photo, "");
    EXPECT_TRUE(m.logado);
    EXPECT_TRUE(engine->log().contains(">>>>>> RECEBI COMPLETUDE: 2 / 4"));
    EXPECT_TRUE(files::exists(dir.file("data/userZB04_20231001.dat")));
    EXPECT_EQ(engine->current_scene_name(), "menu");
}

// Numbers are expected as JSON texts. A bare 65, a null or a word gives 0, and so does
// 99999999999, which does not fit a 32-bit int. Spaces around the digits are accepted, as is a
// minus sign. The first two members start at 1, so their 0 must come from the reply.
TEST_F(ReportTest, DownloadValuesThatAreNotDecimalTextsGiveZero)
{
    reply = R"([{"games_tempo_a": 65, "games_tempo_b": "abc", "games_tempo_c": "99999999999", "games_tempo_d": " 7 ",
        "games_tempo_e": "-3", "games_tempo_f": null}])";
    model().games_tempoA = 1;
    model().games_tempoB = 1;
    start();
    functions().LoadData_User();
    settle();
    EXPECT_EQ(model().games_tempoA, 0);
    EXPECT_EQ(model().games_tempoB, 0);
    EXPECT_EQ(model().games_tempoC, 0);
    EXPECT_EQ(model().games_tempoD, 7);
    EXPECT_EQ(model().games_tempoE, -3);
    EXPECT_TRUE(engine->log().contains("<pelmar>Valor inválido em games_tempo_b: abc"));
}

// A reply with no usable report still ends in a saved profile and the menu, with the progress
// untouched. The nesting limit is 8, so nine brackets are one too many; the first element must
// also be an object, even when a report sits deeper, as in "an array first".
TEST_F(ReportTest, NoReportKeepsTheModelAndWhatThePhoneHolds)
{
    constexpr const char* none_found = "Não foram encontrados dados deste user no Sorrelin";
    // Nested far deeper than any report: copying or walking it level by level overflows the stack.
    const std::string deep = std::string(150000, '[') + std::string(150000, ']');
    struct Case {
        const char* name;
        std::string reply;
        const char* logged; // "" when no line is expected
    } cases[] = {
        { "one empty object", "[{}]", none_found },
        { "empty array", "[]", "" },
        { "not json", "not json", "" },
        { "an object", "{\"a\":1}", "" },
        { "150000 levels", deep, "<pelmar>Relatório recusado: mais de 8 níveis" },
        { "nine levels", "[[[[[[[[[\"x\"]]]]]]]]]", "<pelmar>Relatório recusado: mais de 8 níveis" },
        { "a number first", "[1]", "<pelmar>Relatório sem dados: o primeiro elemento não é um objeto" },
        { "null first", "[null]", "<pelmar>Relatório sem dados: o primeiro elemento não é um objeto" },
        { "a text first", "[\"x\"]", "<pelmar>Relatório sem dados: o primeiro elemento não é um objeto" },
        { "an array first", "[[{\"games_tempo_b\":\"1\"}]]",
            "<pelmar>Relatório sem dados: o primeiro elemento não é um objeto" },
    };
    for (const auto& c : cases) {
        // First without a profile on the phone: the model as it is gets saved.
        std::filesystem::remove_all(dir.file("data"));
        model() = DataModel {};
        model().matricula = "20231001";
        model().games_tempoB = 7;
        reply = c.reply;
        start();
        functions().LoadData_User();
        settle();
        EXPECT_EQ(model().games_tempoB, 7) << c.name;
        EXPECT_EQ(engine->log().contains(none_found), std::string(c.logged) == none_found) << c.name;
        if (*c.logged) {
            EXPECT_TRUE(engine->log().contains(c.logged)) << c.name;
        }
        EXPECT_TRUE(files::exists(dir.file("data/userZB04_20231001.dat"))) << c.name;
        EXPECT_EQ(engine->current_scene_name(), "menu") << c.name;

        // Then, signing in again with a cleared model: the phone's progress is loaded first.
        model() = DataModel {};
        // Only the number is given, and it leads to the file saved by the first half. The 7 can
        // come from nowhere else, so the two halves must stay in this order.
        model().matricula = "20231001";
        start();
        functions().LoadData_User();
        settle();
        EXPECT_EQ(model().games_tempoB, 7) << c.name << ": the phone's progress survives the sign-in";
    }
}

// Getting no answer differs from getting a useless one: here the sign-in stops with the access
// error, before it saves a profile or opens the menu.
TEST_F(ReportTest, AFailedDownloadWritesNoProfile)
{
    app_settings().service_url = "http://127.0.0.1:9";
    start();
    functions().LoadData_User();
    settle();
    EXPECT_EQ(message(), "Erro de acesso ao sistema!");
    EXPECT_FALSE(files::exists(dir.file("data/userZB04_20231001.dat")));
    EXPECT_EQ(engine->current_scene_name(), "here");
}

// A service that takes the connection and never answers must not leave the overlay up.
TEST_F(ReportTest, AHungServiceEndsAsATransportErrorWithinTheTimeout)
{
    httplib::Server hung;
    std::atomic<bool> release { false };
    hung.Post(upload, [&](const httplib::Request&, httplib::Response& res) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("late", "text/plain");
    });
    // The port is known before the listening thread starts, so the address can be set without
    // waiting for that thread.
    int port = hung.bind_to_any_port("127.0.0.1");
    std::thread t([&] { hung.listen_after_bind(); });
    app_settings().service_url = "http://127.0.0.1:" + std::to_string(port);
    start(1.0);
    functions().Save("", true);
    auto began = std::chrono::steady_clock::now();
    settle(100000);
    auto took = std::chrono::steady_clock::now() - began;
    // The handler loops until this is set, so it must come before stop and join or the thread
    // could never finish. The checks follow the join, because the thread uses locals of this test
    // by reference.
    release = true;
    hung.stop();
    t.join();
    EXPECT_FALSE(loading_shown());
    EXPECT_EQ(message(), "Erro de acesso ao sistema!");
    EXPECT_LT(took, std::chrono::seconds(10));
}

} // namespace
