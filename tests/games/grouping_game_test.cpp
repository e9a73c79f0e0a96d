/*
 * Plays the grouping game in a scene built as JSON, where pressing an item sends it back and forth
 * between its origin panel and the answer area. Each test opens the scene and calls intro before
 * it presses anything. The presses change the order of the children in the current stage's answer
 * area, and the Check control reads that order as a string, compares it with the one the stage
 * expects and moves the score up or down by 10. changeTela then advances fase, and after the fifth
 * stage the result goes into the shared model.
 */
#include "game_fixture.h"

#include "games/grouping_game.h"

using namespace tavrosk;
using namespace tavrosk::test;

namespace {

// Five stages under "Stages": child 0 holds the origin areas "Panel1" (odd items) and "Panel2"
// (even items), child 1 is the answer area, which also holds a frame with a longer name.
json grouping_scene()
{
    json objects = common_objects();
    json stages = json::array();
    json fields = common_fields();
    json audios = json::array(), wrongs = json::array();
    for (int k = 0; k < 5; ++k) {
        json a = json::array(), b = json::array();
        // With seven items the last stage has 1, 3, 5 and 7 in Panel1 and 2, 4 and 6 in Panel2.
        int items = k == 4 ? 7 : 5;
        for (int i = 1; i <= items; ++i)
            (i % 2 ? a : b).push_back(control(std::to_string(i), i % 2 ? "jogo4.grupos" : "jogo4.grupos2"));
        std::string s = "Stages/S" + std::to_string(k);
        stages.push_back(obj("S" + std::to_string(k), k == 0,
            json::array({ obj("Origins", true, json::array({ obj("Panel1", true, a), obj("Panel2", true, b) })),
                obj("Answer", true, json::array({ obj("Frame") })) })));
        // The first stage's fields have no number and a capital B, the later ones count from 2
        // with a small b: k = 0 gives areadeOrigem, areadeOrigemB and areaDestino, k = 1 gives
        // areadeOrigem2, areadeOrigem2b and areaDestino2.
        std::string n = k == 0 ? "" : std::to_string(k + 1);
        fields["areadeOrigem" + n] = s + "/Origins/Panel1";
        fields["areadeOrigem" + n + (k == 0 ? "B" : "b")] = s + "/Origins/Panel2";
        fields["areaDestino" + n] = s + "/Answer";
        objects.push_back(sound("Audio" + std::to_string(k)));
        audios.push_back("Audio" + std::to_string(k));
        objects.push_back(obj("Wrong" + std::to_string(k), false));
        wrongs.push_back("Wrong" + std::to_string(k));
    }
    objects.push_back(obj("Stages", false, stages));
    json destiny = obj("Destiny"),
         buttons = obj("Controls", true,
             json::array({ control("Check", "jogo4.verificaResposta"), control("Play", "jogo4.playAudio") }));
    // No field points to these two objects. In this scene the tag is what marks them out for the
    // game.
    destiny["tag"] = "destiny";
    buttons["tag"] = "buttons";
    objects.push_back(destiny);
    objects.push_back(buttons);
    objects.push_back(obj("Frase"));
    objects.push_back(label("Countdown", ""));
    fields["grp_telas"] = "Stages";
    fields["audios"] = audios;
    fields["Errados"] = wrongs;
    fields["frase"] = "Frase";
    fields["countdownText"] = "Countdown";
    fields["invisible"] = "Invisible";
    objects.push_back(with_behaviour(obj("Game"), "jogo4", fields));
    return objects;
}

struct GroupingTest : GameTest {
    jogo4& g() { return game<jogo4>("jogo4"); }
    void start_game()
    {
        open(grouping_scene());
        call("jogo4", "intro");
    }
    // Names a real object only while fase is 0 to 4. After the last changeTela fase is 5, and at()
    // throws on "Stages/S5".
    std::string stage() { return "Stages/S" + std::to_string(g().fase); }
    // Presses the items of the current stage in this order ("135" presses 1, 3 and 5).
    void move(const std::string& items)
    {
        // One character is one item name. The lookup goes by name because an item changes parent
        // as it moves, so a fixed path would go stale. The stages reuse the same names, so the
        // lookup has to land on the stage in play.
        for (char c : items) {
            std::string name(1, c);
            Object* item = engine->scene()->find(name);
            ASSERT_NE(item, nullptr) << name;
            ASSERT_TRUE(item->get<Button>()->press());
        }
    }
    std::string answer_area()
    {
        std::string names;
        for (const auto& c : at(stage() + "/Answer").children())
            names += c->name() + " ";
        return names;
    }
};

TEST_F(GroupingTest, TheCheckComparesTheAnswerAreaInOrder)
{
    struct Case {
        const char* pressed; // items moved into the answer area, in order
        bool right;
    } cases[] = {
        { "12345", true }, { "21345", false }, { "", false }, { "1234", false },
        { "1234555", true }, // the second press of 5 sends it back, the third brings it again
    };
    // Each case opens a fresh scene, so one check leaves exactly 10 or -10. The empty case checks
    // an area that holds just the frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed);
        start_game();
        move(c.pressed);
        press("Controls/Check");
        EXPECT_EQ(g().score, c.right ? 10 : -10);
        EXPECT_TRUE(shown("Next"));
        EXPECT_TRUE(shown("Invisible"));
        EXPECT_EQ(shown("Wrong0"), !c.right);
        EXPECT_EQ(shown("Destiny"), c.right) << "a wrong check hides the destiny object";
        EXPECT_TRUE(logged("verificando resposta ->0"));
        EXPECT_TRUE(logged(">1 - Frame")) << "the frame is listed";
    }
}

