// The real-time loop on a still screen: it sleeps and draws nothing, and each kind of change (an
// animation, a typed character, a web request's answer) brings a drawn frame. Frames drawn only
// where they changed must look exactly like frames drawn whole.
#include "player_fixture.h"

#include "platform/behaviours/behaviour.h"
#include "platform/io/http.h"
#include "platform/ui/widgets.h"
#include "platform/animation/animator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tavrosk::sdl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Asks for a web page and writes what came back into the status label.
class Fetcher : public Behaviour {
public:
    // Empty because the scene file sets no fields on a Fetcher; the class only has to be known by
    // name.
    static void describe(Binder<Fetcher>&) { }
    // Returns at once; the routine goes on over later frames, when the request has ended.
    void fetch(const std::string& url) { start_routine(ask(url)); }

private:
    // The address is taken by value because the routine outlives the call to fetch(); a reference
    // could dangle once the routine is suspended.
    Routine ask(std::string url)
    {
        auto request = engine().http().get(url);
        co_await wait_for(request);
        engine().scene()->find_path("Canvas/Status")->get<Label>()->text = request->text();
    }
};

// One connection on a loopback port, answered "answered" after a delay.
class SlowServer {
public:
    // Opens the port on the calling thread and answers on another. If a socket call fails, url
    // stays empty and no thread is started, so callers check url first.
    explicit SlowServer(std::chrono::milliseconds delay)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port was left at 0, so bind picks a free one and getsockname writes it back into
        // address. Listening starts before the thread does, so an early client waits in the queue
        // instead of being refused.
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_socket, 1) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
        m_thread = std::thread([this, delay] {
            int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[4096];
            // One read is enough, since the reply does not depend on what was asked.
            [[maybe_unused]] auto got = ::recv(client, buffer, sizeof buffer, 0);
            // The delay keeps the request pending, which gives the loop time to fall asleep before
            // the answer comes.
            std::this_thread::sleep_for(delay);
            // Content-Length is 8, the number of letters in "answered"; the two must change
            // together.
            const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nanswered";
            [[maybe_unused]] auto sent = ::send(client, reply.data(), reply.size(), 0);
            ::close(client);
        });
    }
    ~SlowServer()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        // The shutdown above makes a still blocked accept return on Linux, so the join cannot hang
        // when no client came. The socket is closed only after the thread has stopped using it,
        // and joinable() is false if the constructor gave up early.
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_socket);
    }
    std::string url;

private:
    int m_socket = -1;
    std::thread m_thread;
};

// At rest nothing here moves: the card pulses only while "on" is true, and the field has a caret
// only with the focus. The class name "Fetcher" must match the one registered in SetUp.
constexpr const char* scene_text = R"({ "objects": [
  { "name": "Canvas", "canvas": {}, "rect": {}, "children": [
    { "name": "Background", "rect": { "fill": true }, "picture": { "color": "#fdf6e3" } },
    { "name": "Status", "rect": { "pos": [0, 700], "size": [900, 120] },
      "label": { "text": "waiting", "size": 64, "color": "#1a365d" } },
    { "name": "Field", "rect": { "pos": [0, 450], "size": [900, 130] }, "picture": { "color": "#eef1f4" },
      "input": { "placeholder": "Seu nome" } },
    { "name": "Card", "rect": { "pos": [-200, -150], "size": [400, 400] },
      "picture": { "color": "#38a169", "radius": 40 },
      "animator": { "states": [ { "name": "Pulse", "when": "bool:on=true", "effect": "pulse", "duration": 1.0,
        "loop": true } ] },
      "children": [ { "name": "Caption", "rect": { "fill": true },
        "label": { "text": "apple", "size": 72, "color": "#ffffff" } } ] },
    { "name": "Panel", "rect": { "pos": [250, -500], "size": [360, 240] },
      "picture": { "color": "#dd6b20", "radius": 24 },
      "children": [ { "name": "Caption", "rect": { "fill": true },
        "label": { "text": "maçã", "size": 60, "color": "#ffffff", "bold": true } } ] } ] },
  { "name": "Net", "behaviours": [ { "class": "Fetcher" } ] } ] })";

