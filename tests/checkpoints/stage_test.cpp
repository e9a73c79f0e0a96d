/*
 * Plays the checkpoint stages from their table of rows. stage_scene() turns a row into a
 * five-screen scene that binds the fields its mechanism needs, open_stage() writes and opens it,
 * and answer() gets past one screen in the way that mechanism asks for. The tests then read score,
 * marks, badges, sounds and the model fields which the row points to. Time moves only with the
 * frames a test runs, so the order of presses, waits and calls to changeTela decides the outcome.
 * The last test leaves fields out of a scene and reads the content check's report.
 */
#include "games/game_fixture.h"

#include "app/content_check.h"
#include "checkpoints/stage.h"

#include <sstream>

using namespace tavrosk;
using namespace tavrosk::test;
using Mechanism = StageRow::Mechanism;
using Right = StageRow::Right;

namespace {

// Finds a stage by comparing the text of its name. An unknown name throws, so that a misspelt
// stage fails its test with a message.
const StageRow& row_of(const std::string& name)
{
    for (const StageRow& r : CheckpointStage::rows())
        if (r.name == name)
            return r;
    throw std::runtime_error("no stage " + name);
}

// A stage scene for the row: five screens under "Telas", each with a right and a wrong control
// (the matching board: two pairs "hello" and "bye"), the marks M0.. hidden, one sound a screen.
json stage_scene(const StageRow& row)
{
    std::string cls = row.name;
    json objects = common_objects();
    for (const char* b : { "Mais20", "Mais30" })
        objects.push_back(badge(b));
    objects.push_back(label("Points2"));
    objects.push_back(label("Tempo", ""));
    objects.push_back(obj("Placar2", false));
    objects.back()["position"] = { 10, 400 };
    // The index relies on the order of common_objects(). The objects added above go to the end and
    // do not shift it, but a new entry placed before Placar in that list would.
    objects[10]["position"] = { 100, 300 }; // Placar
    // A stage without sound still gets the object, with no operation on it, so that the tests can
    // ask of any row whether the button is shown.
    objects.push_back(
        row.sound == StageRow::Sound::None ? obj("SoundButton") : control("SoundButton", cls + ".playAudio"));
    json screens = json::array(), telas = json::array(), marks = json::array(), audios = json::array();
    for (int k = 0; k < 5; ++k) {
        std::string s = "S" + std::to_string(k);
        json kids = json::array();
        if (row.mechanism == Mechanism::MatchingBoard) {
            // The order matters to the matching test, which picks tiles by index: 0 and 1 are one
            // pair, 2 and 3 the other.
            for (const char* n : { "hello", "hello", "bye", "bye" })
                kids.push_back(control(n, cls + ".CheckMatch"));
        } else {
            kids.push_back(control("Right", cls + ".certo"));
            kids.push_back(control("Wrong", cls + ".errado"));
        }
        // Only the first screen starts shown; the others wait for changeTela.
        screens.push_back(obj(s, k == 0, kids));
        telas.push_back("Telas/" + s);
        objects.push_back(sound("Audio" + std::to_string(k)));
        audios.push_back("Audio" + std::to_string(k));
    }
    objects.push_back(obj("Telas", true, screens));
    // Rows that show a mark for each screen need M0 to M4, so there are at least five. A row with
    // answer groups may need more, such as the ten of checkpoint2quest2.
    for (std::size_t i = 0; i < std::max<std::size_t>(CheckpointStage::marks_needed(row), 5); ++i) {
        objects.push_back(obj("M" + std::to_string(i), false));
        marks.push_back("M" + std::to_string(i));
    }
    json fields { { "grpTelas", "Telas" }, { "telas", telas }, { "next", "Next" }, { "invisible", "Invisible" },
        { "mais10", "Mais10" }, { "menos10", "Menos10" }, { "placar_pontos", "Points" }, { "placar_inteiro", "Placar" },
        { "loading", "Loading" }, { "acerto", "Acerto" }, { "erro", "Erro" }, { "vitoria", "Fim" },
        { "Functions", "Services" }, { "resposta", marks } };
    if (row.sound != StageRow::Sound::None)
        fields["audios"] = audios;
    // sound_button holds the name of the field that binds the button, and is null for a row that
    // has no such field.
    if (row.sound_button)
        fields[row.sound_button] = "SoundButton";
    // These fields are bound for a countdown row alone, though the objects they name exist in the
    // scene of every row.
    if (row.mechanism == Mechanism::Countdown) {
        fields["placar_tempo"] = "Tempo";
        fields["mais20"] = "Mais20";
        fields["mais30"] = "Mais30";
        fields["placar2"] = "Placar2";
        fields["placar_pontos2"] = "Points2";
    }
    // The stage object must be added last: the content check test finds its fields through the
    // back of the object list.
    objects.push_back(with_behaviour(obj("Stage"), cls, fields));
    // Starts the activity clock as the scene opens. ChangeTimer is a toggle, so a second call here
    // would stop it again.
    return json { { "objects", objects },
        { "on_open", json::array({ { { "call", "FunctionsClass.ChangeTimer" } } }) } };
}

struct StageTest : GameTest {
    const StageRow* row = nullptr;

