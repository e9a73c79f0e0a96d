/*
 * Checks the stage choosers and the world chooser on small scenes written into the fixture's
 * folder. open_chooser builds a chooser's scene from one WorldRow, adds empty scenes for the
 * places it can lead to, and opens it; the tests then call the chooser's operations by name and
 * look at the model, the log, the sounds, the saved file and the scene that is loaded. The model
 * outlives a reopened scene, which is how a second visit is played. A departure takes three
 * seconds, so time has to be run before the new scene's name is checked. The last test opens the
 * app's own content instead.
 */
#include "games/game_fixture.h"

#include "checkpoints/hub.h"

using namespace tavrosk;
using namespace tavrosk::test;

namespace {

// The Fly state plays while the animator's integer anima is 1, the value the tests read back to
// see that the ship has taken off.
json ship()
{
    json nave = obj("Nave");
    nave["animator"]
        = { { "states", json::array({ { { "name", "Fly" }, { "when", "int:anima=1" }, { "effect", "bounce" } } }) } };
    return nave;
}

// The depth of 5 is there to be noticed: a castle that is dropped ends at depth 0, one left alone
// keeps 5.
json positioned(const std::string& name, float x, float y)
{
    json o = obj(name);
    o["position"] = { x, y, 5 };
    return o;
}

// A stage chooser of the row over the scenes it loads (empty), with the world chooser beside.
struct HubTest : GameTest {
    // Points at the row given to open_chooser and does not copy it, so the row has to outlive the
    // test's use of it.
    const WorldRow* world = nullptr;