class IdleTest : public WindowTest {
protected:
    void SetUp() override
    {
        choose_drivers();
        m_content = fs::temp_directory_path() / ("tavrosk-idle-" + std::to_string(::getpid()));
        fs::create_directories(m_content / "scenes");
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the engine reads it. The name "still" must match the scene file below.
        std::ofstream(m_content / "build-list.txt") << "0 still\n";
        std::ofstream(m_content / "scenes" / "still.json") << scene_text;
        // Must come before load_now, which meets this class in the scene.
        registry.add<Fetcher>("Fetcher");
        EngineConfig config;
        config.content_dir = m_content.string();
        config.data_dir = (m_content / "data").string();
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        ASSERT_TRUE(engine->load_build_list(error)) << error;
        ASSERT_TRUE(engine->load_now("still", error)) << error;
        open_window();
    }

    void TearDown() override
    {
        player.reset();
        engine.reset();
        std::error_code ec;
        fs::remove_all(m_content, ec);
    }

    // Kept apart from SetUp so that a test can open a second window on the same engine. The three
    // frames get the first drawing out of the way before anything is counted.
    void open_window()
    {
        player = std::make_unique<Player>(*engine, PlayerOptions {});
        ASSERT_TRUE(player->ok()) << player->error();
        frames(3);
    }

    struct Run {
        int frames = 0; // frames the engine ran
        unsigned long drawn = 0; // of them, shown in the window
    };

    // The real-time loop (wait, then a frame) for about this long, or until done() holds after a
    // frame.
    Run run_for(double seconds, const std::function<bool()>& done = {})
    {
        // wait() sleeps and returns the time that step() then advances by. The end is checked only
        // between frames, so a long sleep can run a little past it.
        Run run;
        // The player's count runs on from earlier frames, so the difference is what belongs to
        // this run.
        unsigned long drawn = player->frames_drawn();
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            player->step(player->wait());
            ++run.frames;
            // Checked after the step, so the frame that fulfils the condition is included in both
            // counts.
            if (done && done())
                break;
        }
        run.drawn = player->frames_drawn() - drawn;
        return run;
    }

    Label& status() { return *object("Canvas/Status").get<Label>(); }

    fs::path m_content;
};

TEST_F(IdleTest, AStillScreenSleepsAndDrawsNothing)
{
    Run run = run_for(1.0);
    EXPECT_EQ(run.drawn, 0u);
    // It wakes now and then to let frame calls look around, not sixty times a second.
    EXPECT_LE(run.frames, 5);
    // A loop that never woke would also draw nothing, so at least one frame must have run.
    EXPECT_GE(run.frames, 1);

    // The frame clock keeps real time while the loop sleeps: routines and the activity clock
    // see every second that passed.
    double before = engine->time();
    auto start = Clock::now();
    run_for(1.0);
    double real = std::chrono::duration<double>(Clock::now() - start).count();
    // Only a few frames run in this second, so the clocks agree only if each step is given the
    // whole time slept, not a fixed 1/60 s.
    EXPECT_NEAR(engine->time() - before, real, 0.05);
}

TEST_F(IdleTest, AnAnimationDrawsEveryFrameUntilItStops)
{
    // In a frame, as a behaviour would.
    object("Canvas/Card").get<Animator>()->set_bool("on", true);
    // Lets the animator take up the new state before the count begins.
    frames(1);
    Run playing = run_for(0.5);
    // 15 frames in half a second is only 30 a second, which leaves room for a slow machine; the
    // stricter check is that each of them was drawn.
    EXPECT_GE(playing.frames, 15);
    EXPECT_EQ(playing.drawn, static_cast<unsigned long>(playing.frames));

    object("Canvas/Card").get<Animator>()->set_bool("on", false);
    // The frames that bring the card back to rest may still draw, so they run before the still
    // second is measured.
    run_for(0.1);
    EXPECT_EQ(run_for(1.0).drawn, 0u) << "the card is back at rest";
}

TEST_F(IdleTest, ATypedCharacterIsDrawnAtOnce)
{
    click("Canvas/Field");
    ASSERT_TRUE(player->text_input_active());
    // Lets the loop settle into sleeping, so that the character has to wake it.
    run_for(0.2);
    testing::push_text("a");
    auto asked = Clock::now();
    // The full second is only a limit; the run ends with the frame in which the field holds the
    // text, which is what makes the time measured below meaningful.
    Run run = run_for(1.0, [&] { return object("Canvas/Field").get<TextInput>()->text == "a"; });
    EXPECT_EQ(object("Canvas/Field").get<TextInput>()->text, "a");
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(100)) << "the key woke the loop";
    EXPECT_GE(run.drawn, 1u);

    // While the field has the focus, the blinking caret draws about two frames a second.
    Run blinking = run_for(1.2);
    // At about two frames a second, 1.2 seconds give two or three; the bounds of 1 and 4 allow for
    // where in the blink the run starts.
    EXPECT_GE(blinking.drawn, 1u);
    EXPECT_LE(blinking.drawn, 4u);
}