TEST_F(GroupingTest, ItemsMoveToTheEndOfTheAnswerAreaAndBackToTheirGroup)
{
    start_game();
    move("31");
    EXPECT_EQ(answer_area(), "Frame 3 1 ");
    EXPECT_TRUE(logged("parent: Panel1 (object)"));
    move("3");
    EXPECT_EQ(answer_area(), "Frame 1 ");
    EXPECT_EQ(at(stage() + "/Origins/Panel1").children().back()->name(), "3") << "back at the end of its group";
    move("2");
    EXPECT_EQ(answer_area(), "Frame 1 2 ");
    // Moving items does not touch OrdemResposta; it is filled when a check reads the children.
    EXPECT_EQ(g().OrdemResposta, "");
    press("Controls/Check");
    EXPECT_EQ(g().OrdemResposta, "12") << "the two-character child is left out";
}

TEST_F(GroupingTest, TheCountdownRunsOutAndALateCheckStillScores)
{
    start_game();
    EXPECT_EQ(text("Countdown"), " 15");
    press("Controls/Play");
    EXPECT_EQ(plays("Audio0"), 1);
    EXPECT_FALSE(shown("Invisible"));
    // run() rounds to whole tenths, so 5.05 gives 51 frames, or 5.1 seconds. The extra tenth keeps
    // later readings off a whole second: after 6.1 seconds 15 - 6 = 9 are left, after 9.1 seconds
    // 6.
    run(5.05);
    press("Controls/Play");
    run(1.0);
    EXPECT_EQ(g().timeLeft, 9) << "a second press does not start a second countdown";
    move("21");
    press("Controls/Check");
    EXPECT_EQ(g().score, -10);
    run(3.0);
    EXPECT_EQ(g().timeLeft, 6) << "a wrong check leaves the countdown running";
    run(7.0);
    EXPECT_EQ(g().timeLeft, 0);
    EXPECT_EQ(text("Countdown"), " 0") << "the label never goes below 0";
    EXPECT_TRUE(shown("Next"));
    EXPECT_EQ(g().score, -10) << "a time-out changes no points";
    // The wrong check left 2 and 1 in the answer area, so pressing them again sends them home.
    // Then "12345" builds the right order, and its 10 points cancel the -10.
    move("21");
    move("12345");
    press("Controls/Check");
    EXPECT_EQ(g().score, 0) << "a late check still scores";
}

TEST_F(GroupingTest, FiveStagesEndTheGameAndTheLastExpectsSevenItems)
{
    start_game();
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(g().fase, k);
        EXPECT_TRUE(shown(stage()));
        EXPECT_EQ(g().resposta, k == 4 ? "1234567" : "12345");
        press("Controls/Play");
        move(k == 4 ? "1234567" : "12345");
        press("Controls/Check");
        EXPECT_EQ(g().score, 10 * (k + 1));
        run(0.5);
        call("jogo4", "changeTela");
        EXPECT_EQ(g().timeLeft, 15);
        // fase has already moved on, so the stage just left is named by k and not through stage().
        EXPECT_FALSE(shown("Stages/S" + std::to_string(k)));
    }
    EXPECT_EQ(g().fase, 5);
    EXPECT_FALSE(shown("Frase"));
    EXPECT_FALSE(shown("Controls")) << "the buttons object is hidden";
    EXPECT_TRUE(shown("Invisible"));
    EXPECT_EQ(plays("Fim"), 1);
    EXPECT_EQ(model().games_pontosD, 50);
    EXPECT_EQ(model().games_feitas, 1);
    call("jogo4", "changeTela");
    EXPECT_EQ(g().fase, 5) << "fase stays 5";
    EXPECT_EQ(plays("Fim"), 1) << "the result is recorded once";
    call("jogo4", "verificaResposta");
    EXPECT_EQ(g().score, 50) << "no stage is open to check";
}

} // namespace
