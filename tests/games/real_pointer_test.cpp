#include "game_fixture.h"

#include "games/drag_boards.h"
#include "platform/ui/layout.h"

using namespace tavrosk;
using namespace tavrosk::test;

namespace {

// The drag boards in the real step-through scene, dragged with the pointer as in the window:
// pointer down on the picture, moves, up over its place. The picture is no control, so the
// board finds it by what lies under the press.
struct RealPointerTest : GameTest {
    void open_real(const std::string& scene)
    {
        EngineConfig config;
        config.content_dir = TAVROSK_CONTENT_DIR;
        config.data_dir = dir.file("data");
        std::filesystem::create_directories(config.data_dir);
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        ASSERT_TRUE(engine->load_build_list(error)) << error;
        ASSERT_TRUE(engine->load_now(scene, error)) << error;
        frame();
    }
    Vec2 centre(const std::string& path)
    {
        Rect r = layout::screen_rect(at(path));
        return { r.x + r.w / 2, r.y + r.h / 2 };
    }
    void pointer_drag(Vec2 from, Vec2 to)
    {
        Input& in = engine->input();
        in.queue_pointer(Input::PointerPhase::Down, from);
        frame();
        for (int i = 1; i <= 5; ++i) {
            float t = i / 5.0f;
            in.queue_pointer(Input::PointerPhase::Move, { from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t });
            frame();
        }
        in.queue_pointer(Input::PointerPhase::Up, to);
        frame();
    }
};

TEST_F(RealPointerTest, APictureDraggedOntoItsPlaceIsPlacedAndElsewhereGoesHome)
{
    open_real("jogo1");
    call("jogo7", "intro");
    frame();
    const std::string screen = "Canvas/Telas/Passo1/";
    ASSERT_TRUE(at(screen + "Image").shown_in_hierarchy());
    Vec3 home = at(screen + "drop4").position();
    // "Image" belongs on placeHolder4; dropped on placeHolder3 it goes home.
    pointer_drag(centre(screen + "Image"), centre(screen + "placeHolder3"));
    EXPECT_TRUE(at(screen + "Image").shown());
    EXPECT_NEAR(at(screen + "Image").position().x, home.x, 0.01);
    pointer_drag(centre(screen + "Image"), centre(screen + "placeHolder4"));
    EXPECT_FALSE(at(screen + "Image").shown()) << "placed: the picture is hidden";
    EXPECT_TRUE(game<DragBoard>("touch").dragged[3]->shown()) << "and its mark shown";
}

} // namespace
