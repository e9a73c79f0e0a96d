// The toys and the photo in a real window on the demo camera: the camera's picture reaches the
// screen, and the photo step saves the screen to the photo album, as a shot and as a named
// screenshot.
#include "player_fixture.h"

#include "app/app_registry.h"
#include "camera/preview.h"
#include "core/data_model.h"
#include "platform/io/virtual_camera.h"

#include <regex>

namespace tavrosk::sdl {
namespace {

class PhotoWindow : public PlayerTest {
protected:
    PhotoWindow()
    {
        register_app_behaviours(registry);
        m_album = std::filesystem::temp_directory_path() / ("tavrosk-album-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_album);
    }
    ~PhotoWindow() override { std::filesystem::remove_all(m_album); }
    std::string content() const override { return TAVROSK_CONTENT_DIR; }
    std::string first_scene() const override { return "ar2"; }
    PlayerOptions options() const override
    {
        PlayerOptions o;
        o.photo_dir = m_album.string();
        return o;
    }
    void prepare(Engine& e) override
    {
        m_cameras = std::make_unique<VirtualCameras>(std::string(TAVROSK_CONTENT_DIR) + "/cameras", e.log());
        e.set_camera(m_cameras.get());
    }
    std::vector<std::filesystem::path> album(const std::string& pattern)
    {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(m_album, ec))
            if (std::regex_match(f.path().filename().string(), std::regex(pattern)))
                out.push_back(f.path());
        return out;
    }

