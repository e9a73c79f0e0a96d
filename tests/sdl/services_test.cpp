/*
 * Checks the services around the player one at a time, largely without a window: screenshot plans,
 * dialogs, sound, PNG files, the photo folder and a player that finds no display. In the dialog
 * tests a lambda stands in for the message box and returns the index of the choice, while the
 * audio tests take a sound source from a loaded scene. Settings read from the environment are held
 * by ScopedEnv objects local to each test.
 */
#include "player_fixture.h"

#include "platform/sdl/audio.h"
#include "platform/sdl/capture.h"
#include "platform/sdl/dialogs.h"
#include "platform/ui/widgets.h"
#include "support/scoped_env.h"

namespace tavrosk::sdl {
namespace {

TEST(ScreenshotPlan, ParsesEntriesInTimeOrder)
{
    std::vector<ScheduledShot> shots;
    std::string error;
    // Commas separate the entries and the first colon ends the time. The times 6.5, 1, 3 come out
    // as 1, 3, 6.5.
    ASSERT_TRUE(parse_screenshot_plan("6.5:/tmp/menu.png,1:splash.png,3:/tmp/a:b.png", shots, error)) << error;
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[0].file, "splash.png");
    EXPECT_DOUBLE_EQ(shots[1].at, 3);
    EXPECT_EQ(shots[1].file, "/tmp/a:b.png") << "only the first colon separates";
    EXPECT_DOUBLE_EQ(shots[2].at, 6.5);
}

TEST(ScreenshotPlan, RefusesMalformedEntries)
{
    // In order: no time, a time that is not a number, a negative time, no file name, an empty
    // entry in the middle and one after a last comma.
    for (const char* plan : { "splash.png", "x:splash.png", "-1:a.png", "2:", "1:a.png,,2:b.png", "1:a.png," }) {
        std::vector<ScheduledShot> shots;
        std::string error;
        EXPECT_FALSE(parse_screenshot_plan(plan, shots, error)) << plan;
        EXPECT_NE(error.find("SECONDS:FILE.png"), std::string::npos) << plan;
    }
}

TEST(ScreenshotPlan, EnvironmentAddsToTheOptions)
{
    // Shots the caller already planned stay; the environment's join them in time order.
    PlayerOptions o;
    std::string error;
    ASSERT_TRUE(parse_screenshot_plan("1:a.png,5:c.png", o.screenshots, error)) << error;
    // Captures the options by reference, so each call lists the shots as they stand at that
    // moment.
    const auto files = [&o] {
        std::vector<std::string> out;
        for (const auto& shot : o.screenshots)
            out.push_back(shot.file);
        return out;
    };
    // Both variables start out unset, so values from the shell that runs the tests cannot change
    // the result.
    test::ScopedEnv shots("TAVROSK_SCREENSHOT_AT", nullptr);
    test::ScopedEnv quit("TAVROSK_QUIT_AFTER", nullptr);
    EXPECT_TRUE(apply_environment(o, error)) << error;
    EXPECT_EQ(files(), (std::vector<std::string> { "a.png", "c.png" })) << "nothing set, nothing changed";
    EXPECT_DOUBLE_EQ(o.quit_after, PlayerOptions {}.quit_after);

    // The shot at 2 seconds has to land between those planned for 1 and 5, not at the end.
    shots.set("2:b.png");
    quit.set("4.5");
    EXPECT_TRUE(apply_environment(o, error)) << error;
    EXPECT_EQ(files(), (std::vector<std::string> { "a.png", "b.png", "c.png" }));
    EXPECT_DOUBLE_EQ(o.quit_after, 4.5);
    // A value that is not a number fails the call, and the error names the variable so that the
    // user can find it.
    quit.set("soon");
    EXPECT_FALSE(apply_environment(o, error));
    EXPECT_NE(error.find("TAVROSK_QUIT_AFTER"), std::string::npos) << error;
}

// Builds dialogs whose callbacks write "title:label" into calls, which shows both which callback
// ran and in what order. The callbacks hold a pointer to this object, so it must outlive the
// dialogs; the tests declare it before SdlDialogs.
struct DialogLog {
    std::vector<std::string> calls;
    std::shared_ptr<ConfirmDialog> make(const std::string& title)
    {
        auto d = std::make_shared<ConfirmDialog>();
        d->title = title;
        d->message = "Excluir perfil?";
        // The order matters, as the presenter answers by index: 0 is Cancel and 1 is Ok.
        d->choices = { { "Cancel", [this, title] { calls.push_back(title + ":Cancel"); } },
            { "Ok", [this, title] { calls.push_back(title + ":Ok"); } } };
        d->on_dismiss = [this, title] { calls.push_back(title + ":dismiss"); };
        return d;
    }
};

TEST(Dialogs, WaitForTheEndOfTheFrameThenRunTheChosenCallback)
{
    DialogLog log;
    // One answer for each dialog: 1 picks Ok for A, and -1 stands for closing B without a choice.
    std::vector<int> answers = { 1, -1 };
    std::vector<std::string> shown;
    SdlDialogs dialogs([&](const ConfirmDialog& d) {
        shown.push_back(d.title);
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
    });
    dialogs.show(log.make("A"));
    dialogs.show(log.make("B"));
    EXPECT_TRUE(shown.empty()) << "showing never blocks the behaviour that asked";
    EXPECT_EQ(dialogs.open_dialog()->title, "A");
    // A single call works through the whole queue in the order the dialogs were shown.
    dialogs.present_pending();
    EXPECT_EQ(shown, (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(log.calls, (std::vector<std::string> { "A:Ok", "B:dismiss" }));
    EXPECT_EQ(dialogs.open_dialog(), nullptr);
}

TEST(Dialogs, AnswerByLabelBeforeTheBoxIsShown)
{
    DialogLog log;
    int presented = 0;
    // Counts the call, then returns 0 through the comma operator. The count must stay at zero
    // here, since dialogs answered in advance are never presented.
    SdlDialogs dialogs([&](const ConfirmDialog&) { return ++presented, 0; });
    dialogs.show(log.make("A"));
    // An unknown label is refused and leaves the dialog open, so the next answer still finds it.
    EXPECT_FALSE(dialogs.answer("Maybe"));
    EXPECT_TRUE(dialogs.answer("Cancel"));
    EXPECT_FALSE(dialogs.answer("Cancel")) << "nothing is open any more";
    dialogs.show(log.make("B"));
    EXPECT_TRUE(dialogs.answer(""));
    dialogs.present_pending();
    EXPECT_EQ(presented, 0);
    EXPECT_EQ(log.calls, (std::vector<std::string> { "A:Cancel", "B:dismiss" }));
}

TEST(Dialogs, ACallbackMayShowTheNextDialog)
{
    DialogLog log;
    SdlDialogs* self = nullptr;
    SdlDialogs dialogs([&](const ConfirmDialog& d) { return d.title == "A" ? 1 : 0; });
    self = &dialogs;
    auto a = log.make("A");
    // Replaces A's Ok callback, so A itself leaves nothing in the log. The callback adds B to the
    // queue while present_pending is still working on it, and the same call must present B too.
    a->choices[1].on_press = [&] { self->show(log.make("B")); };
    dialogs.show(a);
    dialogs.present_pending();
    EXPECT_EQ(log.calls, (std::vector<std::string> { "B:Cancel" }));
}

// Sound sources need a scene; a one-object scene of the fixture content gives them one.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The drivers have to be chosen before a test opens the audio device, as SDL reads the
        // variable at that point.
        choose_drivers();
        EngineConfig config;
        config.content_dir = fixture_content();
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        ASSERT_TRUE(engine->load_build_list(error)) << error;
        ASSERT_TRUE(engine->load_now("first", error)) << error;
        source = engine->scene()->find_path("Canvas/SoundButton")->get<SoundSource>();
        // A copy gives a second, separate source, so the tests can tell whether stopping one
        // leaves the other alone.
        other = std::make_unique<SoundSource>(*source);
    }
    // Declared before the engine so that it is destroyed after it. The source pointer below
    // belongs to the engine's scene and is valid only while that scene is loaded.
    Registry registry;
    std::unique_ptr<Engine> engine;
    SoundSource* source = nullptr;
    std::unique_ptr<SoundSource> other;
};

TEST_F(AudioTest, SeveralClipsPlayAtOnceAndStopBySource)
{
    SdlAudio audio(engine->log());
    ASSERT_TRUE(audio.open());
    std::string clip = engine->content_path("sounds/beep.wav");
    audio.play(*source, clip);
    audio.play(*other, clip);
    audio.play(*source, clip);
    EXPECT_EQ(audio.playing(), 3);
    // Stops both sounds of this source, so 3 goes down to the one started by the copy.
    audio.stop(*source);
    EXPECT_EQ(audio.playing(), 1);
    audio.stop_all();
    EXPECT_EQ(audio.playing(), 0);
}

TEST_F(AudioTest, MissingClipIsReportedOnce)
{
    SdlAudio audio(engine->log());
    audio.play(*source, engine->content_path("sounds/none.wav"));
    audio.play(*source, engine->content_path("sounds/none.wav"));
    int lines = 0;
    for (const auto& l : engine->log().lines())
        lines += l.find("none.wav") != std::string::npos;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(audio.playing(), 0);
}

TEST_F(AudioTest, WithoutADeviceSoundsAreOffAndSaidSoOnce)
{
    {
        // Overrides the dummy driver picked in SetUp with a name SDL does not know, which makes
        // opening the device fail.
        test::ScopedEnv no_driver("SDL_AUDIODRIVER", "no-such-driver");
        SdlAudio audio(engine->log());
        EXPECT_FALSE(audio.open());
        audio.play(*source, engine->content_path("sounds/beep.wav"));
        audio.stop(*source);
        EXPECT_EQ(audio.playing(), 0);
    }
    // One line in the whole log: the failed open is reported, and the play and stop after it add
    // nothing.
    ASSERT_EQ(engine->log().lines().size(), 1u);
    EXPECT_NE(engine->log().lines()[0].find("sounds are off"), std::string::npos);
}

TEST(PngFile, RoundTripKeepsEveryPixel)
{
    Image image;
    image.width = 3;
    image.height = 2;
    // Four bytes per pixel, 3 * 2 * 4 = 24 in all. The half-transparent pixel would change if
    // colours were multiplied by alpha on the way, 40, 50, 60 becoming about 20, 25, 30.
    image.rgba = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255, 40, 50, 60, 128, 0, 0, 0, 0 };
    std::string path = shot_path("roundtrip.png"), error;
    ASSERT_TRUE(write_png(path, image, error)) << error;
    Image back;
    ASSERT_TRUE(read_png(path, back, error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.rgba, image.rgba);
    EXPECT_FALSE(write_png("/nonexistent-dir/x.png", image, error));
    EXPECT_FALSE(read_png(shot_path("missing.png"), back, error));
    EXPECT_FALSE(write_png(path, Image {}, error)) << "no pixels";
}

TEST(PhotoAlbum, PicturesFolderOfTheDesktop)
{
    std::string config = shot_path("xdg-config");
    std::filesystem::create_directories(config);
    test::ScopedEnv config_home("XDG_CONFIG_HOME", config.c_str());
    test::ScopedEnv home("HOME", "/home/ana");
    test::ScopedEnv pictures("XDG_PICTURES_DIR", nullptr);
    // The config folder stays between runs, so the file is removed first to test the fallback to
    // Pictures under the home folder.
    std::filesystem::remove(config + "/user-dirs.dirs");
    EXPECT_EQ(pictures_album(), "/home/ana/Pictures/Tavrosk");
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // read. $HOME inside it has to be expanded.
    std::ofstream(config + "/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Imagens\"\n";
    EXPECT_EQ(pictures_album(), "/home/ana/Imagens/Tavrosk");
    // The variable wins over the file, which is still there.
    pictures.set("/srv/fotos");
    EXPECT_EQ(pictures_album(), "/srv/fotos/Tavrosk");
}

TEST(NoDisplay, PlayerReportsInsteadOfCrashing)
{
    test::ScopedEnv display("DISPLAY", nullptr);
    // Asking for X11 with no DISPLAY leaves SDL no video to open, while the dummy driver would
    // have succeeded.
    test::ScopedEnv driver("SDL_VIDEODRIVER", "x11");
    Registry registry;
    EngineConfig config;
    config.content_dir = fixture_content();
    Engine engine(registry, config);
    engine.log().set_echo(false);
    {
        Player player(engine, {});
        EXPECT_FALSE(player.ok());
        EXPECT_NE(player.error().find("video"), std::string::npos) << player.error();
        EXPECT_FALSE(player.step(1.0 / 60));
        // A player that never opened returns 1, unlike the 0 after a normal quit.
        EXPECT_EQ(player.run(), 1);
    }
    // The player has been destroyed by now, and the engine must hold no backend from it before it
    // runs on alone.
    EXPECT_EQ(engine.audio(), nullptr);
    // The engine goes on headless.
    std::string error;
    ASSERT_TRUE(engine.load_build_list(error)) << error;
    ASSERT_TRUE(engine.load_now("first", error)) << error;
    engine.run_frame(1.0 / 60);
    engine.run_frame(1.0 / 60);
    EXPECT_EQ(engine.current_scene_name(), "first");
}

} // namespace
} // namespace tavrosk::sdl
