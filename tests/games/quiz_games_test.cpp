/*
 * Puts the quiz games listed in QuizGame::rows() through shared checks. A QuizRow says how one
 * game differs from the others, and quiz_scene builds from it a scene with the fields that game
 * expects. A test opens the game, answers through controls bound to certo and errado, and calls
 * changeTela once Next is shown, until the fifth screen ends the game and its points, time and
 * count go into the model. The model outlives each scene, so a test that opens several games
 * either resets it or checks how the results add up.
 */
#include "game_fixture.h"

#include "games/quiz_games.h"

using namespace tavrosk;
using namespace tavrosk::test;

namespace {

// A quiz scene for the row: five screens, each with its answer controls under "Buttons" (a right
// one and a wrong one) and its answer object(s), hidden; a "text" object for the end step.
json quiz_scene(const QuizRow& row)
{
    std::string cls = row.name;
    json objects = common_objects();
    json screens = json::array();
    json answers = json::array();
    json fields = common_fields();
    for (int k = 0; k < 5; ++k) {
        std::string s = "S" + std::to_string(k);
        json buttons = json::array({ control("Right", cls + ".certo"), control("Wrong", cls + ".errado") });
        if (row.numbered_screens) {
            // The scene's own controls show the answer objects of jogo2's screens.
            const AnswerGroup& g = QuizGame::answer_groups[static_cast<std::size_t>(k)];
            for (int i = g.first; i < g.first + g.count; ++i) {
                std::string a = "A" + std::to_string(i);
                objects.push_back(obj(a, false));
                answers.push_back(a);
                // These controls show an object directly and call nothing on the quiz, so the game
                // has to notice the change by itself in a later frame.
                buttons.push_back(
                    { { "name", "Show" + a }, { "button", { { "on_click", json::array({ { { "show", a } } }) } } } });
            }
            // The field numbers start at 1 and the object names at 0: tela1 is "Game/S0".
            fields["tela" + std::to_string(k + 1)] = "Game/" + s;
        } else {
            std::string a = "A" + std::to_string(k);
            objects.push_back(obj(a, false));
            answers.push_back(a);
        }
        screens.push_back(obj(s, k == 0, json::array({ obj("Buttons", true, buttons) })));
    }
    objects.push_back(obj("Game", false, screens));
    json text = obj("Sentence");
    text["tag"] = "text";
    objects.push_back(text);
    // The key "telas" has two meanings. With numbered screens it names the parent object, and the
    // screens come in as tela1 to tela5; otherwise "game" names the parent and "telas" is the list
    // of screen paths.
    fields[row.numbered_screens ? "telas" : "game"] = "Game";
    if (!row.numbered_screens) {
        json list = json::array();
        for (int k = 0; k < 5; ++k)
            list.push_back("Game/S" + std::to_string(k));
        fields["telas"] = list;
    }
    fields["respostas"] = answers;
    if (row.hides_buttons) {
        json list = json::array();
        for (int k = 0; k < 5; ++k)
            list.push_back("Game/S" + std::to_string(k) + "/Buttons");
        fields["button"] = list;
    }
    fields["invisible"] = "Invisible";
    objects.push_back(with_behaviour(obj("Quiz"), cls, fields));
    return objects;
}

struct QuizTest : GameTest {
    const QuizRow* row = nullptr;
    void open_game(const QuizRow& r)
    {
        // quiz() and answer_right() read this pointer, so open_game has to come first and the row
        // must outlive their use.
        row = &r;
        open(quiz_scene(r));
        call(r.name, "intro");
    }
    QuizGame& quiz() { return game<QuizGame>(row->name); }
    std::string screen(int k) { return "Game/S" + std::to_string(k); }
    // Answers screen k the way that opens it for this game: the right control, or in jogo2 the
    // controls that show every answer object of the screen.
    void answer_right(int k)
    {
        if (!row->numbered_screens) {
            press(screen(k) + "/Buttons/Right");
            return;
        }
        // Showing the answer objects is enough to open Next but brings no points. Right is pressed
        // as well so that each screen adds its 10.
        press(screen(k) + "/Buttons/Right");
        const AnswerGroup& g = QuizGame::answer_groups[static_cast<std::size_t>(k)];
        for (int i = g.first; i < g.first + g.count; ++i)
            press(screen(k) + "/Buttons/ShowA" + std::to_string(i));
        // The check for shown answers runs once a frame, so Next appears only after this.
        frame();
    }
};

TEST_F(QuizTest, EveryGameOpensOnItsFirstScreenAndCountsRightAndWrongAnswers)
{
    for (const QuizRow& r : QuizGame::rows()) {
        SCOPED_TRACE(r.name);
        // SetUp runs once per test and not once per row, so the model is cleared here.
        model() = DataModel {};
        open_game(r);
        EXPECT_FALSE(shown("Intro"));
        EXPECT_TRUE(shown("Game"));
        EXPECT_EQ(quiz().score, 0);
        press(screen(0) + "/Buttons/Wrong");
        EXPECT_EQ(quiz().score, -10);
        EXPECT_EQ(text("Points"), "-10");
        EXPECT_TRUE(logged("errado"));
        EXPECT_TRUE(shown("Menos10"));
        EXPECT_EQ(anima("Menos10"), 1);
        EXPECT_EQ(plays("Erro"), 1);
        bool any_answer_opens = r.answered == QuizRow::Answered::AnyAnswer;
        EXPECT_EQ(shown("Next"), any_answer_opens) << "a wrong answer opens the way on only where any answer does";
        EXPECT_EQ(shown("A0"), any_answer_opens);
        if (any_answer_opens) {
            EXPECT_EQ(shown(screen(0) + "/Buttons"), !r.hides_buttons) << "jogo8 keeps the controls shown";
        }
        // Eleven frames of a tenth take the clock just past the second after which the badge is
        // hidden.
        run(1.1);
        EXPECT_FALSE(shown("Menos10")) << "the badge routine hides the badge a second later";
        EXPECT_EQ(anima("Menos10"), 0);
        if (r.hides_buttons)
            call(r.name, "certo"); // the answered screen's controls are gone
        else
            press(screen(0) + "/Buttons/Right");
        EXPECT_EQ(quiz().score, 0);
        EXPECT_TRUE(logged("acertou"));
        EXPECT_EQ(plays("Acerto"), 1);
        if (r.answered == QuizRow::Answered::AllAnswersShown)
            EXPECT_FALSE(shown("Next")) << "jogo2 waits for the screen's answer objects";
        else
            EXPECT_TRUE(shown("Next") && shown("Invisible") && shown("A0"));
    }
}

TEST_F(QuizTest, Jogo3TwoWrongAnswersThenARightOne)
{
    // The row is picked by position, so the name check below stops the test if the table is ever
    // reordered.
    open_game(QuizGame::rows()[1]);
    ASSERT_STREQ(row->name, "Jogo3");
    press(screen(0) + "/Buttons/Wrong");
    press(screen(0) + "/Buttons/Wrong");
    EXPECT_EQ(quiz().score, -20);
    EXPECT_EQ(text("Points"), "-20");
    EXPECT_FALSE(shown("Next"));
    call("Jogo3", "changeTela");
    EXPECT_TRUE(shown(screen(0))) << "changeTela with next hidden does not move on";
    press(screen(0) + "/Buttons/Right");
    EXPECT_EQ(quiz().score, -10);
    EXPECT_TRUE(shown("Next"));
    EXPECT_TRUE(shown("A0"));
    press(screen(0) + "/Buttons/Right");
    EXPECT_EQ(quiz().score, 0) << "nothing in the game stops a second answer";
}

TEST_F(QuizTest, Jogo2KeepsNextShownWhileTheScreensAnswersAreShown)
{
    open_game(QuizGame::rows()[0]);
    ASSERT_STREQ(row->name, "jogo2");
    // Right is never pressed in this test: the shown answer objects alone open the way.
    press(screen(0) + "/Buttons/ShowA0");
    press(screen(0) + "/Buttons/ShowA1");
    frame();
    EXPECT_FALSE(shown("Next")) << "two of three answer objects";
    press(screen(0) + "/Buttons/ShowA2");
    frame();
    EXPECT_TRUE(shown("Next"));
    at("Next").set_shown(false);
    frame();
    EXPECT_TRUE(shown("Next")) << "the check repeats every frame";
    call("jogo2", "changeTela");
    EXPECT_TRUE(shown(screen(1)));
    EXPECT_FALSE(shown(screen(0)));
    EXPECT_FALSE(shown("Next"));
    frame();
    EXPECT_FALSE(shown("Next")) << "screen 2 has answers of its own";
}

TEST_F(QuizTest, EveryGameEndsOnItsScoreboardAndRecordsUnderItsLetter)
{
    for (const QuizRow& r : QuizGame::rows()) {
        SCOPED_TRACE(r.name);
        model() = DataModel {};
        // The reset above also clears matricula, which is part of the name of the data file
        // checked below.
        model().matricula = "20231001";
        open_game(r);
        run(3);
        for (int k = 0; k < 5; ++k) {
            answer_right(k);
            ASSERT_TRUE(shown("Next")) << k;
            call(r.name, "changeTela");
            EXPECT_FALSE(shown(screen(k)));
            EXPECT_FALSE(shown("Invisible"));
            if (k < 4) {
                EXPECT_TRUE(shown(screen(k + 1)));
            }
        }
        EXPECT_EQ(plays("Fim"), 1);
        EXPECT_FALSE(shown("Next"));
        Vec3 p = at("Placar").position();
        EXPECT_EQ(p.x, 540);
        EXPECT_EQ(p.y, 960);
        EXPECT_EQ(shown("Sentence"), !r.hides_text);
        const GameLetter& letter = game_letter(r.letter);
        // Five right answers at 10 points each; the row's letter picks the model field they are
        // stored in.
        EXPECT_EQ(model().*letter.points, 50);
        EXPECT_EQ(model().games_feitas, 1);
        // Only Jogo3 starts the clock; the others find it stopped, so the toggle starts it and
        // no seconds count.
        EXPECT_EQ(model().*letter.time, r.starts_clock ? 3 : 0);
        // The report has to finish before the next round replaces the engine, or posts could fall
        // short.
        settle();
        EXPECT_TRUE(std::filesystem::exists(dir.file("data/userZB04_20231001.dat")));
        call(r.name, "changeTela");
        EXPECT_EQ(model().games_feitas, 1) << "a finished game does not end again";
    }
    // The server and its counter belong to the fixture and not to the engine, so posts runs on
    // across the rows.
    EXPECT_EQ(posts, 5);
}

TEST_F(QuizTest, TwoPlaysCountOnceAddTheTimeAndOverwriteThePoints)
{
    const QuizRow& jogo3 = QuizGame::rows()[1];
    // The model is not reset between plays, which is what lets the second result meet the first.
    // The seconds pass before any answer is given, and Jogo3 needs no frames between answers, so
    // the recorded time is exactly the one passed in.
    auto play = [&](double seconds, bool first_wrong) {
        open_game(jogo3);
        run(seconds);
        if (first_wrong)
            press(screen(0) + "/Buttons/Wrong");
        for (int k = 0; k < 5; ++k) {
            answer_right(k);
            call("Jogo3", "changeTela");
        }
        settle();
    };
    play(12, false);
    EXPECT_EQ(model().games_feitas, 1);
    EXPECT_EQ(model().games_tempoC, 12);
    EXPECT_EQ(model().games_pontosC, 50);
    // The time adds up to 12 + 8 = 20, while the points become -10 + 50 = 40 in place of the
    // earlier 50.
    play(8, true);
    EXPECT_EQ(model().games_feitas, 1);
    EXPECT_EQ(model().games_tempoC, 20);
    EXPECT_EQ(model().games_pontosC, 40);
}

TEST_F(QuizTest, AQuickSecondAnswerHasItsBadgeCutShort)
{
    open_game(QuizGame::rows()[3]);
    press(screen(0) + "/Buttons/Right");
    run(0.5);
    press(screen(0) + "/Buttons/Wrong");
    // This is 1.1 seconds after the right answer but 0.6 after the wrong one, whose own second
    // would last until 1.5.
    run(0.6);
    EXPECT_FALSE(shown("Mais10"));
    EXPECT_FALSE(shown("Menos10")) << "the first routine hides both badges";
    EXPECT_EQ(anima("Menos10"), 0) << "and resets the badge shown last";
}

TEST_F(QuizTest, TheBackControlLeavesForTheGamesMenuWithoutRecording)
{
    open_game(QuizGame::rows()[2]);
    press(screen(0) + "/Buttons/Right");
    call("jogo5", "back_menu");
    // Loading is checked before the frame, because the frame swaps the scene for menu_jogos, the
    // empty one that open() writes beside the game.
    EXPECT_TRUE(shown("Loading"));
    frame();
    EXPECT_EQ(engine->scene()->name(), "menu_jogos");
    // The right answer above leaves no trace in the count, since a result is recorded when the
    // last screen is passed.
    EXPECT_EQ(model().games_feitas, 0);
}

} // namespace
