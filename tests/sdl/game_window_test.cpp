// Two games of the games menu in a real window, played with the mouse as a person would: the
// grouping game's items answer to clicks, the step-through game's drag board to a mouse drag.
#include "player_fixture.h"

#include "app/app_registry.h"
#include "core/data_model.h"
#include "games/drag_boards.h"
#include "games/grouping_game.h"
#include "platform/sdl/png_file.h"
#include "support/temp_content.h"

namespace tavrosk::sdl {
namespace {

class GameWindowTest : public WindowTest {
protected:
    // Called from the test body and not from SetUp, because each test picks its own scene.
    void open(const std::string& scene)
    {
        choose_drivers();
        // The model is shared by the whole process, so it is reset here and again in TearDown;
        // otherwise one game's results would reach the next test.
        model() = DataModel {};
        register_app_behaviours(registry);
        EngineConfig config;
        config.content_dir = TAVROSK_CONTENT_DIR;
        config.data_dir = m_data.path();
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        ASSERT_TRUE(engine->load_build_list(error)) << error;
        ASSERT_TRUE(engine->load_now(scene, error)) << error;
        player = std::make_unique<Player>(*engine, PlayerOptions {});
        ASSERT_TRUE(player->ok()) << player->error();
        frames(2);
    }
    void TearDown() override
    {
        // The player was built on *engine and has to go before it.
        player.reset();
        engine.reset();
        model() = DataModel {};
    }
    // Presses at from, moves in eight equal steps with a frame after each, and releases at to.
    // From x = 0 to x = 80 the pointer stops at 10, 20 and so on up to 80, so the board sees a
    // movement and not a jump.
    void drag(Vec2 from, Vec2 to)
    {
        testing::push_mouse_motion(player->window_point(from), false);
        testing::push_mouse_button(player->window_point(from), true);
        frames(1);
        for (int i = 1; i <= 8; ++i) {
            float t = i / 8.0f;
            testing::push_mouse_motion(
                player->window_point({ from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t }), true);
            frames(1);
        }
        testing::push_mouse_button(player->window_point(to), false);
        frames(2);
    }
    void shot(const std::string& name)
    {
        Image image = frame();
        std::string error;
        EXPECT_TRUE(write_png(shot_path(name), image, error)) << error;
    }

    // Destroyed before the base class's members, so TearDown must already have reset the engine
    // that uses this directory.
    test::TempDir m_data;
};

TEST_F(GameWindowTest, TheGroupingGamesItemsAnswerToClicks)
{
    open("jogo4");
    click("Canvas/Introducao/Comecar");
    click("Canvas/Jogo/Controles/Ouvir");
    const std::string stage = "Canvas/Jogo/Etapas/Etapa1/";
    // The items are clicked in the order 1 to 5, alternating between the two panels as needed.
    for (const char* item : { "Panel1/1", "Panel2/2", "Panel1/3", "Panel2/4", "Panel1/5" })
        click(stage + item);
    auto& game = static_cast<jogo4&>(*engine->scene()->behaviours_of("jogo4").at(0));
    // child(1) is the second child, counting from zero; it is the area where the clicked items
    // collect.
    Object* area = engine->scene()->find_path("Canvas/Jogo/Etapas/Etapa1")->child(1);
    ASSERT_NE(area, nullptr);
    // Joins the one-character names in child order, so other children do not count and "12345"
    // proves both that all five arrived and in which order.
    std::string order;
    for (const auto& c : area->children())
        if (c->name().size() == 1)
            order += c->name();
    EXPECT_EQ(order, "12345");
    shot("jogo4-answered.png");
    click("Canvas/Jogo/Controles/Conferir");
    EXPECT_EQ(game.score, 10);
}

TEST_F(GameWindowTest, TheDragBoardTakesAMouseDrag)
{
    open("jogo1");
    click("Canvas/Introducao/Comecar");
    const std::string screen = "Canvas/Telas/Passo1/";
    drag(centre(screen + "Image"), centre(screen + "placeHolder4"));
    EXPECT_FALSE(object(screen + "Image").shown()) << "placed";
    // The index counts from zero, so dragged[3] belongs to placeHolder4.
    EXPECT_TRUE(static_cast<DragBoard&>(*engine->scene()->behaviours_of("touch").at(0)).dragged[3]->shown());
    shot("jogo1-placed.png");
}

} // namespace
} // namespace tavrosk::sdl
