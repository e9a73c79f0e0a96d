// The real app in a real window: start-up, the splash, the e-mail sign-in against a local school
// service, and the main menu, driven through synthetic window events and checked from pixels.
#include "player_fixture.h"

#include "app/app_registry.h"
#include "app/options.h"
#include "core/settings.h"
#include "platform/ui/widgets.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavrosk::sdl {
namespace {

namespace fs = std::filesystem;

// tavrosk-school on a loopback port with the demo students, for the length of one test.
class SchoolService {
public:
    // Gets the service ready in a fixed order: seed the database, fork the server, then poll its
    // output until it reports where it listens. On failure it returns false with the reason in
    // error, and url is set only on success.
    bool start(const fs::path& work, std::string& error)
    {
        std::string school = std::string(TAVROSK_BINARY_DIR) + "/server/tavrosk-school";
        if (!fs::exists(school)) {
            error = school + " is not built";
            return false;
        }
        std::string db = "sqlite:" + (work / "school.db").string();
        m_admin = { school, db };
        // Seeding runs to completion before the server is started on the same database, so the
        // demo students exist before the first request. The single quotes keep paths with spaces
        // as one shell word.
        std::string seed = "'" + school + "' seed-demo --db '" + db + "' >/dev/null";
        if (std::system(seed.c_str()) != 0) {
            error = "seed-demo failed";
            return false;
        }
        fs::path out = work / "school.out";
        m_pid = fork();
        if (m_pid == 0) {
            // Redirected before execl because open descriptors survive it: the server inherits
            // this file as its standard output, and the parent reads the listening line from
            // there.
            std::freopen(out.c_str(), "w", stdout);
            std::freopen((out.string() + ".err").c_str(), "w", stderr);
            // Port 0 lets the system pick a free port, so parallel runs don't collide. The real
            // port is known only from what the server prints.
            execl(school.c_str(), school.c_str(), "serve", "--db", db.c_str(), "--listen", "127.0.0.1:0",
                static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit ends the child without running the exit
            // handlers or flushing the stdio buffers it copied from the test process.
            _exit(127);
        }
        // Up to 200 tries with 50 ms pauses, so about 10 seconds. The file is reopened and read
        // from the top each time, since the line may not be written yet.
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(out);
            std::string line;
            while (std::getline(in, line))
                if (auto at = line.find("listening on "); at != std::string::npos) {
                    // 13 is the length of "listening on ", so what remains of the line is the host
                    // and port, and url gains the scheme in front.
                    url = "http://" + line.substr(at + 13);
                    return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        error = "tavrosk-school did not start";
        return false;
    }
    // An admin command (its words, without --db) with one line of standard input.
    bool admin(const std::string& args, const std::string& input = "") const
    {
        // The input is piped in by echo inside single quotes, so neither it nor the stored paths
        // may contain a single quote. args is left unquoted so that the shell splits it into
        // words.
        const std::string command
            = "echo '" + input + "' | '" + m_admin.first + "' " + args + " --db '" + m_admin.second + "' >/dev/null";
        return std::system(command.c_str()) == 0;
    }
    ~SchoolService()
    {
        // Without a child m_pid is not positive, and kill with -1 would signal every process this
        // user may signal. waitpid then reaps the child so no zombie is left.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string url;

private:
    pid_t m_pid = -1;
    std::pair<std::string, std::string> m_admin; // the binary and its database
};

class AppScreensTest : public WindowTest {
protected:
    // The school must be up first because its url goes into the options, and the settings are
    // stored before the engine is built. A failed ASSERT returns early and skips the test body,
    // but TearDown still runs, where resetting an empty pointer is harmless.
    void SetUp() override
    {
        choose_drivers();
        // The process id keeps simultaneous runs apart. Tests in one process share the path, which
        // TearDown empties between them.
        m_work = fs::temp_directory_path() / ("tavrosk-app-screens-" + std::to_string(::getpid()));
        fs::create_directories(m_work / "data");
        std::string error;
        ASSERT_TRUE(m_school.start(m_work, error)) << error;
        Options options;
        ASSERT_TRUE(
            parse_options({ "--service-url", m_school.url, "--data-dir", (m_work / "data").string() }, options, error))
            << error;
        app_settings() = options.settings;
        register_app_behaviours(registry);
        EngineConfig config;
        config.content_dir = options.content_dir;
        config.data_dir = options.data_dir;
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        ASSERT_TRUE(engine->load_build_list(error)) << error;
        ASSERT_TRUE(engine->load_now(engine->build_list().front(), error)) << error;
        player = std::make_unique<Player>(*engine, PlayerOptions {});
        ASSERT_TRUE(player->ok()) << player->error();
    }

    void TearDown() override
    {
        // The player was built on a reference to the engine, so it goes first. The service
        // outlives this function: it stops when the fixture's m_school is destroyed. The
        // error_code overload keeps a failed removal from throwing.
        player.reset();
        engine.reset();
        std::error_code ec;
        fs::remove_all(m_work, ec);
    }

    // Frames until `holds`, with real time for the network in between.
    template <class Holds> bool until(Holds holds, double seconds)
    {
        // The limit is wall-clock time, while each step advances the app by 1/60 second however
        // long it really took. The condition is tested first, so one that already holds succeeds
        // without a frame; a step that returns false ends the wait as a failure.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!holds()) {
            if (std::chrono::steady_clock::now() > deadline || !player->step(1.0 / 60))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool until_scene(const std::string& name, double seconds)
    {
        return until([&] { return engine->current_scene_name() == name; }, seconds);
    }

    void click(const std::string& path)
    {
        // Qualified, because this method hides the base one and would otherwise call itself.
        WindowTest::click(path);
        testing::push_mouse_motion({ 0, 0 }, false); // no hover look in the screenshots
        frames(1);
    }

    Image shot(const std::string& name)
    {
        // The saved picture and the returned one are the same frame, so the file shows exactly
        // what the caller's checks saw.
        Image image = frame();
        std::string error;
        EXPECT_TRUE(write_png(shot_path(name), image, error)) << error;
        return image;
    }

    // A screen that shows something: many colours, not one flat fill.
    static std::size_t colours(const Image& image)
    {
        std::set<std::uint32_t> seen;
        // Four bytes a pixel times 7 samples every seventh pixel, which is enough to tell a drawn
        // screen from a flat one. Alpha is ignored.
        for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4 * 7)
            seen.insert(std::uint32_t(image.rgba[i]) << 16 | std::uint32_t(image.rgba[i + 1]) << 8 | image.rgba[i + 2]);
        return seen.size();
    }

    // Every plain opaque button shown is drawn in its colour where its layout puts it.
    void expect_buttons_in_place(const Image& image, int at_least)
    {
        int checked = 0;
        engine->scene()->walk([&](Object& o) {
            auto* pic = o.get<Picture>();
            auto* button = o.get<Button>();
            if (!o.shown_in_hierarchy() || !button || !button->can_press() || !pic || !pic->sprite.empty()
                || pic->color.a < 1 || layout::group_alpha(o) < 1)
                return true;
            Rect r = layout::screen_rect(o);
            // Tiny buttons and those partly outside the image are skipped, as the sampled point
            // could miss them.
            if (r.w < 20 || r.x < 0 || r.y < 0 || r.x + r.w > image.width || r.y + r.h > image.height)
                return true;
            // A strip near the bottom edge, clear of the caption and the rounded corners.
            Pixel p = pixel_at(image, { r.x + r.w / 2, r.y + r.h * 0.12f });
            // Colour channels run from 0 to 1 and are scaled to bytes, so 0.5 becomes 127; each
            // pixel may be off by 16. For a button 200 by 50 at (100, 40), the sample is at (200,
            // 46).
            EXPECT_TRUE(near(p, int(pic->color.r * 255), int(pic->color.g * 255), int(pic->color.b * 255), 16))
                << o.path() << " " << p;
            ++checked;
            return true;
        });
        // Guards against an empty pass: if the filters skipped every button, no colour would have
        // been compared.
        EXPECT_GE(checked, at_least);
    }

    fs::path m_work;
    SchoolService m_school;
};

TEST_F(AppScreensTest, SplashThenEmailSignInThenTheMainMenu)
{
    ASSERT_TRUE(until_scene("intro", 10));
    frames(30);
    Image splash = shot("app-splash.png");
    EXPECT_GT(colours(splash), 20u);
    // The title's letters are drawn inside its rectangle.
    Rect title = layout::screen_rect(object("Canvas/Title"));
    // A point near the corner stands for the background; title samples that differ from it by more
    // than the tolerance of 40 count as ink.
    Pixel background = pixel_at(splash, { 4, 4 });
    int ink = 0;
    // Steps of 2 both ways visit about a quarter of the pixels, so 200 hits mean roughly 800 inked
    // ones.
    for (float y = title.y; y < title.y + title.h; y += 2)
        for (float x = title.x; x < title.x + title.w; x += 2) {
            Pixel p = pixel_at(splash, { x, y });
            ink += !near(p, background.r, background.g, background.b, 40);
        }
    EXPECT_GT(ink, 200);

    ASSERT_TRUE(until_scene("login_intro", 15)) << engine->current_scene_name();
    frames(5);
    Image start = shot("app-login.png");
    expect_buttons_in_place(start, 3);

    click("Canvas/tela_inicial/BtnEmail");
    ASSERT_TRUE(object("Canvas/tela2").shown());
    // The click gives the field focus so the typed text lands there; the frames that follow let
    // the queued event be handled before the text is read.
    click("Canvas/tela2/email");
    testing::push_text("ana.souza");
    frames(2);
    EXPECT_EQ(object("Canvas/tela2/email").get<TextInput>()->text, "ana.souza");
    Image email = shot("app-email.png");
    expect_buttons_in_place(email, 2);

    click("Canvas/tela2/BtnEntrar");
    ASSERT_TRUE(until_scene("menu", 20)) << engine->current_scene_name();
    testing::push_mouse_motion({ 0, 0 }, false);
    frames(30);
    Image menu = shot("app-menu.png");
    EXPECT_GT(colours(menu), 20u);
    expect_buttons_in_place(menu, 3);
}

TEST_F(AppScreensTest, APinBranchAsksForThePinInTheNumbersLookThenSignsIn)
{
    // Both settings are made before the sign-in begins, so the service already knows the branch
    // wants a PIN when the number is sent. The PIN itself goes in on standard input.
    ASSERT_TRUE(m_school.admin("branch-pin --branch 101 on"));
    ASSERT_TRUE(m_school.admin("set-student-pin --matricula 20231001", "4821"));
    ASSERT_TRUE(until_scene("login_intro", 15)) << engine->current_scene_name();
    click("Canvas/tela_inicial/BtnMatricula");
    ASSERT_TRUE(until_scene("login", 10));
    ASSERT_TRUE(until([&] { return !object("Loading").shown(); }, 10)) << "no branch list";
    // The lists as the driver's choose sets them: state SP, city Santos, branch Centro.
    for (const auto& [list, option] : { std::pair { "Canvas/tela_inicial/Grp_UF/DDUF", 4 },
             { "Canvas/tela_inicial/Grp_Cidades/DDCidade", 2 }, { "Canvas/tela_inicial/Grp_Unidades/DDUnidade", 1 } })
        object(list).get<Dropdown>()->set_value(option);
    click("Canvas/tela_inicial/OKButton");
    click("Canvas/tela2/FormMatricula/matricula");
    testing::push_text("20231001");
    frames(2);
    click("Canvas/tela2/FormMatricula/BtnEntrar");
    // The PIN form appears only after the number has been submitted, so this polls with real time
    // instead of counting frames.
    ASSERT_TRUE(until([&] { return object("Canvas/tela2/FormPin").shown(); }, 10));
    EXPECT_FALSE(object("Canvas/tela2/FormMatricula").shown());
    click("Canvas/tela2/FormPin/pin");
    testing::push_text("4821");
    frames(2);
    EXPECT_EQ(object("Canvas/tela2/FormPin/pin").get<TextInput>()->text, "4821");
    // Drawn as the number's field is: the same place, size and colours.
    const Image asked = shot("app-pin.png");
    expect_buttons_in_place(asked, 2);
    const Rect pin = layout::screen_rect(object("Canvas/tela2/FormPin/pin"));
    // The number's form is hidden by now, but its layout rectangle can still be measured for
    // comparison.
    const Rect number = layout::screen_rect(object("Canvas/tela2/FormMatricula/matricula"));
    EXPECT_EQ(pin.w, number.w);
    EXPECT_EQ(pin.h, number.h);
    // Sampled 8 units in from the left edge at mid-height, to hit the field's white fill and not
    // its border or the typed digits.
    EXPECT_TRUE(near(pixel_at(asked, { pin.x + 8, pin.y + pin.h / 2 }), 255, 255, 255));
    click("Canvas/tela2/FormPin/BtnEntrar");
    ASSERT_TRUE(until_scene("menu", 20)) << engine->current_scene_name();
}

} // namespace
} // namespace tavrosk::sdl
