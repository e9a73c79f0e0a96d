/*
 * Feeds scenes with missing or mistyped bindings to the content check and to the running games.
 * The check has to name each planted mistake by scene, object and field, while the games have to
 * skip the affected steps and carry on. One jogo8 scene serves both sides, so what the check
 * reports there is also played through to the final score.
 */
#include "game_fixture.h"

#include "app/content_check.h"
#include "games/quiz_games.h"

#include <sstream>

using namespace tavrosk;
using namespace tavrosk::test;

namespace {

// A jogo8 scene with its next control, screens and one answer object left unbound.
json scene_without_bindings()
{
    json objects = common_objects();
    objects.push_back(
        obj("Game", false, json::array({ obj("S0", true, json::array({ control("Right", "jogo8.certo") })) })));
    json fields = common_fields();
    fields.erase("next");
    fields["game"] = "Game";
    // One screen where the check wants five, so this fails on the length of the list.
    fields["telas"] = json::array({ "Game/S0" });
    // Five entries satisfy the length, which leaves the null entries themselves as the mistake to
    // report.
    fields["respostas"] = json::array({ nullptr, nullptr, nullptr, nullptr, nullptr });
    objects.push_back(with_behaviour(obj("Quiz"), "jogo8", fields));
    return objects;
}

using BadSceneTest = GameTest;

TEST_F(BadSceneTest, TheContentCheckNamesUnboundAndMistypedFields)
{
    json mistyped = common_objects();
    json fields = common_fields();
    fields["myPoints"] = "Intro"; // no label there
    fields["fase"] = "one";
    mistyped.push_back(with_behaviour(obj("Game"), "jogo4", fields));
    // A way back to a scene that was renamed: the load would fail when the student presses it.
    json soon = json::array({ with_behaviour(obj("Soon"), "ComingSoon", { { "backScene", "ar_menu" } }),
        with_behaviour(obj("Start"), "initial", { { "nextScene", "quiz" } }) });
    // The build list holds just quiz, grouping and soon, so a reference to "ar_menu" leads nowhere
    // while one to "quiz" resolves.
    write_content(dir,
        { { "quiz", json { { "objects", scene_without_bindings() } }.dump() },
            { "grouping", json { { "objects", mistyped } }.dump() }, { "soon", json { { "objects", soon } }.dump() } });
    EngineConfig config;
    config.content_dir = dir.path();
    Engine checker(registry, config);
    std::string error;
    ASSERT_TRUE(checker.load_build_list(error)) << error;
    std::ostringstream out;
    EXPECT_GT(check_content(checker, out), 0);
    std::string report = out.str();
    // Each line is looked for as a substring, so the order of the report and further findings do
    // not matter.
    for (const char* want : {
             R"(scene "quiz", object "Quiz": jogo8.next (object) is not bound)",
             R"(scene "quiz", object "Quiz": jogo8.telas (list of object) needs 5 entries, has 1)",
             R"(scene "quiz", object "Quiz": jogo8.respostas (list of object) entry 0 is not bound)",
             R"(scene "grouping", object "Game": jogo4.myPoints (Label): object "Intro" has no Label)",
             R"(scene "grouping", object "Game": jogo4.fase (int): expects a number)",
             R"(scene "soon", object "Soon": ComingSoon.backScene names scene "ar_menu", which the build list lacks)",
         })
        EXPECT_NE(report.find(want), std::string::npos) << "missing: " << want << "\nin:\n" << report;
    EXPECT_EQ(report.find("initial.nextScene"), std::string::npos) << "a scene of the build list is fine";
}

TEST_F(BadSceneTest, AGameWithUnboundFieldsSkipsTheirStepsAtPlayTime)
{
    open(scene_without_bindings());
    call("jogo8", "intro");
    press("Game/S0/Right");
    call("jogo8", "changeTela");
    call("jogo8", "placar_final");
    // The one press on "Right" is worth 10 points, and the steps with unbound screens and answers
    // must not lose them.
    EXPECT_EQ(game<QuizGame>("jogo8").score, 10);
    EXPECT_EQ(model().games_feitas, 1) << "the result is still recorded";
}

TEST_F(BadSceneTest, EveryGameWithNothingBoundPlaysWithoutACrash)
{
    const char* classes[]
        = { "jogo2", "Jogo3", "jogo5", "jogo8", "jogoj7", "jogo4", "jogo6", "teste", "jogo7", "touch", "drags" };
    for (const char* cls : classes) {
        SCOPED_TRACE(cls);
        open(json::array({ with_behaviour(obj("Game"), cls, json::object()) }));
        Behaviour& b = behaviour(cls);
        // The operations come from the class's own description, so one added to a listed class is
        // tried here too. They run in declared order with no argument.
        for (const OpInfo& op : b.class_info().ops)
            if (op.name != "back_menu")
                op.invoke(b, OpArg::none());
        run(2);
        // Only a class with a final score tries to record a result. With no service object in the
        // scene it logs that and games_feitas stays 0, whereas the test above reaches 1; the other
        // classes must not log the line.
        bool ends = b.class_info().op("placar_final") != nullptr;
        EXPECT_EQ(engine->log().contains("no service object: the result is not recorded"), ends);
        EXPECT_EQ(model().games_feitas, 0);
    }
}

} // namespace
