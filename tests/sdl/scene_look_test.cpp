/*
 * Checks the finished picture, mostly by sampling a few pixels: canvas order, sprites, rotation,
 * clipping, fades and resizing, and then the ways a frame is saved to disk. The fixtures differ
 * from PlayerTest only in what they override, and SetUp reads the scene name and the options while
 * it builds the engine and the player. Anything that must hold from the first frame therefore
 * belongs in an override and not in a test body.
 */
#include "player_fixture.h"

#include "platform/animation/animator.h"
#include "platform/ui/widgets.h"

namespace tavrosk::sdl {
namespace {

class SecondSceneTest : public PlayerTest {
protected:
    std::string first_scene() const override { return "second"; }
};

TEST_F(SecondSceneTest, OverlayCanvasIsDrawnAboveTheOthers)
{
    Image image = frame();
    std::string error;
    ASSERT_TRUE(write_png(shot_path("second.png"), image, error)) << error;
    // "Under" lies in the same place on the normal canvas, which comes later in the file.
    Rect r = layout::screen_rect(object("Overlay/Toast"));
    // Sampled near the left end at half height, away from the rounded corners and the middle.
    Pixel p = at(image, { r.x + r.w * 0.1f, r.y + r.h * 0.5f });
    EXPECT_TRUE(near(p, 0x26, 0x32, 0x38)) << p;
    // Rounded corners: the very corner shows what lies below.
    Pixel corner = at(image, { r.x + 1, r.y + r.h - 1 });
    // One unit in from the top-left corner, the red of "Under" must show through. The wider
    // tolerance of 40 leaves room for the smoothed edge of the curve.
    EXPECT_TRUE(near(corner, 255, 0, 0, 40)) << corner;
}

TEST_F(SecondSceneTest, SpriteIsDrawnUprightFromItsFile)
{
    Rect r = layout::screen_rect(object("Canvas/Sprite"));
    Image image = frame();
    // With y up, 0.8 of the height is near the top. A sprite drawn upside down would swap the two
    // colours.
    Pixel top = at(image, { r.x + r.w / 2, r.y + r.h * 0.8f });
    Pixel bottom = at(image, { r.x + r.w / 2, r.y + r.h * 0.2f });
    EXPECT_TRUE(near(top, 0, 200, 80)) << top;
    EXPECT_TRUE(near(bottom, 220, 0, 200)) << bottom;
}

TEST_F(SecondSceneTest, AQuarterTurnOfZIsCounterClockwise)
{
    // As the scene's y points up: a turn of +90 brings the sprite's top to its left.
    object("Canvas/Sprite").set_local_rotation({ 0, 0, 90 });
    frames(1);
    Rect r = layout::screen_rect(object("Canvas/Sprite"));
    Vec2 c { r.x + r.w / 2, r.y + r.h / 2 };
    // A step of 0.3 of the shorter side from the centre stays inside the sprite whichever way it
    // is turned, as half of that side is 0.5.
    float k = std::min(r.w, r.h) * 0.3f;
    Image image = frame();
    Pixel left = at(image, { c.x - k, c.y });
    Pixel right = at(image, { c.x + k, c.y });
    EXPECT_TRUE(near(left, 0, 200, 80)) << left;
    EXPECT_TRUE(near(right, 220, 0, 200)) << right;
}

TEST_F(SecondSceneTest, WheelAndDragScrollTheList)
{
    auto& list = *object("Canvas/Viewport").get<ScrollList>();
    Vec2 inside = centre("Canvas/Viewport");
    // Position 1 is the top of the list, and scrolling down lowers it.
    EXPECT_FLOAT_EQ(list.normalized_position, 1);
    Rect item0 = layout::screen_rect(object("Canvas/Viewport/Content/Item0"));
    testing::push_mouse_motion(player->window_point(inside), false);
    testing::push_wheel(player->window_point(inside), -2); // towards the user: further down the list
    frames(2);
    EXPECT_LT(list.normalized_position, 1);
    Rect moved = layout::screen_rect(object("Canvas/Viewport/Content/Item0"));
    EXPECT_GT(moved.y, item0.y) << "the content moved up";

    // Dragging down brings the top back; items outside the viewport are clipped.
    testing::push_mouse_button(player->window_point(inside), true);
    // Ten moves of 30 units pull the content 300 down with the button held. The release comes at
    // the point of the last move, so it adds no distance of its own.
    for (int i = 1; i <= 10; ++i)
        testing::push_mouse_motion(player->window_point({ inside.x, inside.y - float(i) * 30 }), true);
    testing::push_mouse_button(player->window_point({ inside.x, inside.y - 300 }), false);
    frames(2);
    EXPECT_FLOAT_EQ(list.normalized_position, 1);
    Rect view = layout::screen_rect(object("Canvas/Viewport"));
    // Ten units under the viewport's lower edge, where an unclipped item could show.
    Pixel below = at(frame(), { view.x + view.w / 2, view.y - 10 });
    EXPECT_TRUE(near(below, 255, 255, 255)) << "content below the viewport is not drawn: " << below;
}

TEST_F(SecondSceneTest, AnimatorFadeChangesTheDrawnAlpha)
{
    auto& anim = *object("Canvas/Fader").get<Animator>();
    EXPECT_TRUE(near(at("Canvas/Fader"), 0, 0, 0));
    anim.set_trigger("Wrong");
    // This step only takes the trigger and enters the state; the fade's own time starts with the
    // next one.
    player->step(0.5); // enters the state
    player->step(0.5); // half way through a one-second fade out
    // Black at half alpha over the white background gives 255 * 0.5, about 128 in each channel.
    Pixel half = at("Canvas/Fader");
    EXPECT_TRUE(near(half, 128, 128, 128, 20)) << half;
    // The state has now run for 0.5 + 0.6 = 1.1 seconds, past its one-second end, and the full
    // black is back.
    player->step(0.6);
    EXPECT_TRUE(near(at("Canvas/Fader"), 0, 0, 0)) << "the state ended";
}

TEST_F(SecondSceneTest, FollowsTheWindowWhenItIsResized)
{
    testing::resize_window(720, 800);
    // A real window system may apply the new size some time later, so frames run until the width
    // changes. The cap of 120 makes a resize that never comes fail the assert instead of hanging.
    for (int i = 0; i < 120 && player->width() != 720; ++i)
        frames(1);
    ASSERT_EQ(player->width(), 720);
    ASSERT_EQ(player->height(), 800);
    EXPECT_EQ(engine->screen_size(), (Vec2 { 720, 800 }));
    frames(1);
    Image image = frame();
    EXPECT_EQ(image.width, 720);
    EXPECT_EQ(image.height, 800);
    // The reference screen is scaled to fit: 800 / 1920 in both directions.
    Rect r = layout::screen_rect(object("Canvas/Sprite"));
    // 300 units of the reference screen become 300 * 800 / 1920 = 125 pixels.
    EXPECT_NEAR(r.w, 300 * 800.0f / 1920, 0.5);
    EXPECT_TRUE(near(at(image, { r.x + r.w / 2, r.y + r.h * 0.8f }), 0, 200, 80));
}

class AlbumTest : public PlayerTest {
protected:
    PlayerOptions options() const override
    {
        PlayerOptions o;
        o.photo_dir = shot_path("album");
        return o;
    }
};

TEST_F(AlbumTest, CaptureOfABareNameGoesToThePhotoFolder)
{
    // The folder goes away after the player was made, so a successful capture has to create it
    // again, and the picture read back cannot be left from an earlier run.
    std::filesystem::remove_all(shot_path("album"));
    ASSERT_NE(engine->capture(), nullptr);
    std::string error;
    ASSERT_TRUE(engine->capture()->capture_png("Screenshot18-12-2023-09-05-30.png", error)) << error;
    Image saved;
    ASSERT_TRUE(read_png(shot_path("album") + "/Screenshot18-12-2023-09-05-30.png", saved, error)) << error;
    ASSERT_EQ(saved.width, 540);
    ASSERT_EQ(saved.height, 960);
    EXPECT_TRUE(near(at(saved, centre("Canvas/Blue")), 0x1e, 0x88, 0xe5));
    // A path with folders is taken as it is.
    std::string direct = shot_path("direct-capture.png");
    ASSERT_TRUE(engine->capture()->capture_png(direct, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(direct));
}

TEST_F(AlbumTest, BackendsLeaveTheEngineWithTheWindow)
{
    EXPECT_NE(engine->audio(), nullptr);
    EXPECT_NE(engine->dialogs(), nullptr);
    // The player goes first while the engine lives on, so it has to take its backends out of the
    // engine; pointers left behind would dangle in the next frame.
    player.reset();
    EXPECT_EQ(engine->audio(), nullptr);
    EXPECT_EQ(engine->dialogs(), nullptr);
    EXPECT_EQ(engine->capture(), nullptr);
    engine->run_frame(1.0 / 60); // draws nothing, plays nothing, and does not crash
}

class PlanTest : public PlayerTest {
protected:
    PlayerOptions options() const override
    {
        PlayerOptions o;
        o.screenshots = { { 0.1, shot_path("plan-a.png") }, { 0.3, shot_path("plan-b.png") } };
        o.quit_after = 0.5;
        return o;
    }
    void SetUp() override
    {
        // Old pictures are removed before the base SetUp, which already runs two frames. A file
        // left from an earlier run would otherwise pass for a new one.
        std::filesystem::remove(shot_path("plan-a.png"));
        std::filesystem::remove(shot_path("plan-b.png"));
        PlayerTest::SetUp();
    }
};

TEST_F(PlanTest, TakesScheduledScreenshotsAndQuitsOnTime)
{
    int steps = 0;
    // SetUp leaves the clock at about 0.033, so nine steps reach 0.483 and ten reach 0.533. The
    // cap of 100 keeps a missing quit from looping for ever.
    while (player->step(0.05) && steps < 100)
        ++steps;
    // Two frames ran in SetUp; 0.5 s at 0.05 s a frame ends within a frame of the due time.
    EXPECT_NEAR(engine->time(), 0.5 + 2.0 / 60, 0.051);
    for (const char* name : { "plan-a.png", "plan-b.png" }) {
        Image image;
        std::string error;
        ASSERT_TRUE(read_png(shot_path(name), image, error)) << error;
        EXPECT_TRUE(near(at(image, centre("Canvas/Red")), 0xe5, 0x39, 0x35)) << name;
    }
}

} // namespace
} // namespace tavrosk::sdl