    std::filesystem::path m_album;
    std::unique_ptr<VirtualCameras> m_cameras;
};

TEST_F(PhotoWindow, TheCameraPictureIsOnTheScreenAndTheShotsGoToTheAlbum)
{
    frames(3);
    // The demo room's wall is cream and its floor brown where the preview is not covered.
    Image shown = frame();
    Pixel wall = at(shown, { player->width() * 0.5f, player->height() * 0.45f });
    EXPECT_TRUE(wall.r > 200 && wall.g > 190 && wall.b < 220 && wall.b > 150)
        << wall.r << " " << wall.g << " " << wall.b;
    std::string error;
    EXPECT_TRUE(write_png(shot_path("ar2_toys_demo_camera.png"), shown, error)) << error;

    click("Canvas/ToyStep/BtnFoto");
    frames(3);
    ASSERT_TRUE(object("Canvas/PhotoStep").shown());
    // No school here: the toy step's report fails, and its message is closed first.
    if (object("Popup").shown())
        click("Popup/OK");
    click("Canvas/PhotoStep/BtnFoto");
    EXPECT_TRUE(engine->log().contains(">>>>>> Fotografei"));
    auto shots = album(R"(Tavrosk-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-\d{3}\.png)");
    ASSERT_EQ(shots.size(), 1u);
    Image photo;
    ASSERT_TRUE(read_png(shots[0].string(), photo, error)) << error;
    EXPECT_EQ(photo.width, player->width());
    EXPECT_EQ(photo.height, player->height());

    static_cast<Photo_scene*>(engine->scene()->behaviours_of("Photo_scene").front())->StartCaptureIt();
    frames(1);
    EXPECT_TRUE(engine->log().contains("Fotografei <<<<<< "));
    auto named = album(R"(Screenshot\d\d-\d\d-\d{4}-\d\d-\d\d-\d\d\.png)");
    ASSERT_EQ(named.size(), 1u);
    Image screenshot;
    ASSERT_TRUE(read_png(named[0].string(), screenshot, error)) << error;
    EXPECT_EQ(screenshot.width, player->width());
    // The screenshot is the screen: the photo step's backdrop where the pages are not.
    Image now = frame();
    Vec2 p { player->width() * 0.05f, player->height() * 0.5f };
    Pixel a = pixel_at(screenshot, p), b = at(now, p);
    EXPECT_TRUE(near(a, b.r, b.g, b.b, 3));
    EXPECT_TRUE(write_png(shot_path("ar2_photo_step.png"), now, error)) << error;
    model() = DataModel();
}

TEST_F(PhotoWindow, ANewCameraFrameRedrawsOnlyThePreview)
{
    click("Canvas/ToyStep/BtnFoto");
    if (object("Popup").shown())
        click("Popup/OK");
    frames(30); // the step has settled
    auto& cam = *static_cast<webcam*>(engine->scene()->behaviours_of("webcam").front());
    ASSERT_TRUE(cam.tex);
    Rect r = layout::screen_rect(object("Canvas/PhotoStep/WebcamView/Display"));
    double area = double(r.w) * double(r.h);
    int seen = 0;
    for (int i = 0; i < 60 && seen < 2; ++i) {
        std::uint64_t before = cam.tex->frames();
        frames(1);
        if (cam.tex->frames() == before) {
            EXPECT_EQ(player->redrawn_pixels(), 0u); // nothing moves between camera frames
            continue;
        }
        ++seen;
        EXPECT_GE(double(player->redrawn_pixels()), area * 0.98);
        EXPECT_LE(double(player->redrawn_pixels()), area * 1.05);
    }
    EXPECT_EQ(seen, 2);
    model() = DataModel();
}

// The globe and farm or wild played in a window, with a screenshot of each step for a person to
// look at (build/*/sdl-screenshots).
class ActivityWindow : public PlayerTest {
protected:
    ActivityWindow() { register_app_behaviours(registry); }
    std::string content() const override { return TAVROSK_CONTENT_DIR; }
    std::string first_scene() const override { return "ar-menu"; }
    void open(const std::string& button, const std::string& scene)
    {
        click("Canvas/popup/Close");
        click(button);
        frames(3);
        ASSERT_EQ(engine->current_scene_name(), scene);
    }
    void shot(const std::string& name)
    {
        std::string error;
        EXPECT_TRUE(write_png(shot_path(name), frame(), error)) << error;
    }
    void seconds(double s) { frames(int(s * 60 + 0.5)); }
    // Whether the picture at path is drawn: its centre is not the colour behind it.
    bool drawn_over(const std::string& path, int r, int g, int b) { return !near(at(path), r, g, b, 20); }
};

TEST_F(ActivityWindow, TheGlobeShowsItsPinAndItsQuestions)
{
    open("Canvas/BtnAR1", "ar1");
    seconds(4.3);
    click("Canvas/Intro/R2");
    click("Canvas/BtnStart");
    seconds(3.1);
    EXPECT_TRUE(object("Canvas/Globe/Brazil/Flag").shown());
    EXPECT_TRUE(drawn_over("Canvas/Globe/Brazil/Flag", 0xeb, 0xf8, 0xff));
    shot("ar1_country_question.png");
    click("Canvas/Panels/P0/Country/brazil");
    EXPECT_TRUE(object("Canvas/Panels/P0/Nationality").shown());
    shot("ar1_nationality_question.png");
    model() = DataModel();
}

TEST_F(ActivityWindow, FarmOrWildThenTheColourBoard)
{
    open("Canvas/BtnAR3", "ar3");
    click("Canvas/Intro/Comecar");
    EXPECT_TRUE(drawn_over("Canvas/AnimalStep/Animals/A0/Figura", 0xff, 0xff, 0xff));
    shot("ar3_animal.png");
    const bool farm[12] = { false, true, true, true, false, false, true, false, false, true, true, false };
    for (int i = 0; i < 12; ++i) {
        click(farm[i] ? "Canvas/AnimalStep/Animals/BtnFarm" : "Canvas/AnimalStep/Animals/BtnWild");
        if (i == 0)
            shot("ar3_right_answer.png");
        seconds(2.1);
    }
    ASSERT_TRUE(object("Canvas/Etapa2").shown());
    frames(2);
    EXPECT_TRUE(drawn_over("Canvas/Etapa2/Board/tray2/vermelho", 0xe2, 0xe8, 0xf0));
    shot("ar3_colour_board.png");
    model() = DataModel();
}
} // namespace
} // namespace tavrosk::sdl
