/*
 * Checks where the ways out of each scene lead (back key, on-screen buttons, menu operations), how
 * popups open and close, and that the scenes of the build list load. back_from is the shared
 * expectation, from scene name to scene name; no_back_key overrides it where the running scene
 * ignores the key. A press or call only starts a scene change, so the tests run frames before they
 * read scene_name().
 */
#include "screen_fixture.h"

#include "app/content_check.h"
#include "core/functions_class.h"
#include "platform/engine/scene_file.h"
#include "screens/back_key.h"

#include <map>
#include <sstream>

namespace tavrosk::test {
namespace {

class Navigation : public ScreenTest {
protected:
    // These tests open the login scene too, which asks for the branch list as it opens; the dead
    // address keeps that list out of them.
    Navigation() { app_settings().branch_url = dead_url(); }
    // Looks in the current scene, so it has to be asked again after each open().
    bool carries(const std::string& cls) { return !engine().scene()->behaviours_of(cls).empty(); }
};

// Where the back key leads from each scene, by name, as the build list's positions resolve.
const std::map<std::string, std::string> back_from = {
    { "start", "" },
    { "intro", "start" },
    { "select_users", "intro" },
    { "login_intro", "select_users" },
    { "jogo1", "menu_jogos" },
    { "jogo2", "menu_jogos" },
    { "jogo3", "menu_jogos" },
    { "jogo4", "menu_jogos" },
    { "jogo5", "menu_jogos" },
    { "jogo6", "menu_jogos" },
    { "jogo7", "menu_jogos" },
    { "jogo8", "menu_jogos" },
    { "menu_jogos", "menu" },
    { "ar1", "ar-menu" },
    { "ar2", "ar-menu" },
    { "ar3", "ar-menu" },
    { "ar-menu", "menu" },
    { "checkpoint_menu1", "checkpoint_intro" },
    { "checkpoint_menu2", "checkpoint_intro" },
    { "checkpoint_menu3", "checkpoint_intro" },
    { "checkpoint_menu4", "checkpoint_intro" },
    { "checkpoint1", "checkpoint_intro" },
    { "checkpoint2", "checkpoint_intro" },
    { "checkpoint_intro", "menu" },
    { "menu", "checkpoint_intro" },
    { "settings", "menu" },
    { "checkpoint3", "checkpoint_intro" },
    { "checkpoint4", "checkpoint_intro" },
    { "checkpoint5", "checkpoint_intro" },
    { "checkpoint1quest2", "checkpoint_intro" },
    { "checkpoint2quest2", "checkpoint_intro" },
    { "checkpoint3quest2", "checkpoint_intro" },
    { "checkpoint4quest2", "checkpoint_intro" },
    { "checkpoint5quest2", "checkpoint_intro" },
    { "checkpoint1quest3", "checkpoint_intro" },
    { "checkpoint2quest3", "checkpoint_intro" },
    { "checkpoint3quest3", "checkpoint_intro" },
    { "checkpoint4quest3", "checkpoint_intro" },
    { "checkpoint5quest3", "checkpoint_intro" },
    { "checkpoint1quest4", "checkpoint_intro" },
    { "checkpoint2quest4", "checkpoint_intro" },
    { "checkpoint3quest4", "checkpoint_intro" },
    { "checkpoint4quest4", "checkpoint_intro" },
    { "checkpoint5quest4", "checkpoint_intro" },
    { "login", "checkpoint_intro" },
    { "ar3_etapa2", "ar-menu" },
};

// Scenes that ignore the back key.
const std::set<std::string> no_back_key = { "start", "intro", "select_users", "login_intro", "menu", "login" };

TEST_F(Navigation, BackTableHoldsForEveryPositionOfTheBuildList)
{
    const auto& scenes = engine().build_list();
    // Equal sizes, together with at() below, which throws for a scene missing from the table, keep
    // the table and the build list in step when a scene is added or removed.
    ASSERT_EQ(scenes.size(), back_from.size());
    for (std::size_t k = 0; k < scenes.size(); ++k) {
        SCOPED_TRACE(scenes[k]);
        BackStep step = back_step(engine(), static_cast<int>(k));
        // A step answers in one of three ways: a scene name, nothing, or a position in the build
        // list. The name is tried first and none() second, because position may be used as an
        // index only when neither holds.
        std::string target = !step.scene.empty() ? step.scene
            : step.none()                        ? ""
                                                 : scenes[static_cast<std::size_t>(step.position)];
        EXPECT_EQ(target, back_from.at(scenes[k]));
        // A name is not tied to the list as a position is, so it must be shown to resolve to a
        // scene that exists there.
        if (!step.scene.empty()) {
            EXPECT_GE(engine().build_index_of(step.scene), 0);
        }
    }
    EXPECT_TRUE(back_step(engine(), 0).none());
    // Two steps given by position. Counting from 0 in the order the table above is written, 24 to
    // 23 is menu to checkpoint_intro, and 25 to 24 is settings to menu.
    EXPECT_EQ(back_step(engine(), 24).position, 23);
    EXPECT_EQ(back_step(engine(), 25).position, 24);
}

TEST_F(Navigation, BackKeyInEveryScene)
{
    for (const auto& name : engine().build_list()) {
        SCOPED_TRACE(name);
        open(name);
        // A scene reacts to the key exactly when it carries SceneControl. The table still has
        // targets for menu and login, as back_step answers for any position, but with no
        // SceneControl there the scene stays.
        EXPECT_EQ(carries("SceneControl"), !no_back_key.count(name));
        engine().input().queue_back();
        // The key is only queued above; frames must run for it to be read and the scene changed.
        frames(2);
        std::string expected = no_back_key.count(name) ? name : back_from.at(name);
        EXPECT_EQ(scene_name(), expected);
    }
}

TEST_F(Navigation, EveryVoltarButtonOfThePlaceholdersLeadsToItsMenu)
{
    for (const auto& name : engine().build_list()) {
        open(name);
        Object* back = engine().scene()->find_path("Canvas/BtnVoltar");
        // Scenes without the button, or whose button belongs to some other screen class, are
        // passed over.
        if (!back || !(carries("ComingSoon") || carries("GoBackToMenu")))
            continue;
        SCOPED_TRACE(name);
        // The narrower checkpoint names have to be tested before the general ones. For
        // "checkpoint3quest2" find gives 11, and substr(16) is "2", so the target is
        // checkpoint_menu2; plain "checkpoint3" has no "quest" and falls to checkpoint_menu1. The
        // button thus returns to the menu of that quest, while the back key goes to
        // checkpoint_intro.
        std::string expected;
        if (name.starts_with("jogo"))
            expected = "menu_jogos";
        else if (name.starts_with("ar"))
            expected = "ar-menu";
        else if (name == "checkpoint_intro")
            expected = "menu";
        else if (name.starts_with("checkpoint_menu"))
            expected = "checkpoint_intro";
        else if (auto quest = name.find("quest"); quest != std::string::npos)
            expected = "checkpoint_menu" + name.substr(quest + 5);
        else
            expected = "checkpoint_menu1";
        ASSERT_TRUE(back->get<Button>()->press());
        // The overlay belongs to the scene being left, so it is checked before the frames that
        // replace it.
        EXPECT_TRUE(at("Loading")->shown());
        frames(2);
        EXPECT_EQ(scene_name(), expected);
    }
}

TEST_F(Navigation, MenuControls)
{
    // The same operation name can lead from different classes: gotoAR of menu opens ar-menu, and
    // gotoAR of menuAr opens ar-menu again from itself. In that second case the name cannot show a
    // change, and the loading overlay is the sign that the call did something.
    struct Case {
        std::string scene, cls, op, target;
    } cases[] = {
        { "menu", "menu", "gotoGames", "menu_jogos" },
        { "menu", "menu", "gotoAR", "ar-menu" },
        { "menu", "menu", "gotoSettings", "settings" },
        { "menu", "menu", "gotoCheckpoints", "checkpoint_intro" },
        { "menu_jogos", "menu_jogos", "back_menu", "menu" },
        { "menu_jogos", "menu_jogos", "gotoGame1", "jogo1" },
        { "menu_jogos", "menu_jogos", "gotoGame4", "jogo4" },
        { "menu_jogos", "menu_jogos", "gotoGame8", "jogo8" },
        { "ar-menu", "menuAr", "gotomenu", "menu" },
        { "ar-menu", "menuAr", "gotoAR", "ar-menu" },
        { "ar-menu", "menuAr", "gotoAR1", "ar1" },
        { "ar-menu", "menuAr", "gotoAR2", "ar2" },
        { "ar-menu", "menuAr", "gotoAR3", "ar3" },
        { "checkpoint2", "GoBackToMenu", "GoToMenu", "checkpoint_menu1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls + "." + c.op);
        open(c.scene);
        call(c.cls, c.op);
        EXPECT_TRUE(at("Loading")->shown());
        frames(2);
        EXPECT_EQ(scene_name(), c.target);
    }
    // Every game of the menu has a button.
    open("menu_jogos");
    for (int n = 1; n <= 8; ++n)
        EXPECT_NE(engine().scene()->find_path("Canvas/BtnJogo" + std::to_string(n)), nullptr) << n;
}

TEST_F(Navigation, CameraMenuShowsItsPopupEachTimeItOpens)
{
    open("ar-menu");
    EXPECT_TRUE(at("Canvas/popup")->shown());
    ASSERT_TRUE(widget<Button>("Canvas/popup/Close").press());
    EXPECT_FALSE(at("Canvas/popup")->shown());
    // Opens the scene from itself. The popup closed above would stay hidden if the old scene were
    // kept, so seeing it again proves a fresh load.
    call("menuAr", "gotoAR");
    frames(2);
    EXPECT_EQ(scene_name(), "ar-menu");
    EXPECT_TRUE(at("Canvas/popup")->shown());
}

TEST_F(Navigation, MessagePopupClosesWithItsButton)
{
    open("login_intro");
    call("FunctionsClass", "ShowMsg", OpArg::of(std::string("Login Failed!")));
    EXPECT_EQ(message(), "Login Failed!");
    ASSERT_TRUE(widget<Button>("Popup/OK").press());
    EXPECT_EQ(message(), "");
}

TEST_F(Navigation, EverySceneOfTheBuildListLoadsCleanly)
{
    std::ostringstream report;
    EXPECT_EQ(check_content(engine(), report), 0) << report.str();
    for (std::size_t k = 0; k < engine().build_list().size(); ++k) {
        const std::string& name = engine().build_list()[k];
        std::vector<std::string> errors;
        // Loaded directly instead of through open(), which gives the test the error list and a
        // scene to inspect. The message below tests errors for empty first, since front() on an
        // empty vector is undefined.
        auto scene = SceneFile::load(engine(), name, static_cast<int>(k), errors);
        ASSERT_NE(scene, nullptr) << name << ": " << (errors.empty() ? "" : errors.front());
        // Every screen that holds a service object can show messages and its loading overlay
        // (the start-up scenes show neither).
        if (name == "start" || name == "intro")
            continue;
        for (Behaviour* b : scene->behaviours_of("FunctionsClass")) {
            // The cast is unchecked and holds because the lookup was by this class's name.
            auto* service = static_cast<FunctionsClass*>(b);
            Object* popup = service->popupErro.get();
            ASSERT_NE(popup, nullptr) << name;
            // The message label is found by position, as child 0 of the popup's child 3, so fewer
            // than four children must stop the test before child(3) is asked for. A popup laid out
            // in another order fails here.
            ASSERT_GE(popup->child_count(), 4u) << name;
            ASSERT_NE(popup->child(3)->child(0), nullptr) << name;
            EXPECT_NE(popup->child(3)->child(0)->get<Label>(), nullptr) << name;
            EXPECT_NE(service->loading.get(), nullptr) << name;
        }
    }
}

} // namespace
} // namespace tavrosk::test
