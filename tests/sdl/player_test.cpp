/*
 * Drives a player window on the "first" fixture scene and checks both what it draws and how it
 * reacts to input. Tests push SDL events into the queue, run frames so that the player takes them
 * in, then read scene state or the pixels of a captured frame. Positions start as layout rects
 * with y growing upwards; window_point turns them into window coordinates for events, and pixel_at
 * flips them into image rows. SetUp builds a new engine and player for each test, so a shown
 * object, a focus or an open list does not carry over.
 */
#include "player_fixture.h"

#include "platform/sdl/audio.h"
#include "platform/base/text.h"
#include "platform/ui/ui_events.h"
#include "platform/ui/widgets.h"

namespace tavrosk::sdl {
namespace {

using testing::Key;

// Window, engine and captured image have to agree on one size, because the pixel checks below use
// layout coordinates directly as pixel positions.
TEST_F(PlayerTest, ScreenIsTheWindowsPixelSize)
{
    EXPECT_EQ(player->width(), 540);
    EXPECT_EQ(player->height(), 960);
    EXPECT_EQ(engine->screen_size(), (Vec2 { 540, 960 }));
    Image image = frame();
    EXPECT_EQ(image.width, 540);
    EXPECT_EQ(image.height, 960);
}

TEST_F(PlayerTest, PicturesAppearWhereTheirLayoutPutsThem)
{
    Image image = frame();
    std::string error;
    ASSERT_TRUE(write_png(shot_path("first.png"), image, error)) << error;
    struct {
        const char* path;
        int r, g, b;
    } cases[] = {
        { "Canvas/Red", 0xe5, 0x39, 0x35 },
        { "Canvas/Blue", 0x1e, 0x88, 0xe5 },
        { "Canvas/ShowButton", 0x43, 0xa0, 0x47 },
        { "Canvas/State", 0xe3, 0xf2, 0xfd },
    };
    for (const auto& c : cases) {
        // Off the centre, clear of any caption text.
        Rect r = layout::screen_rect(object(c.path));
        Pixel p = at(image, { r.x + r.w * 0.12f, r.y + r.h * 0.3f });
        EXPECT_TRUE(near(p, c.r, c.g, c.b)) << c.path << " " << p;
    }
    // Red sits in the top-left quarter of a portrait window: layout y grows upwards.
    Rect red = layout::screen_rect(object("Canvas/Red"));
    // A rect's y is its lower edge, so 800 in a 960 high window leaves 160 units between that edge
    // and the top.
    EXPECT_NEAR(red.x, 50, 0.5);
    EXPECT_NEAR(red.y, 800, 0.5);
    // This point is left of Red's edge at 50; y 940 reads image row 960 - 1 - 940 = 19, close to
    // the top.
    EXPECT_TRUE(near(at(image, { 20, 940 }), 255, 255, 255)) << "background";
    EXPECT_TRUE(near(at(image, { 250, 100 }), 255, 255, 255)) << "hidden objects are not drawn";
}

TEST_F(PlayerTest, LabelDrawsDarkTextInsideItsRect)
{
    Image image = frame();
    Rect r = layout::screen_rect(object("Canvas/Title"));
    // The only other dark drawing on the screen is the dropdown's text and arrow.
    Rect dropdown = layout::screen_rect(object("Canvas/State"));
    // A pixel counts as dark only if all three channels are at most 80. The coloured fills do not
    // count: the green button, for example, has a green channel of 160.
    int dark = 0, dark_outside = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto* px = image.pixel(x, y);
            if (px[0] > 80 || px[1] > 80 || px[2] > 80)
                continue;
            // The middle of the pixel, turned to y up: row 0 of a 960 high image becomes y 959.5.
            Vec2 p { x + 0.5f, image.height - y - 0.5f };
            if (r.contains(p))
                ++dark;
            else if (!dropdown.contains(p))
                ++dark_outside;
        }
    EXPECT_GT(dark, 300);
    EXPECT_EQ(dark_outside, 0) << "the label's text spills out of its rect";
    // The text is centred: its left margin is about as wide as its right one.
    int left = image.width, right = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            Vec2 p { x + 0.5f, image.height - y - 0.5f };
            const auto* px = image.pixel(x, y);
            if (r.contains(p) && px[0] < 80 && px[1] < 80 && px[2] < 80) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    EXPECT_NEAR(left - r.x, r.x + r.w - right, 6);
}

TEST_F(PlayerTest, ClickRunsTheButtonsBindings)
{
    EXPECT_FALSE(object("Canvas/Hidden").shown());
    click("Canvas/ShowButton");
    EXPECT_TRUE(object("Canvas/Hidden").shown());
    // A click also selects the button, which is where keyboard navigation goes on from.
    EXPECT_EQ(engine->selected(), &object("Canvas/ShowButton"));
    EXPECT_TRUE(near(at("Canvas/Hidden"), 0xfd, 0xd8, 0x35)) << at("Canvas/Hidden");

    click("Canvas/HideButton");
    EXPECT_FALSE(object("Canvas/Red").shown());
    EXPECT_TRUE(near(at(frame(), centre("Canvas/Red")), 255, 255, 255));
}

TEST_F(PlayerTest, ReleaseOutsideTheButtonDoesNotPress)
{
    // The events are queued with no frame between them, so their order alone tells the story:
    // press on the button, move away while held, release over Blue.
    testing::push_mouse_button(player->window_point(centre("Canvas/ShowButton")), true);
    testing::push_mouse_motion(player->window_point(centre("Canvas/Blue")), true);
    testing::push_mouse_button(player->window_point(centre("Canvas/Blue")), false);
    frames(2);
    EXPECT_FALSE(object("Canvas/Hidden").shown());
}

TEST_F(PlayerTest, DisabledButtonLooksGreyedAndIgnoresClicks)
{
    click("Canvas/LockedButton");
    EXPECT_FALSE(object("Canvas/Hidden").shown());
    Rect locked = layout::screen_rect(object("Canvas/LockedButton"));
    Rect live = layout::screen_rect(object("Canvas/ShowButton"));
    Image image = frame();
    Pixel a = at(image, { locked.x + 12, locked.y + locked.h * 0.3f });
    Pixel b = at(image, { live.x + 12, live.y + live.h * 0.3f });
    // Same colour in the scene; the locked one is paler and less saturated.
    EXPECT_GT(a.r, b.r + 40) << a << " vs " << b;
    // Blending towards a paler colour narrows the gap between channels. The live button has about
    // 160 - 67 = 93 between green and red, and the locked one must have less.
    EXPECT_LT(a.g - a.r, b.g - b.r) << a << " vs " << b;
}

TEST_F(PlayerTest, PressedButtonLooksDarker)
{
    Rect r = layout::screen_rect(object("Canvas/ShowButton"));
    Vec2 spot { r.x + 12, r.y + r.h * 0.3f };
    Pixel before = at(frame(), spot);
    testing::push_mouse_button(player->window_point(centre("Canvas/ShowButton")), true);
    // The press needs a frame of its own before the capture; with the release already queued, the
    // held look could be over by then.
    frames(1);
    Pixel held = at(frame(), spot);
    // Green starts near 160, so the held button must come out below about 140.
    EXPECT_LT(held.g, before.g - 20) << held << " vs " << before;
    testing::push_mouse_button(player->window_point(centre("Canvas/ShowButton")), false);
    frames(1);
    EXPECT_TRUE(object("Canvas/Hidden").shown());
}

TEST_F(PlayerTest, TouchPressesLikeTheMouse)
{
    Vec2 c = centre("Canvas/ShowButton");
    // Finger positions run from 0 to 1 with y down, unlike the layout's y. A centre at (270, 240)
    // in the 540 by 960 window becomes (0.5, 0.75).
    Vec2 n { c.x / float(player->width()), 1 - c.y / float(player->height()) };
    testing::push_finger(3, n, 0);
    testing::push_finger(4, { 0.9f, 0.1f }, 0); // a second finger presses nothing
    // The first finger lifts while the second is still down, so the press has to be followed by
    // finger id.
    testing::push_finger(3, n, 2);
    testing::push_finger(4, { 0.9f, 0.1f }, 2);
    frames(2);
    EXPECT_TRUE(object("Canvas/Hidden").shown());
}

TEST_F(PlayerTest, TypingEditsTheFocusedInputAtTheCaret)
{
    auto& input = *object("Canvas/NameInput").get<TextInput>();
    testing::push_text("ignored");
    frames(1);
    EXPECT_EQ(input.text, "") << "no field has the focus yet";
    EXPECT_FALSE(player->text_input_active());

    click("Canvas/NameInput");
    EXPECT_TRUE(player->text_input_active());
    testing::push_text("Jo");
    testing::push_text("ão");
    frames(1);
    EXPECT_EQ(input.text, "João");
    testing::push_key(Key::Backspace);
    frames(1);
    EXPECT_EQ(input.text, "Joã");
    // The caret steps over the whole of "ã", which is two bytes in UTF-8, so "ç" lands between "o"
    // and "ã". A step of one byte would split the character.
    testing::push_key(Key::Left);
    frames(1);
    testing::push_text("ç");
    frames(1);
    EXPECT_EQ(input.text, "Joçã");
    // Both keys arrive in one frame and must act in order: the caret goes to the start, then
    // Delete takes the "J" after it.
    testing::push_key(Key::Home);
    testing::push_key(Key::Delete);
    frames(1);
    EXPECT_EQ(input.text, "oçã");
    testing::push_text("ééééééééééééééé"); // the limit is 12 characters
    frames(1);
    // The limit counts characters, not bytes. Three are already there, so nine more fit and the
    // rest of the pushed text is dropped.
    EXPECT_EQ(utf8_length(input.text), 12u);
    // "oçã" is five bytes, 1 + 2 + 2. It stays at the end because the new text went in at the
    // caret, which Home had put at the start.
    EXPECT_EQ(input.text.substr(input.text.size() - 5), "oçã");

    // The typed text is drawn dark inside the field.
    Image image = frame();
    std::string error;
    ASSERT_TRUE(write_png(shot_path("first-typed.png"), image, error)) << error;
    Rect r = layout::screen_rect(object("Canvas/NameInput"));
    int dark = 0;
    for (float y = r.y; y < r.y + r.h; y += 1)
        for (float x = r.x; x < r.x + r.w; x += 1) {
            Pixel p = at(image, { x, y });
            dark += p.r < 90 && p.g < 90 && p.b < 90;
        }
    EXPECT_GT(dark, 100);

    // Enter ends the editing: the field loses the focus and the player turns SDL's text input off
    // again.
    testing::push_key(Key::Enter);
    frames(1);
    EXPECT_EQ(engine->events().focused_input(), nullptr);
    EXPECT_FALSE(player->text_input_active());
}

TEST_F(PlayerTest, DropdownOpensAndChoosesAnOption)
{
    auto& state = *object("Canvas/State").get<Dropdown>();
    click("Canvas/State");
    ASSERT_EQ(engine->events().open_dropdown(), &state);
    DropdownList list = engine->events().dropdown_list(*engine);
    ASSERT_EQ(list.rows, 5);
    // Rows count from 0, so this is the third one, and choosing it must give the value 2.
    Rect row = list.row(2);
    // The open list covers what lies below it.
    Pixel p = at(frame(), { row.x + row.w * 0.9f, row.y + row.h / 2 });
    EXPECT_TRUE(near(p, 255, 255, 255)) << p;
    std::string error;
    ASSERT_TRUE(write_png(shot_path("first-dropdown.png"), frame(), error)) << error;

    // The row's rect comes from the open list and not from an object's path, so the click is
    // pushed by position instead of through click().
    testing::push_click(player->window_point({ row.x + row.w / 2, row.y + row.h / 2 }));
    frames(2);
    EXPECT_EQ(state.value(), 2);
    EXPECT_EQ(state.caption(), "Ceará");
    EXPECT_EQ(engine->events().open_dropdown(), nullptr);
    EXPECT_TRUE(object("Canvas/Chosen").shown()) << "the change event ran";
}

TEST_F(PlayerTest, PressOutsideAnOpenListOnlyClosesIt)
{
    click("Canvas/State");
    ASSERT_NE(engine->events().open_dropdown(), nullptr);
    // The press lands on a working button, yet the open list uses it up; otherwise Hidden would be
    // shown.
    click("Canvas/ShowButton");
    EXPECT_EQ(engine->events().open_dropdown(), nullptr);
    EXPECT_FALSE(object("Canvas/Hidden").shown());
}

TEST_F(PlayerTest, EscapeClosesAListFirstThenIsTheBackKey)
{
    click("Canvas/State");
    // With a list open, Escape is used up by closing it and must not reach the game as the back
    // key as well.
    testing::push_key(Key::Escape);
    frames(1);
    EXPECT_EQ(engine->events().open_dropdown(), nullptr);
    EXPECT_FALSE(engine->input().back_down());
    testing::push_key(Key::Escape);
    frames(1);
    EXPECT_TRUE(engine->input().back_down());
    frames(1);
    EXPECT_FALSE(engine->input().back_down()) << "one frame only";
    testing::push_key(Key::Back);
    frames(1);
    EXPECT_TRUE(engine->input().back_down());
}

TEST_F(PlayerTest, TabWalksTheControlsAndEnterPresses)
{
    testing::push_key(Key::Tab);
    frames(1);
    EXPECT_EQ(engine->selected(), &object("Canvas/ShowButton"));
    EXPECT_TRUE(engine->events().keyboard_navigation());
    testing::push_key(Key::Enter);
    frames(1);
    EXPECT_TRUE(object("Canvas/Hidden").shown());
    // The locked button is skipped: after the hide and sound buttons comes the field.
    for (int i = 0; i < 3; ++i)
        testing::push_key(Key::Tab);
    // The three Tabs are handled in a single frame, one control each: hide button, sound button,
    // field.
    frames(1);
    EXPECT_EQ(engine->selected(), &object("Canvas/NameInput"));
    // Reaching the field by Tab gives it the text focus too, so typing can start without a click.
    EXPECT_NE(engine->events().focused_input(), nullptr);
}

TEST_F(PlayerTest, SoundButtonPlaysThroughTheMixer)
{
    ASSERT_NE(player->audio(), nullptr);
    ASSERT_TRUE(player->audio()->open()) << "SDL_AUDIODRIVER=dummy opens a device";
    click("Canvas/SoundButton");
    EXPECT_EQ(object("Canvas/SoundButton").get<SoundSource>()->play_count(), 1);
    // play_count shows that the scene asked for the sound, and this shows that the mixer took it
    // on.
    EXPECT_EQ(player->audio()->playing(), 1);
}

TEST_F(PlayerTest, LoadingAnotherSceneSilencesTheOldOne)
{
    click("Canvas/SoundButton");
    ASSERT_EQ(player->audio()->playing(), 1);
    // The old scene's source goes away with its scene, so its sound has to be stopped during the
    // change.
    engine->load_scene("second");
    frames(2);
    EXPECT_EQ(engine->current_scene_name(), "second");
    EXPECT_EQ(player->audio()->playing(), 0);
}

TEST_F(PlayerTest, QuitEndsTheLoop)
{
    testing::push_quit();
    EXPECT_FALSE(player->step(1.0 / 60));
    // The quit request stays in force: run() returns at once with 0, the exit code of a normal
    // end.
    EXPECT_EQ(player->run(), 0);
}

} // namespace
} // namespace tavrosk::sdl
