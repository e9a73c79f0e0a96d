/*
 * Plays the step-through game and the drag boards by calling their operations, pressing their
 * buttons and dropping their pictures, then checks what is shown, which sounds played and what the
 * model recorded. step_scene() builds the five-step game, and board_scene() adds a five-screen
 * board on top of it, because some boards pass their last screen on to that game. The board tests
 * run over the rows of DragBoard::rows(), so the scene, the marks and the drop targets come from
 * the same table as the behaviour under test. Each test opens its scene before it calls anything.
 */
#include "game_fixture.h"

#include "games/drag_boards.h"
#include "games/step_through.h"

using namespace tavrosk;
using namespace tavrosk::test;

namespace {

// Builds five steps S0 to S4 below "Steps", with a right and a wrong button on each, and the
// answers A0 to A4 at the root. Steps and answers are matched by their position in the two lists,
// so both lists are filled in the same loop.
json step_scene()
{
    json objects = common_objects();
    json steps = json::array(), list = json::array(), answers = json::array();
    for (int k = 0; k < 5; ++k) {
        // Only S0 has its own flag on. Its parent "Steps" starts hidden, so nothing of it is seen
        // until intro shows the parent.
        steps.push_back(obj("S" + std::to_string(k), k == 0,
            json::array({ control("Right", "jogo7.certo"), control("Wrong", "jogo7.errado") })));
        // Fields name objects by full path: a step is "Steps/S0", while an answer at the root is
        // just "A0".
        list.push_back("Steps/S" + std::to_string(k));
        objects.push_back(obj("A" + std::to_string(k), false));
        answers.push_back("A" + std::to_string(k));
    }
    objects.push_back(obj("Steps", false, steps));
    objects.push_back(obj("Bg"));
    objects.push_back(obj("Invi"));
    json fields = common_fields("right");
    fields["scenes"] = list;
    fields["respostas"] = answers;
    fields["telas"] = "Steps";
    fields["bg"] = "Bg";
    fields["invi"] = "Invi";
    // The behaviour sits on its own object "Game", which the boards also name in their jg7 field.
    objects.push_back(with_behaviour(obj("Game"), "jogo7", fields));
    return objects;
}

struct StepTest : GameTest {
    jogo7& g() { return game<jogo7>("jogo7"); }
};

TEST_F(StepTest, WrongAnswersLeaveTheStepOpenUntilTheRightOne)
{
    open(step_scene());
    call("jogo7", "intro");
    EXPECT_TRUE(shown("Steps"));
    EXPECT_TRUE(shown("Placar"));
    // A wrong press is not final: the same button can be pressed again, and each press costs
    // points and plays the error sound.
    press("Steps/S0/Wrong");
    press("Steps/S0/Wrong");
    EXPECT_FALSE(shown("Next"));
    EXPECT_EQ(plays("Erro"), 2);
    press("Steps/S0/Right");
    // The two wrong presses take 20 points and the right one gives 10, which leaves -10.
    EXPECT_EQ(g().score, -10);
    EXPECT_EQ(text("Points"), "-10");
    EXPECT_TRUE(shown("Next"));
    EXPECT_TRUE(shown("A0"));
    EXPECT_EQ(plays("Acerto"), 1) << "the right sound is the field right";
    // Moving on hides the cover and the next button again, so the following step starts like the
    // first one did.
    call("jogo7", "changeTela");
    EXPECT_FALSE(shown("Invi"));
    EXPECT_FALSE(shown("Next"));
    EXPECT_TRUE(shown("Steps/S1"));
    EXPECT_FALSE(shown("Steps/S0"));
}

TEST_F(StepTest, NextShowOutlivesNextHide)
{
    open(step_scene());
    // The show is delayed: it is still waiting after 0.5 s and has happened by 1.1 s. The hide
    // falls in between, so the button seen at the end can only come from the show asked for first.
    call("jogo7", "next_show");
    run(0.5);
    call("jogo7", "next_hide");
    EXPECT_FALSE(shown("Next"));
    run(0.6);
    EXPECT_TRUE(shown("Next")) << "the hide does not cancel the waiting show";
    call("jogo7", "next_show");
    // changeTela hides the next button at once but leaves the new show waiting, so the button
    // comes back on the step after.
    call("jogo7", "changeTela");
    run(1.1);
    EXPECT_TRUE(shown("Next")) << "a show still waiting lands on the following step";
}

TEST_F(StepTest, TheFifthStepEndsTheGameOnceAndRecordsUnderA)
{
    open(step_scene());
    call("jogo7", "intro");
    // Four moves lead from S0 to S4, the fifth and last step.
    for (int k = 0; k < 4; ++k)
        call("jogo7", "changeTela"); // changeTela moves on whether next is shown or not
    EXPECT_TRUE(shown("Steps/S4"));
    press("Steps/S4/Right");
    // With the last step shown, changeTela ends the game instead of moving on: it hides the step
    // and the background, moves the scoreboard and records the result.
    call("jogo7", "changeTela");
    EXPECT_FALSE(shown("Steps/S4"));
    EXPECT_FALSE(shown("Bg"));
    EXPECT_EQ(at("Placar").position().y, 960);
    // One right press and no wrong one: 10 points.
    EXPECT_EQ(model().games_pontosA, 10);
    EXPECT_EQ(model().games_feitas, 1);
    EXPECT_EQ(plays("Fim"), 1);
    // A second call finds no step shown, so neither the sound nor the count of finished games may
    // go up again.
    call("jogo7", "changeTela");
    EXPECT_EQ(plays("Fim"), 1) << "no step is shown: nothing happens";
}

// A board over five screens, each with the pictures at their homes; the board sits on the
// screens' parent, so it takes the drags of the pictures below it. Place k is at (100k, 1000),
// home k at (100k, 200).
json board_scene(const BoardRow& row)
{
    // The step-through game is part of the scene, because boards with a screen change point to its
    // "Next" and "Game" objects.
    json objects = step_scene();
    json screens = json::array(), list = json::array(), buttons = json::array(), frases = json::array();
    for (int s = 0; s < 5; ++s) {
        json children = json::array();
        // Four places and four homes are made on each screen, whatever number of pictures the row
        // has.
        for (int i = 1; i <= 4; ++i) {
            std::string n = std::to_string(i);
            json place = obj("placeHolder" + n), home = obj("drop" + n);
            place["position"] = { 100 * i, 1000 };
            home["position"] = { 100 * i, 200 };
            children.push_back(place);
            children.push_back(home);
        }
        for (int i = 1; i <= row.pictures; ++i) {
            // The first picture has no number: the names run "Image", "Image2", "Image3" and so
            // on, as the placements name them.
            json picture = obj(i == 1 ? "Image" : "Image" + std::to_string(i));
            picture["position"] = { 100 * i, 200 };
            picture["picture"] = json::object();
            children.push_back(picture);
        }
        std::string name = "B" + std::to_string(s);
        children.push_back(obj("Continue", false));
        children.push_back(obj("Sentence"));
        // Only the first screen starts shown. Object names repeat from screen to screen, so a
        // lookup by name relies on one screen being shown at a time.
        screens.push_back(obj(name, s == 0, children));
        list.push_back("Board/" + name);
        buttons.push_back("Board/" + name + "/Continue");
        frases.push_back("Board/" + name + "/Sentence");
    }
    // The marks stand at the root and are shared by the five screens, so the board has to hide
    // them when it changes screen.
    for (int m = 1; m <= 4; ++m)
        objects.push_back(obj("Mark" + std::to_string(m), false));
    json fields { { "scenes", list }, { "buttons", buttons }, { "dragged1", "Mark1" }, { "dragged2", "Mark2" },
        { "dragged3", "Mark3" }, { "dragged4", "Mark4" } };
    // The two kinds of board take different fields: one gets the next button and the step-through
    // game, the other gets the sentences of its screens.
    if (row.screen_change) {
        fields["next"] = "Next";
        fields["jg7"] = "Game";
    } else {
        fields["frases"] = frases;
    }
    objects.push_back(with_behaviour(obj("Board", true, screens), row.name, fields));
    return objects;
}

// Opens a scene for one row of the board table and drops pictures by their placement index.
// open_board() must run before the other helpers, since they read the row it stores.
struct BoardTest : GameTest {
    // Not owned: it points at the row handed to open_board(), which has to live as long as the
    // test uses it.
    const BoardRow* row = nullptr;
    void open_board(const BoardRow& r)
    {
        row = &r;
        open(board_scene(r));
    }
    DragBoard& board() { return game<DragBoard>(row->name); }
    Object& picture(const char* name) { return *engine->scene()->find(name); }
    // Drags the picture of placement p to the given offset from its right place, as the pointer
    // does (the board is the pictures' pointer handler), and lets go.
    void drop_near(std::size_t p, float dx)
    {
        const Placement& placement = row->placements[p];
        // find() sees only objects shown in the hierarchy, so a name that exists on five screens
        // resolves to the open one. The same holds for the picture, which therefore cannot be
        // found this way once it is placed and hidden.
        Vec3 place = engine->scene()->find(placement.place)->position();
        engine->events().drag(*engine, picture(placement.picture), { place.x + dx, place.y }, nullptr);
    }
};

TEST_F(BoardTest, APictureIsPlacedWithinFiftyUnitsOfItsPlaceOnly)
{
    for (const BoardRow& r : DragBoard::rows()) {
        SCOPED_TRACE(r.name);
        // The limit itself is outside: 49.9 units away is placed, exactly 50 goes home.
        struct Case {
            float offset;
            bool placed;
        } cases[] = { { 49.9f, true }, { 50.0f, false }, { 0, true } };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.offset);
            // Each case gets a new scene, since a picture placed by the case before would be
            // hidden.
            open_board(r);
            const Placement& p = r.placements[0];
            Vec3 home = engine->scene()->find(p.home)->position();
            drop_near(0, c.offset);
            // Marks count from 0 in the table and from 1 in the scene, so mark 0 is "Mark1".
            std::string mark = "Mark" + std::to_string(p.mark + 1);
            EXPECT_EQ(shown(mark), c.placed);
            // A full path also reaches a hidden object, and a placed picture is hidden.
            Object& image = *engine->scene()->find_path(std::string("Board/B0/") + p.picture);
            EXPECT_EQ(image.shown(), !c.placed);
            if (!c.placed) {
                EXPECT_EQ(image.position().x, home.x) << "back home";
                EXPECT_EQ(image.position().y, home.y);
            }
        }
    }
}

