/*
 * Tests the settings screen: which student it names, deleting the profile, logging out and going
 * back. signed_in() puts the same student in model() and in a file of the data folder, and the
 * tests look at both after a control is used: deletion clears both, while logging out clears the
 * model and leaves the file. Deletion goes through a dialog that the test answers with m_dialogs,
 * so DeleteFnc or its button has to come before answer(). Some tests go on to the splash scene to
 * see where the remaining files lead.
 */
#include "screen_fixture.h"

#include "core/profile_store.h"
#include "core/report_outbox.h"
#include "platform/io/files.h"
#include "screens/settings_screen.h"

namespace tavrosk::test {
namespace {

class SettingsScreen : public ScreenTest {
protected:
    // A signed-in student with a profile file on the phone.
    void signed_in(const std::string& number, const Text& address)
    {
        DataModel& m = model();
        m.matricula = number;
        m.email = address;
        m.logado = true;
        // Not zero, so that a reset to 0 can be seen.
        m.games_feitas = 3;
        m.users[0] = profile::id_of(m);
        ASSERT_TRUE(files::write_atomic(profile::path_of(m_data.string(), m, profile::id_of(m)), profile::encode(m)));
    }
    std::string label(const std::string& path) { return widget<Label>(path).text; }
};

TEST_F(SettingsScreen, ShowsTheVersionAndTheCurrentStudent)
{
    // The number is shown when it is long enough, otherwise the e-mail: "20231001" wins over the
    // address beside it, but "7" gives way to "davi@x". With neither, nothing follows "User: ".
    struct Case {
        Text number, address;
        std::string shown;
    } cases[] = {
        { "20231001", "ana.souza@alunos.tavrosk.example", "User: 20231001" },
        { "", "carla.dias@alunos.tavrosk.example", "User: carla.dias@alunos.tavrosk.example" },
        { "7", "davi@x", "User: davi@x" },
        { "", std::nullopt, "User: " },
    };
    for (const auto& c : cases) {
        model().matricula = c.number;
        model().email = c.address;
        open("settings");
        EXPECT_EQ(label("Canvas/app_version"), "Tavrosk 4 version: 1.2");
        EXPECT_EQ(label("Canvas/txt_tmp"), c.shown);
    }
}

TEST_F(SettingsScreen, DeleteAsksFirstAndOnlyYesDeletes)
{
    signed_in("", "carla.dias@alunos.tavrosk.example");
    const std::string file = "userZB04_carla.dias@alunos.tavrosk.example.dat";
    open("settings");
    ASSERT_TRUE(widget<Button>("Canvas/BtnExcluir").press());
    auto dialog = m_dialogs.open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Atenção");
    EXPECT_EQ(dialog->message, "Seus dados de usuário serão perdidos, tem certeza que deseja prosseguir?");
    ASSERT_EQ(dialog->choices.size(), 2u);
    EXPECT_EQ(dialog->choices[0].label, "Yes");
    EXPECT_EQ(dialog->choices[1].label, "Cancel");
    // The path is worked out when the question is asked, before an answer is given.
    EXPECT_EQ(behaviour<Settings>().filePath, data_file(file));
    EXPECT_TRUE(engine().log().contains("<ZB1>MOSTRAR POP UP!"));

    ASSERT_TRUE(m_dialogs.answer("Cancel"));
    EXPECT_TRUE(engine().log().contains("<ZB1>action 2 action callback"));
    // Cancel closed the dialog, so it is opened again for the next answer; the empty one is a
    // dismissal without a choice.
    call("Settings", "DeleteFnc");
    ASSERT_TRUE(m_dialogs.answer(""));
    EXPECT_TRUE(engine().log().contains("<ZB1>dismiss listener"));
    // Gives a wrongly started scene change time to show.
    frames(2);
    EXPECT_TRUE(data_file_exists(file));
    EXPECT_TRUE(model().logado);
    EXPECT_EQ(scene_name(), "settings");

    call("Settings", "DeleteFnc");
    ASSERT_TRUE(m_dialogs.answer("Yes"));
    // No frame has run since the answer: the file and the model are cleared inside the callback.
    EXPECT_FALSE(data_file_exists(file));
    EXPECT_FALSE(model().logado);
    EXPECT_EQ(model().email, std::nullopt);
    EXPECT_EQ(model().games_feitas, 0);
    EXPECT_EQ(model().users[0], std::nullopt);
    EXPECT_TRUE(engine().log().contains("<ZB1>File deleted!"));
    ASSERT_TRUE(reach("intro"));
    // With no profile left the splash screen routes to the e-mail sign-in.
    engine().log().clear();
    // At 60 frames a second, 6 * 60 + 10 = 370 frames give the splash six seconds and ten frames
    // to spare.
    ASSERT_TRUE(reach("login_intro", 6 * 60 + 10));
}

TEST_F(SettingsScreen, YesWithoutAFileChangesNothing)
{
    signed_in("20231001", std::nullopt);
    // A missing file has to stop the whole operation: the student stays signed in and on this
    // screen.
    std::filesystem::remove(data_file("userZB04_20231001.dat"));
    open("settings");
    call("Settings", "DeleteFnc");
    ASSERT_TRUE(m_dialogs.answer("Yes"));
    frames(2);
    EXPECT_TRUE(engine().log().contains("<ZB1>File não existe..."));
    EXPECT_TRUE(model().logado);
    EXPECT_EQ(model().matricula, "20231001");
    EXPECT_EQ(scene_name(), "settings");
}

TEST_F(SettingsScreen, DeleteNeverLeavesTheDataFolder)
{
    // The folder userZB04_a exists, so each path below names a real file that only the id check
    // keeps: the first goes up and into a subfolder, the second out of the data folder and back.
    std::filesystem::create_directories(m_data / "userZB04_a");
    std::filesystem::create_directories(m_data / "sub");
    // From userZB04_a the path climbs to the data folder, then to its parent, and comes back by
    // the folder's own name to sub/y.dat.
    const std::string through_parent = "a/../../" + m_data.filename().string() + "/sub/y";
    struct Case {
        std::string id;
        const char* kept;
    } cases[] = { { "a/../sub/x", "sub/x.dat" }, { through_parent, "sub/y.dat" } };
    for (const auto& c : cases) {
        std::ofstream(m_data / c.kept) << "keep";
        // Proves that the path leads to the kept file; otherwise the test could pass merely
        // because there was nothing to delete.
        ASSERT_TRUE(std::filesystem::exists(profile::path_of(m_data.string(), model(), c.id))) << c.id;
        // With no number, the e-mail serves as the id.
        model().matricula = "";
        model().email = c.id;
        open("settings");
        engine().log().clear();
        call("Settings", "DeleteFnc");
        ASSERT_TRUE(m_dialogs.answer("Yes"));
        EXPECT_TRUE(std::filesystem::exists(m_data / c.kept)) << c.id;
        EXPECT_TRUE(engine().log().contains("<ZB1>Perfil recusado, id inválido")) << c.id;
        EXPECT_EQ(model().email, c.id);
    }
}

TEST_F(SettingsScreen, LogOutKeepsTheFileAndTheSplashFindsItAgain)
{
    signed_in("20231001", std::nullopt);
    open("settings");
    ASSERT_TRUE(widget<Button>("Canvas/BtnSair").press());
    EXPECT_FALSE(model().logado);
    EXPECT_EQ(model().matricula, "");
    // The file kept here is what leads the splash to the profile list, not to the e-mail sign-in
    // seen after a deletion.
    EXPECT_TRUE(data_file_exists("userZB04_20231001.dat"));
    ASSERT_TRUE(reach("intro"));
    ASSERT_TRUE(reach("select_users", 6 * 60 + 10));
    EXPECT_EQ(model().users[0], "20231001");
    EXPECT_NE(engine().scene()->find("user0"), nullptr);
}

TEST_F(SettingsScreen, AnUndeliveredReportIsForgottenWithItsProfileOnly)
{
    // The marker a failed upload leaves beside the profile.
    m_school.set(upload_path, { 500, "" });
    const std::string marker = ReportOutbox::marker_name("20231001");
    struct Case {
        const char* control;
        bool marker_kept;
    } cases[] = { { "Canvas/BtnSair", true }, { "Canvas/BtnExcluir", false } };
    for (const auto& c : cases) {
        // The control used in the previous round ended the session, so each round signs in again.
        signed_in("20231001", std::nullopt);
        open("settings");
        call("FunctionsClass", "Save");
        ASSERT_TRUE(run_until([&] { return report_outbox().idle(); }));
        ASSERT_TRUE(data_file_exists(marker));
        // The failed upload's message covers the screen until the student closes it.
        ASSERT_TRUE(at("Popup")->shown());
        ASSERT_TRUE(widget<Button>("Popup/OK").press());
        ASSERT_TRUE(widget<Button>(c.control).press());
        // Logging out asks nothing; only the deletion opens a dialog here.
        if (m_dialogs.open_dialog()) {
            ASSERT_TRUE(m_dialogs.answer("Yes"));
        }
        ASSERT_TRUE(reach("intro")) << c.control;
        EXPECT_EQ(data_file_exists(marker), c.marker_kept) << c.control;
    }
}

TEST_F(SettingsScreen, BackLeadsToTheMenu)
{
    open("settings");
    ASSERT_TRUE(widget<Button>("Canvas/BtnVoltar").press());
    EXPECT_TRUE(at("Loading")->shown());
    ASSERT_TRUE(reach("menu"));
}

} // namespace
} // namespace tavrosk::test
