/*
 * Tests how a screen point becomes a ray and which collider that ray meets first. The fixture
 * writes one small scene to a temporary folder, loads it into a real engine and runs a frame. The
 * widget test goes from screen point through the main camera to raycast, while the depth test
 * builds its rays by hand. The fixture is built anew for each test, so hiding an object in one
 * does not reach the next.
 */
#include "platform/behaviours/registry.h"
#include "platform/engine/engine.h"
#include "platform/scene/picking.h"
#include "platform/scene/scene.h"
#include "support/temp_content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace tavrosk;

namespace {

// A screen of 1080 x 1920: a canvas of pictures with colliders from their rectangles, two
// cameras (the tagged one is the main one) and a few solids in plain 3D space, off the screen.
const char* scene_json = R"({"objects": [
  {"name": "Other", "position": [-500, 0, -50], "camera": {"orthographic": false}},
  {"name": "Main", "tag": "MainCamera", "position": [0, 0, -10], "camera": {}},
  {"name": "Canvas", "canvas": {}, "rect": {}, "children": [
    {"name": "Left", "rect": {"pos": [-300, 0], "size": [200, 200]}, "collider": {}},
    {"name": "Corner", "rect": {"anchor_min": [0, 0], "anchor_max": [0, 0], "pivot": [0, 0], "size": [100, 50]},
     "collider": {}},
    {"name": "Hidden", "shown": false, "rect": {"pos": [300, 0], "size": [200, 200]}, "collider": {}},
    {"name": "Off", "rect": {"pos": [300, 300], "size": [200, 200]}, "collider": {"enabled": false}},
    {"name": "Back", "rect": {"pos": [0, -500], "size": [400, 400]}, "position": [0, 0, 20], "collider": {}},
    {"name": "Front", "rect": {"pos": [0, -500], "size": [100, 100]}, "position": [0, 0, 5], "collider": {}}
  ]},
  {"name": "Ball", "position": [-500, 0, 100], "scale": [2, 2, 2], "collider": {"shape": "sphere", "radius": 10}},
  {"name": "Crate", "position": [-500, 0, 200], "collider": {"size": [50, 50, 50]}}
]})";

class PickingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::write_content(dir, { { "s", scene_json } });
        EngineConfig config;
        config.content_dir = dir.path();
        config.data_dir = dir.file("data");
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        ASSERT_TRUE(engine->load_build_list(error)) << error;
        ASSERT_TRUE(engine->load_now("s", error)) << error;
        engine->run_frame(1.0 / 60);
        // Checked after the first frame, so trouble logged while loading or running fails here and
        // not later as a puzzling miss. front() is evaluated only when the assertion fails, when
        // there is a line to read.
        ASSERT_TRUE(engine->log().lines().empty()) << engine->log().lines().front();
    }
    // A miss gives an empty string, so one table can state hits and misses alike. A camera must be
    // shown: main_camera returns null without one, and its result is used directly.
    std::string hit_at(float x, float y)
    {
        Camera* camera = main_camera(*engine->scene());
        auto hit = raycast(*engine->scene(), camera->screen_point_to_ray({ x, y }, engine->screen_size()));
        return hit ? hit->object->name() : "";
    }

    // Members are destroyed in reverse order, so the engine goes before the registry it was given
    // and the folder its paths point into.
    test::TempDir dir;
    Registry registry;
    std::unique_ptr<Engine> engine;
};

// "Other" comes first in the scene, so taking the first camera without looking at tags would fail
// the first check.
TEST_F(PickingTest, MainCameraIsTheTaggedOneElseTheFirstShown)
{
    Scene& scene = *engine->scene();
    EXPECT_EQ(main_camera(scene)->object().name(), "Main");
    scene.find_path("Main")->set_shown(false);
    EXPECT_EQ(main_camera(scene)->object().name(), "Other");
    scene.find_path("Other")->set_shown(false);
    EXPECT_EQ(main_camera(scene), nullptr);
}

TEST_F(PickingTest, ScreenPointsHitTheWidgetsWhereTheyAreDrawn)
{
    // The canvas centre is at (540, 960); "Left" spans x 140..340, y 860..1060.
    struct Case {
        // Screen pixels, from the bottom left corner. Front spans x 490..590 and Back 340..740, so
        // 700 lies in Back alone.
        float x, y;
        const char* hit;
    } cases[] = {
        { 240, 960, "Left" },
        { 141, 861, "Left" },
        { 139, 960, "" }, // just outside
        { 50, 25, "Corner" }, // pivot at the bottom left corner
        { 101, 25, "" },
        { 840, 960, "" }, // hidden
        { 840, 1260, "" }, // collider switched off
        { 540, 460, "Front" }, // nearer of two
        { 700, 460, "Back" }, // only the larger one there
        { 540, 1700, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hit_at(c.x, c.y), c.hit) << c.x << ", " << c.y;
}

TEST_F(PickingTest, RaysMeetSpheresAndBoxesInDepthOrder)
{
    Scene& scene = *engine->scene();
    Ray down_the_axis { { -500, 0, -10 }, { 0, 0, 1 } };
    auto hit = raycast(scene, down_the_axis);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name(), "Ball");
    EXPECT_NEAR(hit->distance, 90, 1e-3); // radius 10 scaled by 2
    EXPECT_NEAR(hit->point.z, 80, 1e-3);
    // The ball's near side is at z 80, 90 from the start, so a limit of 89 ends the ray just short
    // of it.
    EXPECT_FALSE(raycast(scene, down_the_axis, 89)); // beyond the limit
    scene.find_path("Ball")->set_shown(false);
    hit = raycast(scene, down_the_axis);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name(), "Crate");
    // The crate is centred at z 200 and is 50 deep: its near face is at 175, which is 185 from z
    // -10.
    EXPECT_NEAR(hit->distance, 185, 1e-3);
    // Pointing away, or passing beside: no hit.
    EXPECT_FALSE(raycast(scene, { { -500, 0, -10 }, { 0, 0, -1 } }));
    // 26 to the side of the axis: outside the ball's radius of 20 and the crate's half width of
    // 25.
    EXPECT_FALSE(raycast(scene, { { -474, 0, -10 }, { 0, 0, 1 } }));
}

TEST_F(PickingTest, APerspectiveRayLeavesTheEyeThroughTheScreenPoint)
{
    Camera& eye = *engine->scene()->find_path("Other")->get<Camera>();
    Vec2 screen = engine->screen_size();
    Ray centre = eye.screen_point_to_ray({ screen.x / 2, screen.y / 2 }, screen);
    EXPECT_NEAR(centre.direction.z, 1, 1e-6);
    EXPECT_EQ(centre.origin, (Vec3 { -500, 0, -50 }));
    // The top edge of the view is half the field of view above the axis.
    Ray top = eye.screen_point_to_ray({ screen.x / 2, screen.y }, screen);
    // 30 degrees here means a vertical field of view of 60, which the camera has without the scene
    // giving one.
    EXPECT_NEAR(std::atan2(top.direction.y, top.direction.z) * 180 / 3.14159265, 30, 1e-3);
    EXPECT_EQ(raycast(*engine->scene(), centre)->object->name(), "Ball");
}

} // namespace