TEST_F(BoardTest, APictureDroppedOnAnotherPicturesPlaceGoesHome)
{
    open_board(DragBoard::rows()[0]);
    const Placement& p = row->placements[0]; // Image3 belongs on placeHolder1
    // placeHolder3 is at x 300 and the picture's own place at x 100. The drop is exactly on a
    // place, yet 200 units from the right one.
    Vec3 other = engine->scene()->find("placeHolder3")->position();
    engine->events().drag(*engine, picture(p.picture), { other.x, other.y }, nullptr);
    EXPECT_FALSE(shown("Mark1"));
    EXPECT_EQ(picture(p.picture).position().x, engine->scene()->find(p.home)->position().x);
}

TEST_F(BoardTest, APlacedPictureCannotBeDraggedAgain)
{
    open_board(DragBoard::rows()[1]);
    drop_near(0, 0);
    // The placed picture is hidden by now, so it is looked up by path rather than by name.
    Object& image = *engine->scene()->find_path("Board/B0/Image");
    Vec3 placed = image.position();
    // The frame takes in the queued move, so the drag operations called next see the pointer at
    // its new position.
    engine->input().queue_pointer(Input::PointerPhase::Move, { 5, 5 });
    frame();
    call("drags", "dragTouch");
    EXPECT_EQ(image.position().x, placed.x) << "its gate is closed";
    call("drags", "dragTouch2");
    // Image2 started at its home, y 200. A changed y shows that it followed the pointer while the
    // placed picture stayed.
    EXPECT_NE(picture("Image2").position().y, 200.0f) << "the other pictures still follow the pointer";
}

