// The colour board and the word hunt in a real window, played with synthetic mouse and touch
// events: a colour hides where it was, its half-size icon follows the pointer, and it lands
// where the pointer lets go; a clicked word turns into its answer.
#include "player_fixture.h"

#include "app/app_registry.h"
#include "games/drag_and_drop.h"
#include "games/word_selection.h"

namespace tavrosk::sdl {
namespace {

// A scene of the real content in a window.
class SceneWindow : public PlayerTest {
protected:
    // Runs before SetUp, which builds the engine from this registry and loads the first scene
    // straight away; behaviours registered any later would come too late for that load.
    SceneWindow() { register_app_behaviours(registry); }
    std::string content() const override { return TAVROSK_CONTENT_DIR; }
    // Touch events carry fractions of the window counted from the top, while the engine's screen
    // points count pixels with y upwards, so y is flipped: in a window 600 high, y 450 becomes 1 -
    // 0.75 = 0.25.
    Vec2 touch_point(Vec2 screen) const
    {
        return { screen.x / float(player->width()), 1 - screen.y / float(player->height()) };
    }
    void shot(const std::string& name)
    {
        std::string error;
        EXPECT_TRUE(write_png(shot_path(name), frame(), error)) << error;
    }
};

class ColourBoardWindow : public SceneWindow {
protected:
    std::string first_scene() const override { return "ar3_etapa2"; }
    // Null is an expected answer when no colour is being dragged, so the lookup goes straight to
    // the scene; object() would report the missing path as a failure.
    Object* icon() { return engine->scene()->find_path("DragAndDropCanvas/Icon"); }
};

class WordHuntWindow : public SceneWindow {
protected:
    std::string first_scene() const override { return "checkpoint2"; }
};

TEST_F(WordHuntWindow, ClickedWordsTurnIntoTheirAnswersOrShakeAway)
{
    const std::string level = "Canvas/Game/Level1/Words/";
    click(level + "Word_book");
    frames(45); // the shake, then the words are released
    for (const char* w : { "Word_mom", "Word_dad" }) {
        click(level + w);
        // Sixty steps of 1/60 s give each right word a full second to change before the alphas are
        // read.
        frames(60);
    }
    auto& mom = *object(level + "Word_mom").get<WordButtonBehaviour>();
    EXPECT_EQ(mom.buttonText->color.a, 0.0f);
    EXPECT_EQ(mom.answerText->color.a, 1.0f);
    EXPECT_EQ(object("Canvas/Score/ScoreText").get<Label>()->text, "10");
    // The word that was not clicked must still take clicks, while the wrong one stays shut even
    // after the others are released.
    EXPECT_TRUE(object(level + "Word_baby").get<Button>()->interactable);
    EXPECT_FALSE(object(level + "Word_book").get<Button>()->interactable);
    shot("checkpoint2_level1.png");
}

TEST_F(ColourBoardWindow, TheMouseDragsAColourOntoItsName)
{
    Vec2 from = centre("Canvas/Board/tray2/vermelho");
    Vec2 to = centre("Canvas/Board/drop1");
    Vec2 mid { (from.x + to.x) / 2, (from.y + to.y) / 2 };
    EXPECT_TRUE(near(at(frame(), from), 0xe5, 0x3e, 0x3e)) << at(frame(), from);

    // Each event gets a frame of its own, so the press, the move and the release reach the board
    // as separate steps of one drag.
    testing::push_mouse_button(player->window_point(from), true);
    frames(1);
    testing::push_mouse_motion(player->window_point(mid), true);
    frames(1);
    ASSERT_NE(icon(), nullptr) << "the drag began";
    Rect r = layout::screen_rect(*icon());
    // The hidden colour still has its place in the layout, so its rectangle can serve as the
    // measure for the half-size icon.
    Rect item = layout::screen_rect(object("Canvas/Board/tray2/vermelho"));
    EXPECT_NEAR(r.x + r.w / 2, mid.x, 2);
    EXPECT_NEAR(r.y + r.h / 2, mid.y, 2);
    EXPECT_NEAR(r.w, item.w / 2, 1);
    Image during = frame();
    EXPECT_TRUE(near(at(during, mid), 0xe5, 0x3e, 0x3e)) << "the icon shows the colour: " << at(during, mid);
    EXPECT_TRUE(near(at(during, from), 240, 247, 255)) << "the colour is hidden, its cell shows: " << at(during, from);
    shot("colour_board_dragging.png");

    testing::push_mouse_motion(player->window_point(to), true);
    frames(1);
    testing::push_mouse_button(player->window_point(to), false);
    frames(2);
    EXPECT_EQ(icon(), nullptr);
    EXPECT_NE(engine->scene()->find_path("Canvas/Board/drop1/vermelho"), nullptr);
    Image after = frame();
    EXPECT_TRUE(near(at(after, to), 0xe5, 0x3e, 0x37)) << at(after, to);
    EXPECT_TRUE(near(at(after, from), 0xe5, 0x3e, 0x37)) << "the palette keeps its colour: " << at(after, from);
}

TEST_F(ColourBoardWindow, AFingerDragsLikeTheMouseAndAWrongNameSendsTheColourBack)
{
    Vec2 from = centre("Canvas/Board/tray5/verde");
    struct Case {
        const char* cell;
        bool taken;
    } cases[] = { { "Canvas/Board/drop1", false }, { "Canvas/Board/drop2", true } };
    // Both rounds start from the same palette cell. The first drop is refused and the second
    // taken, so the second can only begin if the first left the colour in its tray.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        Vec2 to = centre(c.cell);
        testing::push_finger(1, touch_point(from), 0);
        frames(1);
        // A move of 60 upwards begins the drag before the finger goes to the cell. The last
        // argument is 0 for down, 1 for moving and 2 for up.
        testing::push_finger(1, touch_point({ from.x, from.y + 60 }), 1);
        frames(1);
        ASSERT_NE(icon(), nullptr);
        testing::push_finger(1, touch_point(to), 1);
        frames(1);
        testing::push_finger(1, touch_point(to), 2);
        frames(2);
        EXPECT_EQ(engine->scene()->find_path((std::string(c.cell) + "/verde").c_str()) != nullptr, c.taken);
        EXPECT_NE(engine->scene()->find_path("Canvas/Board/tray5/verde"), nullptr);
    }
    shot("colour_board_after_touch.png");
}

} // namespace
} // namespace tavrosk::sdl