TEST_F(IdleTest, AFinishedWebRequestIsDrawnAtOnce)
{
    SlowServer server(std::chrono::milliseconds(300));
    ASSERT_FALSE(server.url.empty());
    auto asked = Clock::now();
    object("Net").get<Fetcher>()->fetch(server.url);
    unsigned long drawn = 0;
    Run run = run_for(5.0, [&] {
        drawn = player->frames_drawn();
        return status().text == "answered";
    });
    EXPECT_EQ(status().text, "answered");
    // The server holds the answer for 300 ms, which leaves another 300 ms for the loop to notice
    // it and draw.
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(600));
    EXPECT_EQ(run.drawn, 1u) << "nothing is drawn while the request is on its way, one frame when it ends";
    EXPECT_GE(drawn, 1u);
}

TEST_F(IdleTest, ANewCameraFrameIsDrawnAndAnUnchangedOneIsNot)
{
    auto picture = std::make_shared<Texture>();
    picture->width = picture->height = 2;
    // Two by two pixels of four bytes are 16. All start at 255, and paint() leaves every fourth
    // byte alone, so the picture stays opaque.
    picture->rgba.assign(16, 255);
    auto paint = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        for (std::size_t i = 0; i < picture->rgba.size(); i += 4) {
            picture->rgba[i] = r;
            picture->rgba[i + 1] = g;
            picture->rgba[i + 2] = b;
        }
        // The version has to rise with every repaint: the texture object stays the same, so this
        // is what tells new pixels from old ones.
        ++picture->version;
    };
    paint(220, 20, 20);
    Rect r = layout::screen_rect(object("Canvas/Panel"));
    Vec2 corner { r.x + r.w * 0.15f, r.y + r.h * 0.15f }; // clear of the caption
    auto& raw = object("Canvas/Panel").add<RawImage>();
    raw.texture = picture;
    // White leaves the texture's own colours as they are, so the pixel can be compared with the
    // painted values.
    raw.color = { 1, 1, 1, 1 };
    unsigned long before = player->frames_drawn();
    frames(1);
    EXPECT_EQ(player->frames_drawn(), before + 1);
    EXPECT_TRUE(near(at(frame(), corner), 220, 20, 20)) << at(frame(), corner);
    frames(2);
    // Two more frames ran, yet the total has risen only by the one that first showed the picture.
    EXPECT_EQ(player->frames_drawn(), before + 1) << "the same pixels again draw nothing";

    paint(20, 20, 220); // the camera's next frame, into the same texture
    frames(1);
    EXPECT_EQ(player->frames_drawn(), before + 2);
    EXPECT_TRUE(near(at(frame(), corner), 20, 20, 220)) << at(frame(), corner);
}

// Changes drawn region by region, then the same state drawn whole by a new window.
TEST_F(IdleTest, FramesDrawnInPartsMatchAWholeFrame)
{
    Object& panel = object("Canvas/Panel");
    // Three different changes share one frame: a move, which must also repaint the place left
    // behind, a new text and a hidden caption. The card's colour follows in a frame of its own.
    panel.rect().anchored_position = { -150, -450 };
    status().text = "moved";
    object("Canvas/Card/Caption").set_shown(false);
    frames(1);
    object("Canvas/Card").get<Picture>()->color = { 0.2f, 0.4f, 0.8f, 1 };
    frames(1);
    Image parts = frame();

    // The engine and its scene keep the changed state; only the window is new. Having no earlier
    // picture to build on, it must draw everything.
    player.reset();
    open_window();
    Image whole = frame();
    ASSERT_EQ(parts.width, whole.width);
    ASSERT_EQ(parts.height, whole.height);
    std::size_t differing = 0;
    // Counts differing bytes, not pixels. The sizes were asserted equal first, so the index is
    // valid in both images.
    for (std::size_t i = 0; i < parts.rgba.size(); ++i)
        differing += parts.rgba[i] != whole.rgba[i];
    EXPECT_EQ(differing, 0u);
    std::string error;
    ASSERT_TRUE(write_png(shot_path("idle-parts.png"), parts, error)) << error;
}

} // namespace
} // namespace tavrosk::sdl