    // The default width of 1080 is one on which the castles stay where they are, so tests that are
    // not about the drop get unchanged positions.
    void open_chooser(const WorldRow& row, int screen_width = 1080)
    {
        world = &row;
        json objects = common_objects();
        objects.push_back(sound("Inicio"));
        objects.push_back(sound("Ship"));
        objects.push_back(ship());
        objects.push_back(positioned("Castelo01", 200, 900));
        objects.push_back(positioned("Castelo02", 700, 1100));
        // row.departure_sound is the name of the field, which differs between worlds; the object
        // it is tied to is always Ship here.
        json fields { { "Functions", "Services" }, { "loading", "Loading" }, { "inicio", "Inicio" },
            { row.departure_sound, "Ship" }, { "nave", "Nave" } };
        if (row.castles) {
            fields["castelo01"] = "Castelo01";
            fields["castelo02"] = "Castelo02";
        }
        objects.push_back(with_behaviour(obj("Chooser"), row.name, fields));
        std::vector<std::pair<std::string, std::string>> scenes { { row.scene,
            json { { "objects", objects } }.dump() } };
        // Each stage needs a scene to load, even an empty one, because the tests recognise an
        // arrival by the loaded scene's name.
        for (const char* stage : row.stages)
            scenes.push_back({ stage, R"({"objects": []})" });
        scenes.push_back({ "checkpoint_intro", R"({"objects": []})" });
        write_content(dir, scenes);
        open_scene(dir.path(), row.scene, screen_width);
    }
    StageChooser& chooser() { return game<StageChooser>(world->name); }
    bool profile_written() { return std::filesystem::exists(dir.file("data/userZB04_20231001.dat")); }
};

TEST_F(HubTest, WorldChooserShowsTheVisitedCountInTwoDigitsAndOpensEachWorld)
{
    const struct {
        int visited;
        const char* label;
    } cases[] = { { 0, "00" }, { 9, "09" }, { 10, "10" }, { 20, "20" } };
    for (const auto& c : cases) {
        // Set before the scene opens, since the world chooser takes the count from the model as it
        // starts. The "?" in the label shows if it was never written.
        model().planetas_visitados = c.visited;
        json objects = common_objects();
        objects.push_back(obj("Planets", true, json::array({ label("Count", "?") })));
        objects.push_back(
            with_behaviour(obj("Intro"), "checkpoint_intro", { { "planets", "Planets" }, { "loading", "Loading" } }));
        write_content(dir,
            { { "checkpoint_intro", json { { "objects", objects } }.dump() },
                { "checkpoint_menu3", R"({"objects": []})" }, { "menu", R"({"objects": []})" } });
        open_scene(dir.path(), "checkpoint_intro");
        EXPECT_EQ(text("Planets/Count"), c.label);
        EXPECT_EQ(checkpoint_intro::planetas_visitados, c.visited);
        EXPECT_TRUE(logged("CARREGA DATA MODEL..."));
    }
    // Runs on the scene left open by the last case.
    call("checkpoint_intro", "Click3");
    EXPECT_TRUE(logged("Click3"));
    EXPECT_TRUE(shown("Loading"));
    // The click only shows the loading object; the scene itself changes in the next frame.
    frame();
    EXPECT_EQ(engine->scene()->name(), "checkpoint_menu3");
}

TEST_F(HubTest, FirstPressCountsAndSavesOnceEveryPressDepartsThreeSecondsLater)
{
    // Rows count from 0, so this is world 3: its second button sets m3_p2 and leads to
    // checkpoint2quest3.
    const WorldRow& row = StageChooser::rows()[2];
    model().planetas_visitados = 4;
    open_chooser(row);
    EXPECT_TRUE(logged("START...."));
    EXPECT_TRUE(logged("False"));
    call(row.name, "Click2");
    EXPECT_TRUE(model().m3_p2);
    EXPECT_EQ(model().planetas_visitados, 5);
    EXPECT_TRUE(logged("Salvar data model..."));
    EXPECT_TRUE(profile_written());
    EXPECT_EQ(plays("Inicio"), 1);
    EXPECT_EQ(plays("Ship"), 1);
    EXPECT_EQ(anima("Nave"), 1);
    // Lets the save's request go through, so that it can be counted.
    settle();
    EXPECT_EQ(posts, 1);
    run(2.5);
    EXPECT_EQ(engine->scene()->name(), row.scene) << "the ship takes three seconds";
    // With the 2.5 s before it, this passes the three-second mark.
    run(0.6);
    EXPECT_EQ(engine->scene()->name(), "checkpoint2quest3");

    // A later visit: the stage is not counted or saved again, the ship departs as before.
    std::filesystem::remove(dir.file("data/userZB04_20231001.dat"));
    open_chooser(row);
    call(row.name, "Click2");
    EXPECT_EQ(model().planetas_visitados, 5);
    // The file was removed before the scene was opened again, so its presence could only mean a
    // second save.
    EXPECT_FALSE(profile_written());
    EXPECT_EQ(plays("Inicio"), 1);
    // The play counts start again with each opened scene, while posts keeps counting across both.
    EXPECT_EQ(plays("Ship"), 1);
    run(3.1);
    EXPECT_EQ(engine->scene()->name(), "checkpoint2quest3");
    EXPECT_EQ(posts, 1);
}

TEST_F(HubTest, AStageAlreadyVisitedInTheModelIsNotCountedAndTheCountLineComesWithButtonOne)
{
    const WorldRow& row = StageChooser::rows()[1];
    // The flag for button 3 is set beforehand, so Click3 leaves the count at 1. Button 1's flag is
    // not, so Click1 raises it to 2.
    model().m2_p3 = true;
    model().m3_p6 = true;
    model().planetas_visitados = 1;
    open_chooser(row);
    call(row.name, "Click3");
    EXPECT_EQ(model().planetas_visitados, 1);
    EXPECT_FALSE(profile_written());
    run(1);
    call(row.name, "Click1");
    EXPECT_EQ(model().planetas_visitados, 2);
    EXPECT_TRUE(logged("Planetas visitados =>2"));
    EXPECT_TRUE(model().m2_p1 && model().m2_p3 && !model().m2_p2);
    EXPECT_TRUE(model().m3_p6) << "the hub never touches the sixth flag of world 3";
    // Two departures: the first press's stage loads when its three seconds are over.
    run(2.1);
    // 3.1 s have passed since Click3 but only 2.1 s since Click1, so the third stage is the one
    // that loads.
    EXPECT_EQ(engine->scene()->name(), "checkpoint3quest2");
}

TEST_F(HubTest, WorldOneDropsItsCastlesOnTheWidthsOfItsTableOnly)
{
    const WorldRow& row = StageChooser::rows()[0];
    const struct {
        int width;
        bool drops;
    } cases[] = { { 1536, true }, { 1024, true }, { 768, true }, { 2048, true }, { 1080, false }, { 1535, false } };
    // On a listed width both castles move down by 220, from 900 to 680 and from 1100 to 880, with
    // x unchanged. 1535 misses the table by one pixel and must not count as near enough.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        open_chooser(row, c.width);
        Vec3 a = at("Castelo01").position(), b = at("Castelo02").position();
        EXPECT_EQ(a.x, 200);
        EXPECT_EQ(b.x, 700);
        EXPECT_EQ(a.y, c.drops ? 680 : 900);
        EXPECT_EQ(b.y, c.drops ? 880 : 1100);
        EXPECT_EQ(a.z, c.drops ? 0 : 5);
    }
    call(row.name, "Click5");
    EXPECT_TRUE(logged("Click 5"));
    // The loop changed no visited flag, so Click5 brings the count to 1 and Click1 to 2. World 1
    // words its count line with castles instead of planets.
    call(row.name, "Click1");
    EXPECT_TRUE(logged("Castelos visitados =>2"));
}