TEST_F(BoardTest, FourMarksShowTheScreensContinueButton)
{
    for (const BoardRow& r : DragBoard::rows()) {
        SCOPED_TRACE(r.name);
        open_board(r);
        // Next is shown by hand, so finding it hidden below proves that the board hid it.
        if (r.screen_change)
            at("Next").set_shown(true);
        // Three of four pictures, each 10 units off and so inside the limit, leave one mark
        // missing.
        for (std::size_t p = 0; p < 3; ++p)
            drop_near(p, 10);
        frame();
        EXPECT_FALSE(shown("Board/B0/Continue"));
        if (r.screen_change) {
            EXPECT_FALSE(shown("Next")) << "touch keeps next hidden while a mark is missing";
        }
        // The last one lies 10 units to the other side: the distance counts in both directions.
        drop_near(3, -10);
        frame();
        EXPECT_TRUE(shown("Board/B0/Continue"));
        EXPECT_EQ(shown("Board/B0/Sentence"), r.screen_change) << "drags hides the sentence";
    }
}

TEST_F(BoardTest, TouchHandsTheFifthScreenToTheStepThroughGamesEndStep)
{
    open_board(DragBoard::rows()[0]);
    for (int s = 0; s < 4; ++s) {
        // All four pictures are placed on each of the first four screens, so the marks are on
        // before changeTela has to hide them.
        for (std::size_t p = 0; p < 4; ++p)
            drop_near(p, 0);
        call("touch", "changeTela");
        EXPECT_FALSE(shown("Mark1")) << "the marks are hidden for the next screen";
        EXPECT_TRUE(shown("Board/B" + std::to_string(s + 1)));
    }
    // Nothing was dropped on the fifth screen: leaving it ends the game all the same, through the
    // step-through game named in jg7.
    call("touch", "changeTela");
    EXPECT_FALSE(shown("Board/B4"));
    EXPECT_EQ(plays("Fim"), 1);
    EXPECT_EQ(model().games_feitas, 1);
    call("touch", "changeTela");
    EXPECT_EQ(plays("Fim"), 1) << "once per press of the fifth screen";
}

} // namespace
