// Farm or wild, the toys tapped through the camera, and the activity frames that record.
#include "games/small_scene.h"

#include "camera/activities.h"
#include "core/data_model.h"
#include "platform/ui/input.h"

#include <sstream>

namespace tavrosk::test {
namespace {

// Checks the farm-or-wild sorter, the toys tapped on screen and the ar2 and ar3 frames on small
// scenes written as JSON. A fixture supplies the scene, the test calls the script's handlers or
// queues pointer input, lets engine time pass and reads back what is shown, played, logged or
// recorded. The animal and toy tests look at the scene itself, while the frame tests look mainly
// at the shared DataModel, which their fixture clears before and after.
std::string animal_scene()
{
    // The lists are pasted in at different spots: animals opens its own array, so its first entry
    // has no comma, while sounds and fields continue a list already begun and start with one.
    std::ostringstream animals, sounds, fields;
    for (int i = 0; i < 12; ++i) {
        animals << (i ? "," : "") << R"({"name": "A)" << i << R"(", "shown": false})";
        sounds << R"(,{"name": "S)" << i << R"(", "sound": {"clip": ""}})";
        fields << R"(, "animal)" << i << R"(": "S)" << i << R"(")";
    }
    return R"({"objects": [
      {"name": "GRP", "children": [{"name": "Farm", "shown": false}, {"name": "x"}, {"name": "Wild", "shown": false}]},
      {"name": "Hold", "children": [)"
        + animals.str() + R"(]}, {"name": "Next", "shown": false},
      {"name": "Right", "sound": {"clip": ""}}, {"name": "Wrong", "sound": {"clip": ""}})"
        + sounds.str() + R"(,
      {"name": "Sort", "behaviours": [{"class": "animal_script", "fields": {"GRP_group": "GRP",
        "animal_hold": "Hold", "etapa2": "Next", "certo": "Right", "errado": "Wrong")"
        + fields.str() + "}}]}]}";
}

class Animals : public SmallSceneTest {
protected:
    void SetUp() override { open(animal_scene()); }
    animal_script& sort() { return get<animal_script>("Sort"); }
    int plays(const std::string& path) { return get<SoundSource>(path).play_count(); }
};

TEST_F(Animals, EachAnimalWaitsForItsRightAnswerThenTheNextStageShows)
{
    const bool farm[12] = { false, true, true, true, false, false, true, false, false, true, true, false };
    EXPECT_TRUE(at("Hold/A0").shown());
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        std::string me = "Hold/A" + std::to_string(i);
        EXPECT_TRUE(at(me).shown());
        EXPECT_EQ(animal_script::lives_on_a_farm(i), farm[i]);
        int wrongs = plays("Wrong");
        // The wrong button comes first: for animal 0, which is wild, that is click_farm. It plays
        // Wrong, leaves S0 silent and keeps the animal open for the right answer below.
        farm[i] ? sort().click_wild() : sort().click_farm();
        EXPECT_EQ(plays("Wrong"), wrongs + 1);
        EXPECT_EQ(plays("S" + std::to_string(i)), 0);
        farm[i] ? sort().click_farm() : sort().click_wild();
        EXPECT_EQ(plays("S" + std::to_string(i)), 1);
        EXPECT_TRUE(at(farm[i] ? "GRP/Farm" : "GRP/Wild").shown());
        // Answers while the next animal is on its way are ignored: none is skipped.
        sort().click_farm();
        // Whatever the animal, one of these two clicks would be right and the other wrong, so
        // steady Right and Wrong counts show that both were dropped.
        sort().click_wild();
        EXPECT_EQ(plays("Wrong"), wrongs + 1);
        EXPECT_EQ(plays("Right"), i + 1);
        seconds(2.05);
        EXPECT_FALSE(at("GRP/Farm").shown() || at("GRP/Wild").shown());
        // The last animal has no successor: id stays at 11 and the whole holder is hidden instead,
        // as checked after the loop.
        if (i < 11) {
            EXPECT_FALSE(at(me).shown());
            EXPECT_EQ(sort().id, i + 1);
        }
    }
    EXPECT_EQ(sort().id, 11);
    EXPECT_FALSE(at("GRP").shown());
    EXPECT_FALSE(at("Hold").shown());
    EXPECT_TRUE(at("Next").shown());
    EXPECT_EQ(log_count("VOLTA..."), 12u);
}

// Positions count from the canvas centre, 540, 960 on a 1080 by 1920 screen: domino at 300, 0 is
// tapped at 840, 960 and covers 740 to 940 across and 860 to 1060 up.
constexpr const char* toys_scene = R"({"objects": [
  {"name": "Camera", "tag": "MainCamera", "position": [0, 0, -100], "camera": {}},
  {"name": "Canvas", "canvas": {}, "rect": {}, "children": [
    {"name": "Domino", "rect": {"pos": [-300, 0], "size": [200, 200]}, "collider": {}},
    {"name": "domino", "rect": {"pos": [300, 0], "size": [200, 200]}, "collider": {}},
    {"name": "gude", "rect": {"pos": [0, 500], "size": [200, 200]}, "collider": {}},
    {"name": "Answers", "children": [{"name": "R0", "shown": false}, {"name": "R1", "shown": false},
      {"name": "R2", "shown": false}, {"name": "R3", "shown": false}, {"name": "R4", "shown": false}]}]},
  {"name": "Found", "sound": {"clip": ""}},
  {"name": "Toys", "behaviours": [{"class": "clickRA", "fields": {"acerto": "Found", "resposta": [
    "Canvas/Answers/R0", "Canvas/Answers/R1", "Canvas/Answers/R2", "Canvas/Answers/R3", "Canvas/Answers/R4"]}}]}
]})";

class Toys : public SmallSceneTest {
protected:
    void SetUp() override { open(toys_scene); }
    void tap(float x, float y)
    {
        // Down and Up go into the same frame, so no pointer stays held and the next tap is a fresh
        // press.
        engine().input().queue_pointer(Input::PointerPhase::Down, { x, y });
        engine().input().queue_pointer(Input::PointerPhase::Up, { x, y });
        frame();
    }
    int found() { return get<SoundSource>("Found").play_count(); }
};

TEST_F(Toys, ATappedToyGivesWayToItsAnswer)
{
    tap(840, 960); // "domino"
    EXPECT_FALSE(at("Canvas/domino").shown());
    // The answer follows the toy's name, not its place in the canvas: domino, the second child,
    // brings R4, and gude, the third, brings R0.
    EXPECT_TRUE(at("Canvas/Answers/R4").shown());
    EXPECT_EQ(found(), 1);
    EXPECT_EQ(log_count("domino"), 1u);
    tap(540, 1460); // "gude"
    EXPECT_TRUE(at("Canvas/Answers/R0").shown());
    EXPECT_EQ(found(), 2);
}

TEST_F(Toys, OtherNamesAndEmptyPlacesDoNothing)
{
    tap(240, 960); // "Domino": a capital D is no toy
    EXPECT_TRUE(at("Canvas/Domino").shown());
    EXPECT_FALSE(at("Canvas/Answers/R4").shown());
    // The log line proves that the tap landed on Domino, so it was the name that did not match,
    // not the aim.
    EXPECT_EQ(log_count("Domino"), 1u);
    tap(540, 200); // nothing there
    tap(840, 960 + 150); // beside "domino"
    EXPECT_EQ(found(), 0);
    EXPECT_TRUE(at("Canvas/domino").shown());
    // A pointer that stays down is no new tap.
    engine().input().queue_pointer(Input::PointerPhase::Down, { 840, 960 });
    frame();
    frames(3);
    EXPECT_EQ(found(), 1);
}

// The frames of ar2 and ar3 around the service object, with a school that is not there: the
// records are made before the report's fate.
std::string frame_scene(const char* script)
{
    // The first literal is wrapped in std::string because a literal and a const char* cannot be
    // added; the comparison below needs the same to compare text and not addresses.
    return std::string(R"({"objects": [
      {"name": "Loading", "shown": false},
      {"name": "Popup", "shown": false, "children": [
        {"name": "a"}, {"name": "b"}, {"name": "c"}, {"name": "Box", "children": [{"name": "Msg", "label": {}}]}]},
      {"name": "Services", "behaviours": [{"class": "FunctionsClass", "fields": {"loading": "Loading", "popupErro": "Popup"}}]},
      {"name": "Intro"}, {"name": "Bg", "position": [0, 500, 7]},
      {"name": "Frame", "behaviours": [{"class": ")")
        + script + R"(", "fields": {"loading": "Loading", "Functions": "Services")"
        + (std::string(script) == "ar3_script" ? R"(, "intro_group": "Intro", "bg_tela": "Bg")" : "") + "}}]}]}";
}

class Frames : public SmallSceneTest {
protected:
    // The reset comes before open(), which the tests call themselves because they differ in the
    // script they load.
    void SetUp() override { model() = DataModel(); }
    void TearDown() override { model() = DataModel(); }
};

TEST_F(Frames, SaveDadosAddsTheTimeEachTimeButCountsTheActivityOnce)
{
    open(frame_scene("ar2_script"));
    auto& functions = get<FunctionsClass>("Services");
    auto& ar2 = get<ar2_script>("Frame");
    EXPECT_FALSE(functions.StartCount); // ar2 does not start the clock itself
    functions.ChangeTimer();
    seconds(3);
    ar2.SaveDados();
    EXPECT_EQ(model().ar_tempoB, 3);
    // The count rose because ar_tempoB was 0 before this save; the next save finds 3 there and
    // adds time only.
    EXPECT_EQ(model().ar_feitas, 1);
    EXPECT_FALSE(functions.StartCount);
    // Read before the second save, so the expected sum holds whatever the first one left in
    // MeuTimer.
    int clock = functions.MeuTimer;
    ar2.SaveDados(); // the time again, no second count, and the clock toggled on
    EXPECT_EQ(model().ar_tempoB, 3 + clock);
    EXPECT_EQ(model().ar_feitas, 1);
    EXPECT_TRUE(functions.StartCount);
}

TEST_F(Frames, SaveDadosWithTheClockNeverStartedCountsAgain)
{
    open(frame_scene("ar2_script"));
    auto& ar2 = get<ar2_script>("Frame");
    ar2.SaveDados(); // 0 seconds: the time is still 0, so the next press counts too
    ar2.SaveDados();
    EXPECT_EQ(model().ar_tempoB, 0);
    EXPECT_EQ(model().ar_feitas, 2);
}

TEST_F(Frames, Ar3RecordsTheWholeVisitOnce)
{
    open(frame_scene("ar3_script"));
    auto& functions = get<FunctionsClass>("Services");
    EXPECT_TRUE(functions.StartCount); // its clock runs from the start
    seconds(4);
    auto& frame_ = get<ar3_script>("Frame");
    frame_.back_menu();
    frame_.back_menu();
    EXPECT_EQ(model().ar_tempoC, 4);
    EXPECT_EQ(model().ar_feitas, 1);
    EXPECT_EQ(log_count("GAME OVER WIN!"), 1u);
    EXPECT_TRUE(at("Loading").shown());
}

TEST_F(Frames, Ar3LowersTheBackgroundOnlyOnA1536By2048Screen)
{
    struct Case {
        int w, h;
        float y;
    } cases[] = { { 1536, 2048, 250 }, { 1536, 2047, 500 }, { 1080, 1920, 500 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        // Reopening puts Bg back at y 500 and z 7 for each case. The size is set after that, so
        // showGRP must read the screen when it is called.
        open(frame_scene("ar3_script"));
        engine().set_screen_size(c.w, c.h);
        get<ar3_script>("Frame").showGRP();
        EXPECT_FALSE(at("Intro").shown());
        EXPECT_FLOAT_EQ(at("Bg").position().y, c.y);
        // Lowering also sets z to 0. The case one pixel short, 2047, keeps the scene's 7, so the
        // size has to match exactly.
        EXPECT_FLOAT_EQ(at("Bg").position().z, c.y == 250 ? 0 : 7);
    }
}

} // namespace
} // namespace tavrosk::test
