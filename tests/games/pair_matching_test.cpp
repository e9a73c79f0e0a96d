/*
 * Plays the pair-matching game jogo6 and the stand-alone matcher teste by pressing tiles in scenes
 * built as JSON. Each press runs CheckMatch, which holds the first tile and judges the pair when
 * the second is pressed, so the order of presses matters. In jogo6 three pairs solve a screen for
 * 10 points, and changeTela opens the next of four screens or ends the game. jogo6 needs intro
 * called first, while teste is pressed straight after opening.
 */
#include "game_fixture.h"

#include "games/pair_matching.h"

using namespace tavrosk;
using namespace tavrosk::test;

namespace {

// Tiles sit in holders "1".."6" so that the two tiles of a pair, which share a name, have paths
// of their own: holder 1 and 2 hold "cat", 3 and 4 "dog", 5 and 6 "sun".
json tiles(const std::string& cls)
{
    // Keep in step with the list in PairTest::tile, which builds paths from the same names: holder
    // 3 on screen 0 is "Screens/T0/3/dog".
    const char* names[] = { "cat", "cat", "dog", "dog", "sun", "sun" };
    json holders = json::array();
    for (int i = 0; i < 6; ++i)
        holders.push_back(obj(std::to_string(i + 1), true, json::array({ control(names[i], cls + ".CheckMatch") })));
    return holders;
}

json pair_scene()
{
    json objects = common_objects();
    json screens = json::array(), list = json::array();
    for (int k = 0; k < 4; ++k) {
        screens.push_back(obj("T" + std::to_string(k), k == 0, tiles("jogo6")));
        list.push_back("Screens/T" + std::to_string(k));
    }
    objects.push_back(obj("Screens", false, screens));
    objects.push_back(obj("Frase"));
    objects.push_back(label("Countdown", ""));
    json fields = common_fields();
    fields["grp_telas"] = "Screens";
    fields["telas"] = list;
    fields["frase"] = "Frase";
    fields["countdownText"] = "Countdown";
    fields["invisible"] = "Invisible";
    objects.push_back(with_behaviour(obj("Game"), "jogo6", fields));
    return objects;
}

struct PairTest : GameTest {
    jogo6& g() { return game<jogo6>("jogo6"); }
    int screen = 0;
    std::string tile(int holder)
    {
        const char* names[] = { "cat", "cat", "dog", "dog", "sun", "sun" };
        return "Screens/T" + std::to_string(screen) + "/" + std::to_string(holder) + "/" + names[holder - 1];
    }
    void start_game()
    {
        open(pair_scene());
        call("jogo6", "intro");
    }
};

TEST_F(PairTest, APairGoesAMismatchComesBackAndTheThirdPairScores)
{
    start_game();
    EXPECT_TRUE(shown("Screens"));
    press(tile(1));
    EXPECT_FALSE(shown(tile(1))) << "the first tile is taken at once";
    // This is a dog against the held cat. The mismatch must also let go of the held tile, or the
    // next two presses would not count as a new pair.
    press(tile(3));
    EXPECT_TRUE(logged("Botões diferentes"));
    EXPECT_TRUE(shown(tile(1))) << "a mismatch brings the first tile back";
    EXPECT_TRUE(shown(tile(3)));
    EXPECT_EQ(g().points, 0);
    EXPECT_EQ(g().score, 0) << "a mismatch costs nothing";
    EXPECT_EQ(engine->selected(), nullptr);
    press(tile(1));
    press(tile(2));
    EXPECT_FALSE(shown(tile(1)));
    EXPECT_FALSE(shown(tile(2)));
    EXPECT_EQ(g().points, 1);
    EXPECT_TRUE(logged("Pontos = 1"));
    EXPECT_FALSE(g().lastSelectedObject) << "the next press starts a new pair";
    press(tile(3));
    press(tile(4));
    // Two pairs and some more time are not enough for Next, which waits for the third pair or the
    // time-out.
    run(2);
    EXPECT_FALSE(shown("Next"));
    press(tile(5));
    press(tile(6));
    EXPECT_EQ(g().points, 3);
    EXPECT_TRUE(logged("pontos = 3 - jogo paralizado"));
    EXPECT_EQ(g().score, 10);
    EXPECT_TRUE(shown("Next"));
    EXPECT_TRUE(shown("Invisible"));
    EXPECT_EQ(plays("Acerto"), 1);
    int left = g().timeLeft;
    run(3);
    EXPECT_EQ(g().timeLeft, left) << "the third pair stops the countdown";
    EXPECT_TRUE(shown("Screens/T0")) << "the screen waits for next";
    call("jogo6", "changeTela");
    EXPECT_TRUE(shown("Screens/T1"));
    EXPECT_EQ(g().points, 0);
    frame();
    EXPECT_EQ(text("Countdown"), " 30");
}

TEST_F(PairTest, ATimeOutShowsNextAndALaterThirdPairStillScores)
{
    start_game();
    press(tile(1));
    press(tile(2));
    // 30.05 rounds to 301 frames, or 30.1 seconds, just past the end of the 30 second countdown.
    run(30.05);
    EXPECT_EQ(g().timeLeft, 0);
    EXPECT_TRUE(shown("Next"));
    EXPECT_EQ(g().score, 0);
    run(2);
    EXPECT_EQ(text("Countdown"), " 0");
    // The pair found before the time-out still counts, so two more make three.
    press(tile(3));
    press(tile(4));
    press(tile(5));
    press(tile(6));
    EXPECT_EQ(g().score, 10);
    // Once the screen is solved, a mismatch (tiles the scene shows again) does not score it again.
    at(tile(1)).set_shown(true);
    at(tile(3)).set_shown(true);
    press(tile(1));
    // points still reads 3 after this mismatch, so a game that scored on that value alone would
    // reach 20.
    press(tile(3));
    EXPECT_EQ(g().points, 3);
    EXPECT_EQ(g().score, 10);
}

TEST_F(PairTest, NextOnTheFourthScreenEndsTheGameAndRecordsUnderF)
{
    start_game();
    run(4);
    // No pair is solved and the time has not run out, yet changeTela moves on: three calls lead
    // from T0 to T3.
    for (int k = 0; k < 3; ++k)
        call("jogo6", "changeTela");
    EXPECT_TRUE(shown("Screens/T3"));
    call("jogo6", "changeTela");
    EXPECT_FALSE(shown("Screens/T3"));
    EXPECT_FALSE(shown("Frase"));
    EXPECT_EQ(plays("Fim"), 1);
    // 540 is half of the 1080 screen width that open_scene uses by default.
    EXPECT_EQ(at("Placar").position().x, 540);
    EXPECT_EQ(model().games_feitas, 1);
    EXPECT_EQ(model().games_pontosF, 0);
    call("jogo6", "changeTela");
    EXPECT_EQ(plays("Fim"), 1) << "no screen is shown: nothing ends again";
}

TEST_F(PairTest, TheStandAloneMatcherFindsPairsWithoutEnd)
{
    // The matcher gets no fields and none of the common objects, so it has to work without a
    // countdown, a score label or a Next object.
    json objects = json::array({ obj("Board", true, tiles("teste")) });
    objects.push_back(with_behaviour(obj("Matcher"), "teste", json::object()));
    open(objects);
    auto& t = game<teste>("teste");
    for (int i = 1; i <= 6; ++i)
        press("Board/" + std::to_string(i) + "/" + (i <= 2 ? "cat" : i <= 4 ? "dog" : "sun"));
    // Three is the count at which jogo6 logs that the game has stopped; here it is just a running
    // total.
    EXPECT_EQ(t.points, 3);
    EXPECT_FALSE(logged("pontos = 3 - jogo paralizado"));
}

} // namespace