// A world has as many stages as its row: a sixth gets its button, its visited flag and its scene.
TEST_F(HubTest, AWorldOfSixStagesVisitsItsSixthStage)
{
    // A copy, so the shared row stays as it is for the other tests. A flag and a stage are added
    // together because button n uses the nth entry of both lists.
    WorldRow six = StageChooser::rows()[2];
    six.name = "checkpoint_menu_six";
    six.flags.push_back(&DataModel::m3_p6);
    six.stages.push_back("checkpoint6quest3");
    // The class must be registered before the scene that names it is opened. The registry is given
    // the address of six, which therefore has to stay alive while the chooser is in use.
    registry.add<StageChooser>(six.name, &six);
    open_chooser(six);
    call(six.name, "Click6");
    EXPECT_TRUE(model().m3_p6);
    EXPECT_EQ(model().planetas_visitados, 1);
    run(3.1);
    EXPECT_EQ(engine->scene()->name(), "checkpoint6quest3");
}

TEST_F(HubTest, TheBackButtonLeadsToTheWorldChooser)
{
    const WorldRow& row = StageChooser::rows()[3];
    open_chooser(row);
    call(row.name, "Click4");
    EXPECT_EQ(plays("Ship"), 1) << "world 4's ship sounds its horn";
    // The departure begun by Click4 is still waiting for its three seconds; going back does not
    // wait for it and loads one frame later.
    call(row.name, "gotoMenu");
    EXPECT_TRUE(shown("Loading"));
    frame();
    EXPECT_EQ(engine->scene()->name(), "checkpoint_intro");
}

} // namespace

namespace {

// The app's own world-1 chooser: its castles drop on a 1536-wide screen, and only there.
TEST_F(HubTest, TheRealWorldOneChooserDropsItsCastlesOnA1536WideScreen)
{
    auto castles = [&](int width) {
        open_scene(TAVROSK_CONTENT_DIR, "checkpoint_menu1", width);
        return std::pair { at("Canvas/Castelo01").position(), at("Canvas/Castelo02").position() };
    };
    // 1535 serves as the baseline: one pixel of width hardly alters the layout, so the difference
    // to 1536 is the drop of 220, give or take half a unit.
    auto [a, b] = castles(1535);
    auto [c, d] = castles(1536);
    EXPECT_NEAR(c.y, a.y - 220, 0.5);
    EXPECT_NEAR(d.y, b.y - 220, 0.5);
    EXPECT_NEAR(c.x, a.x, 1);
    auto [e, f] = castles(1080);
    EXPECT_GT(e.y, c.y + 200) << "on 1080 they stay where the scene puts them";
}

} // namespace