    // The scene that the row goes back to is written as well, because gotoMenu loads it.
    void open_stage(const StageRow& r, int screen_width = 1080)
    {
        row = &r;
        write_content(dir, { { r.name, stage_scene(r).dump() }, { r.back, R"({"objects": []})" } });
        open_scene(dir.path(), r.name, screen_width);
    }
    CheckpointStage& stage() { return game<CheckpointStage>(row->name); }
    std::string screen(int k) { return "Telas/S" + std::to_string(k); }
    // Shows the marks of screen k's group, as the scene's answer controls do, each with its certo.
    void complete_group(int k)
    {
        // A group is a run of marks with consecutive numbers: first 3 and count 2 would mean M3
        // and M4.
        const MarkGroup& g = row->groups[static_cast<std::size_t>(k)];
        for (int i = g.first; i < g.first + g.count; ++i) {
            // The mark is shown before the press, so that the stage finds the group complete at
            // the last answer.
            at("M" + std::to_string(i)).set_shown(true);
            press(screen(k) + "/Right");
        }
    }
    // Answers screen k right and moves on, however the stage's row opens the way on.
    void answer(int k)
    {
        if (row->mechanism == Mechanism::MatchingBoard) {
            press(screen(k) + "/hello");
            // Both tiles are named hello, so a path cannot pick out the second one. It is selected
            // by its index, and CheckMatch then works on the engine's selection.
            engine->select(&at(screen(k)).children()[1].operator*());
            call(row->name, "CheckMatch");
        } else if (row->mechanism == Mechanism::AnswerGroups) {
            complete_group(k);
            // Some rows test the group only when the badge's second is over. Waiting 1.1 seconds
            // lets those rows open the way on too.
            run(1.1);
        } else {
            press(screen(k) + "/Right");
        }
        if (!shown("Next")) // cover-only and plain stages: the scene's own control shows next
            at("Next").set_shown(true);
        // Needs the current screen to be k; after the fifth screen this call is the end step that
        // records the result.
        call(row->name, "changeTela");
    }
    // Seconds of the activity clock so far.
    int seconds() { return game<FunctionsClass>("FunctionsClass").MeuTimer; }
};

TEST_F(StageTest, ThreeWrongAnswersThenTheRightOneOnEveryScreenRecordMinusHundredInTheStagesOwnFields)
{
    for (const StageRow& r : CheckpointStage::rows()) {
        if (r.mechanism != Mechanism::None)
            continue;
        SCOPED_TRACE(r.name);
        // The model outlives each opened scene, so it is reset for every row; otherwise the times,
        // points and count of the stage before would add to this one. The matricula has to be set
        // again after that.
        model() = DataModel {};
        model().matricula = "20231001";
        open_stage(r);
        EXPECT_TRUE(shown(screen(0)));
        for (int k = 0; k < 5; ++k) {
            // Three wrong answers at -10 and a right one at +10 make -20 a screen, and five
            // screens make -100.
            for (int w = 0; w < 3; ++w)
                press(screen(k) + "/Wrong");
            EXPECT_FALSE(shown("Next")) << "a wrong answer never opens the way on";
            EXPECT_FALSE(shown("Invisible"));
            // Gives the activity clock something to record. Five waits of half a second keep the
            // time from rounding to 0.
            run(0.5);
            answer(k);
        }
        EXPECT_EQ(stage().score, -100);
        EXPECT_EQ(text("Points"), "-100");
        // The row holds pointers to members of the model, so the same check reads a different pair
        // of fields for each stage.
        EXPECT_EQ(model().*r.points, -100);
        EXPECT_GT(model().*r.time, 0);
        EXPECT_EQ(model().cp_feitas, 1);
        EXPECT_FALSE(shown("Telas"));
        EXPECT_EQ(plays("Fim"), 1);
        if (std::string(r.name) == "checkpoint5quest4") {
            EXPECT_EQ(model().cp_pontosU, -100) << "world 4's fifth stage writes U";
        }
        // T and B belong to none of the stages played here, so a value in them would mean that a
        // row points to the wrong field.
        EXPECT_EQ(model().cp_tempoT, 0);
        EXPECT_EQ(model().cp_pontosT, 0);
        EXPECT_EQ(model().cp_tempoB, 0);
        EXPECT_TRUE(logged("errou"));
        EXPECT_TRUE(logged("acertou 10"));
    }
}

TEST_F(StageTest, RightAnswerKindsOpenWhatTheirRowSays)
{
    const struct {
        const char* stage;
        bool cover, next, mark;
    } cases[] = {
        { "checkpoint3", true, false, false },
        { "checkpoint4", false, false, false },
        { "checkpoint4quest4", true, true, false },
        { "checkpoint2quest3", true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        open_stage(row_of(c.stage));
        // Gets to screen 3 first, so that the mark expected below is M3. A stage that marked by
        // number of presses or used the first mark would differ on another screen.
        for (int k = 0; k < 3; ++k)
            answer(k);
        press(screen(3) + "/Right");
        EXPECT_EQ(shown("Invisible"), c.cover);
        EXPECT_EQ(shown("Next"), c.next);
        EXPECT_EQ(shown("M3"), c.mark) << "the mark of screen 3";
        EXPECT_FALSE(shown("M4"));
        EXPECT_TRUE(shown("Mais10"));
        EXPECT_EQ(anima("Mais10"), 1);
        // The badge is up for one second; the extra tenth takes the run past its end.
        run(1.1);
        EXPECT_FALSE(shown("Mais10"));
        EXPECT_EQ(anima("Mais10"), 0);
        EXPECT_TRUE(logged("VOLTA..."));
        call(c.stage, "changeTela");
        EXPECT_FALSE(shown("Invisible"));
        EXPECT_FALSE(shown("Next"));
        EXPECT_TRUE(shown(screen(4)));
    }
}

TEST_F(StageTest, TheFinalBoardGoesToTheMiddleAndTheEndHidesTheSoundButtonWhereTheRowSays)
{
    // The middle is found by whole-number halving: 1080 and 1081 both give 540. The height stays
    // at the 300 which the scene gave the board.
    for (int width : { 1080, 1081 }) {
        for (const char* name : { "checkpoint3quest2", "checkpoint2quest3" }) {
            SCOPED_TRACE(name);
            open_stage(row_of(name), width);
            for (int k = 0; k < 5; ++k)
                answer(k);
            Vec3 p = at("Placar").position();
            EXPECT_EQ(p.x, 540);
            EXPECT_EQ(p.y, 300);
            EXPECT_EQ(shown("SoundButton"), !row_of(name).end_hides_sound_button);
        }
    }
}

TEST_F(StageTest, PlayedTwiceTheTimeAddsUpThePointsAreReplacedAndTheStageCountsOnce)
{
    const StageRow& r = row_of("checkpoint3");
    open_stage(r);
    // Right and wrong answers on this stage run no clock time of their own, so the recorded time
    // is exactly these 40 seconds.
    run(40);
    for (int k = 0; k < 5; ++k) {
        if (k < 2)
            press(screen(k) + "/Wrong");
        answer(k);
    }
    // Five right and two wrong answers give 50 - 20 = 30. The second round adds its 25 seconds for
    // 65 but replaces the points with 50, and the count stays at 1 because the stage already has a
    // time.
    EXPECT_EQ(model().cp_tempoC, 40);
    EXPECT_EQ(model().cp_pontosC, 30);
    EXPECT_FALSE(game<FunctionsClass>("FunctionsClass").StartCount) << "the end stops the clock";
    // Lets the first save finish before the scene is opened again, so that both posts are counted
    // below.
    settle();
    open_stage(r);
    run(25);
    for (int k = 0; k < 5; ++k)
        answer(k);
    EXPECT_EQ(model().cp_tempoC, 65);
    EXPECT_EQ(model().cp_pontosC, 50);
    EXPECT_EQ(model().cp_feitas, 1);
    settle();
    EXPECT_EQ(posts, 2);

    // Leaving on screen 4 records nothing.
    open_stage(r);
    // Four answers lead to the last screen but not past it, and the record is made only by the
    // changeTela after the fifth.
    for (int k = 0; k < 4; ++k)
        answer(k);
    call(r.name, "gotoMenu");
    EXPECT_TRUE(shown("Loading"));
    frame();
    EXPECT_EQ(engine->scene()->name(), "checkpoint_menu1");
    EXPECT_EQ(model().cp_tempoC, 65);
    EXPECT_EQ(model().cp_pontosC, 50);
}

TEST_F(StageTest, SoundPlaysTheCurrentScreensClipAtOnceOrASecondLater)
{
    open_stage(row_of("checkpoint2quest3"));
    // Moves to screen 1, so a clip chosen by anything but the current screen would show up as a
    // play of Audio0.
    answer(0);
    press("SoundButton");
    EXPECT_EQ(plays("Audio1"), 1);
    EXPECT_EQ(plays("Audio0"), 0);
    at(screen(1)).set_shown(false);
    press("SoundButton");
    EXPECT_EQ(plays("Audio1"), 1) << "no screen shown: nothing plays";

    // Delayed: the sound of the screen current a second later, once a press.
    open_stage(row_of("checkpoint4"));
    // Both presses come while screen 0 is shown, but the clip is picked when the delay ends. By
    // then screen 1 is current, so Audio1 plays twice and Audio0 not at all.
    call("checkpoint4", "playAudio");
    call("checkpoint4", "playAudio");
    answer(0);
    EXPECT_EQ(plays("Audio0") + plays("Audio1"), 0);
    run(1.1);
    EXPECT_EQ(plays("Audio0"), 0);
    EXPECT_EQ(plays("Audio1"), 2);
}

TEST_F(StageTest, MatchingBoardScoresTheFirstPairOfTwoPressesAndMismatchesCost)
{
    open_stage(row_of("checkpoint1"));
    auto tile = [&](int i) { return &at(screen(0)).children()[static_cast<std::size_t>(i)].operator*(); };
    // CheckMatch takes no argument and reads the selected object, so the tile must be selected
    // before the call.
    auto press_tile = [&](int i) {
        engine->select(tile(i));
        call("checkpoint1", "CheckMatch");
    };
    // hello, then bye: minus ten, the first comes back, the second stays.
    press_tile(0);
    // The first tile of a try disappears as soon as it is pressed; a mismatch has to bring it
    // back.
    EXPECT_FALSE(tile(0)->shown());
    EXPECT_TRUE(logged("Botão selecionado. Selecione outro"));
    press_tile(2);
    EXPECT_EQ(stage().score, -10);
    EXPECT_TRUE(logged("Botões diferentes"));
    EXPECT_TRUE(tile(0)->shown());
    EXPECT_TRUE(tile(2)->shown());
    EXPECT_EQ(stage().points, 0);
    // Both the remembered tile and the engine's selection are cleared, so the next press starts a
    // new pair instead of being compared with the old one.
    EXPECT_FALSE(stage().lastSelectedObject);
    EXPECT_EQ(engine->selected(), nullptr);
    // The pair of hellos: both go, ten points, next.
    press_tile(0);
    press_tile(1);
    EXPECT_FALSE(tile(0)->shown());
    EXPECT_FALSE(tile(1)->shown());
    // The mismatch took ten and this pair gives ten back. The field points is a separate tally of
    // matched tiles: 2 after the first pair, 4 after the second.
    EXPECT_EQ(stage().score, 0);
    EXPECT_TRUE(shown("Next"));
    EXPECT_FALSE(shown("Invisible")) << "a plain right answer shows no cover";
    EXPECT_TRUE(logged("Pontos = 2"));
    EXPECT_TRUE(logged("pontos = 2 - jogo paralizado"));
    // The second pair goes without points.
    press_tile(2);
    press_tile(3);
    EXPECT_FALSE(tile(2)->shown());
    EXPECT_FALSE(tile(3)->shown());
    EXPECT_EQ(stage().score, 0);
    EXPECT_EQ(stage().points, 4);
    call("checkpoint1", "changeTela");
    // Without this reset the next board would start at 4, and its first pair would not bring the
    // tally to the 2 that earns points.
    EXPECT_EQ(stage().points, 0);
    EXPECT_TRUE(shown(screen(1)));
}

TEST_F(StageTest, CountdownEarnsByTheSecondsLeft)
{
    const StageRow& r = row_of("checkpoint1quest2");
    // The cases sit on both sides of the limits: 21 seconds left still earn 30 but 20 earn 20, and
    // 11 earn 20 but 10 earn 10.
    const struct {
        int left, earned;
        const char* badge;
    } cases[] = { { 30, 30, "Mais30" }, { 25, 30, "Mais30" }, { 21, 30, "Mais30" }, { 20, 20, "Mais20" },
        { 15, 20, "Mais20" }, { 11, 20, "Mais20" }, { 10, 10, "Mais10" }, { 5, 10, "Mais10" }, { 1, 10, "Mais10" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        open_stage(r);
        // The text has a space before the number, here and in the checks on the countdown below.
        EXPECT_EQ(text("Tempo"), " 30");
        run(30 - c.left);
        EXPECT_EQ(stage().timeLeft, c.left);
        press(screen(0) + "/Right");
        EXPECT_EQ(stage().score, c.earned);
        EXPECT_TRUE(shown(c.badge));
        EXPECT_EQ(anima(c.badge), 1);
        EXPECT_EQ(text("Points2"), std::to_string(c.earned));
        EXPECT_TRUE(shown("Next"));
        EXPECT_TRUE(shown("Invisible"));
        EXPECT_FALSE(logged("acertou 10"));
        // Three seconds are enough for a running countdown to show a lower number and for the
        // badge to disappear.
        run(3);
        EXPECT_EQ(stage().timeLeft, c.left) << "a right answer stops the clock";
        EXPECT_FALSE(shown(c.badge));
    }
}

TEST_F(StageTest, CountdownRunsOutRestartsOnEachScreenAndStopsAtTheEnd)
{
    const StageRow& r = row_of("checkpoint1quest2");
    open_stage(r);
    press(screen(0) + "/Wrong");
    // A wrong answer costs 5 in a countdown stage, not the 10 of the other stages.
    EXPECT_EQ(stage().score, -5);
    EXPECT_EQ(text("Points2"), "-5");
    // The extra 0.05 takes the run past the 29th tick, so the check does not hang on rounding of
    // the frame times. The run after it passes the 30th.
    run(29.05);
    EXPECT_EQ(text("Tempo"), " 1");
    EXPECT_FALSE(shown("Next"));
    run(1);
    EXPECT_EQ(text("Tempo"), " 0");
    EXPECT_TRUE(shown("Next"));
    EXPECT_TRUE(shown("Invisible"));
    EXPECT_TRUE(shown("M0")) << "the answer is shown when the time is up";
    run(3);
    // The countdown stops at 0 and does not go on into negative numbers.
    EXPECT_EQ(stage().timeLeft, 0);
    call(r.name, "changeTela");
    EXPECT_EQ(stage().timeLeft, 30);
    EXPECT_FALSE(shown("Next"));
    // Two seconds into the new screen the countdown reads 28, which shows that it was started
    // again and not just set to 30.
    run(2.05);
    EXPECT_EQ(stage().timeLeft, 28);
    for (int k = 1; k < 5; ++k)
        answer(k);
    EXPECT_FALSE(shown("Telas"));
    EXPECT_FALSE(shown("Placar"));
    EXPECT_TRUE(shown("Placar2"));
    EXPECT_EQ(at("Placar2").position().x, 540);
    EXPECT_EQ(at("Placar2").position().y, 400);
    // Screen 0 ran out and left only its -5. The other four are answered with more than 20 seconds
    // left and earn 30 each, so 120 - 5 = 115.
    EXPECT_EQ(model().cp_pontosF, 115);
    int left = stage().timeLeft;
    // Longer than a whole countdown, so one that was still running would reach 0 and show next
    // again.
    run(31);
    EXPECT_EQ(stage().timeLeft, left);
    EXPECT_EQ(text("Tempo"), " " + std::to_string(left));
    EXPECT_FALSE(shown("Next")) << "next does not come back after the end";
}

TEST_F(StageTest, AnswerGroupsOpenTheScreenOnceItsOwnMarksAreAllShown)
{
    for (const char* name : { "checkpoint2quest2", "checkpoint5quest2", "checkpoint1quest4", "checkpoint2quest4" }) {
        SCOPED_TRACE(name);
        const StageRow& r = row_of(name);
        // The rows test for a complete group in two ways: on every frame, or once when a badge's
        // second is over. The expectations in the middle of this test depend on which one it is.
        bool every_frame = r.group_test == StageRow::GroupTest::EveryFrame;
        open_stage(r);
        answer(0);
        EXPECT_TRUE(shown(screen(1)));
        EXPECT_TRUE(shown("M0")) << "marks of screen 0 stay shown";
        // Gives a row that tests on every frame the chance to open screen 1 wrongly on the marks
        // left from screen 0.
        frame();
        EXPECT_FALSE(shown("Next")) << "marks of an earlier screen do not complete this one";
        const MarkGroup& g = r.groups[1];
        for (int i = g.first; i < g.first + g.count - 1; ++i)
            at("M" + std::to_string(i)).set_shown(true);
        press(screen(1) + "/Right");
        // Outlasts the badge, so both ways of testing have looked at the incomplete group by now.
        run(1.1);
        EXPECT_FALSE(shown("Next")) << "one mark is missing";
        at("M" + std::to_string(g.first + g.count - 1)).set_shown(true);
        press(screen(1) + "/Right");
        frame();
        // One frame after the last mark only the every-frame rows have opened; the others do so
        // after the badge, checked next.
        EXPECT_EQ(shown("Next"), every_frame);
        EXPECT_EQ(shown("Invisible"), every_frame);
        run(1.1);
        EXPECT_TRUE(shown("Next")) << "after the badge at the latest";
        // Points go by right presses and not by marks: one for each mark of the first group, then
        // two on screen 1, at ten each.
        EXPECT_EQ(stage().score, 10 * (r.groups[0].count + 2));
        call(name, "changeTela");
        if (r.switch_shows_sound_button) {
            at("SoundButton").set_shown(false);
            // Next is shown by hand and screen 2 is left unanswered, since only the switch is of
            // interest here. Either branch ends on screen 3.
            at("Next").set_shown(true);
            call(name, "changeTela");
            EXPECT_FALSE(shown(screen(2)));
            EXPECT_TRUE(shown("SoundButton")) << "the screen switch shows the sound button";
        } else {
            answer(2);
        }
        answer(3);
        // The last screen: a quick second answer's badge routine ends after the end step.
        const MarkGroup& last = r.groups[4];
        for (int i = last.first; i < last.first + last.count; ++i)
            at("M" + std::to_string(i)).set_shown(true);
        press(screen(4) + "/Right");
        // The first badge ends 1.0 second after its press and the second at 1.5. The end step
        // comes at 1.1, between them, so the second routine finishes on a stage that is already
        // over.
        run(0.5);
        press(screen(4) + "/Right");
        run(0.6);
        EXPECT_TRUE(shown("Next"));
        call(name, "changeTela");
        EXPECT_FALSE(shown("Telas"));
        int recorded = model().*r.points;
        run(1.1);
        EXPECT_FALSE(shown("Next")) << "next does not come back after the end";
        EXPECT_EQ(shown("SoundButton"), !r.end_hides_sound_button);
        // The late routine must not change the recorded points either.
        EXPECT_EQ(model().*r.points, recorded);
    }
}

TEST_F(StageTest, TheContentCheckNamesAStageSceneWithAShortOrMissingField)
{
    const StageRow& r = row_of("checkpoint2quest2");
    json scene = stage_scene(r);
    // Relies on the stage object being the last one in the scene with a single behaviour.
    json& fields = scene["objects"].back()["behaviours"][0]["fields"];
    // Erases the last of five screens and the last of ten marks, and one whole binding, to get two
    // lists that are too short and one field that is missing.
    fields["telas"].erase(4);
    fields["resposta"].erase(9);
    fields.erase("vitoria");
    write_content(dir, { { r.name, scene.dump() }, { r.back, R"({"objects": []})" } });
    EngineConfig config;
    config.content_dir = dir.path();
    config.data_dir = dir.file("data");
    // A separate engine that only loads the list of scenes; the faulty scene is checked without
    // being opened.
    Engine checked(registry, config);
    checked.log().set_echo(false);
    std::string error;
    ASSERT_TRUE(checked.load_build_list(error)) << error;
    std::ostringstream out;
    check_content(checked, out);
    const std::string report = out.str();
    // The other lines name the scenes the app's classes load and this folder lacks.
    std::size_t named = 0;
    for (std::size_t at = report.find("scene \"checkpoint2quest2\""); at != std::string::npos;
         at = report.find("scene \"checkpoint2quest2\"", at + 1))
        ++named;
    // Three complaints for three changes: the fields left as they were must not be reported for
    // this scene.
    EXPECT_EQ(named, 3u) << report;
    EXPECT_NE(report.find("scene \"checkpoint2quest2\", object \"Stage\": checkpoint2quest2.telas (list of object) "
                          "needs 5 entries, has 4"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("checkpoint2quest2.resposta (list of object) needs 10 entries, has 9"), std::string::npos)
        << report;
    EXPECT_NE(report.find("checkpoint2quest2.vitoria (SoundSource) is not bound"), std::string::npos) << report;
}

} // namespace
