/*
 * Runs an engine in an SDL window: SDL events become engine input, finished frames are shown, and
 * the loop is paced. Constructing a Player opens SDL, the window and the backends and installs
 * them in the engine; destroying it takes them out again. step() drains the events, matches the
 * size and runs one frame through the host loop, which holds the Impl as its HostWindow and
 * reaches present() and text_field() that way. Between steps, wait() sleeps and yields the next
 * dt. The quit flag, set by events or by present(), ends the loop.
 */
#include "platform/sdl/player.h"

#include "platform/engine/engine.h"
#include "platform/engine/host_loop.h"
#include "platform/ui/layout.h"
#include "platform/scene/scene.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/capture.h"
#include "platform/sdl/dialogs.h"
#include "platform/sdl/scene_renderer.h"
#include "platform/ui/ui_events.h"
#include "platform/ui/widgets.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tavrosk::sdl {

namespace {

// Accepts a finite number, zero or more, that fills the whole text: "1.5" passes, while "1.5s"
// stops strtod at the "s" and fails, as do "-1", "inf" and "nan". The output may be overwritten
// even when the result is false.
bool parse_seconds(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out) && out >= 0;
}

// The keys the text editing and navigation of the widgets know.
int widget_key(SDL_Keycode key)
{
    static constexpr std::pair<SDL_Keycode, int> keys[] = {
        { SDLK_BACKSPACE, Input::KeyBackspace },
        { SDLK_DELETE, Input::KeyDelete },
        { SDLK_LEFT, Input::KeyLeft },
        { SDLK_RIGHT, Input::KeyRight },
        { SDLK_HOME, Input::KeyHome },
        { SDLK_END, Input::KeyEnd },
        { SDLK_RETURN, Input::KeyEnter },
        { SDLK_KP_ENTER, Input::KeyEnter },
        { SDLK_TAB, Input::KeyTab },
    };
    for (auto [sdl_key, widget] : keys)
        if (sdl_key == key)
            return widget;
    // 0 means the widgets have no use for the key, and key() then queues nothing.
    return 0;
}

} // namespace

// Appends to the shots already in the list, then sorts all of them, because present() walks the
// list in time order. "2:b.png,0.5:a.png" gives a.png first. On an error, the entries read before
// the bad one stay in the list, unsorted.
bool parse_screenshot_plan(const std::string& plan, std::vector<ScheduledShot>& out, std::string& error)
{
    std::size_t start = 0;
    while (start <= plan.size()) {
        std::size_t comma = plan.find(',', start);
        std::string entry = plan.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // One past the end stops the loop, while a trailing comma leaves start equal to the size.
        // That gives one more, empty entry, which is rejected.
        start = comma == std::string::npos ? plan.size() + 1 : comma + 1;
        if (entry.empty() && comma == std::string::npos && out.empty() && plan.empty())
            break;
        // Only the first colon splits the entry, so a file name may hold further colons but no
        // comma.
        std::size_t colon = entry.find(':');
        ScheduledShot shot;
        if (colon == std::string::npos || !parse_seconds(entry.substr(0, colon), shot.at)
            || colon + 1 >= entry.size()) {
            error = "screenshot plan entry \"" + entry + "\" is not SECONDS:FILE.png";
            return false;
        }
        shot.file = entry.substr(colon + 1);
        out.push_back(shot);
    }
    // Stable, so shots due at the same time keep the order in which they were given.
    std::stable_sort(
        out.begin(), out.end(), [](const ScheduledShot& a, const ScheduledShot& b) { return a.at < b.at; });
    return true;
}

// A variable that is unset or empty changes nothing. The plan adds to the shots in the options,
// while the quit time replaces theirs; a quit time of 0 means no limit.
bool apply_environment(PlayerOptions& options, std::string& error)
{
    if (const char* plan = std::getenv("TAVROSK_SCREENSHOT_AT"); plan && *plan)
        if (!parse_screenshot_plan(plan, options.screenshots, error))
            return false;
    if (const char* quit = std::getenv("TAVROSK_QUIT_AFTER"); quit && *quit)
        if (!parse_seconds(quit, options.quit_after)) {
            error = std::string("TAVROSK_QUIT_AFTER=\"") + quit + "\" is not a number of seconds";
            return false;
        }
    return true;
}

struct Player::Impl final : HostWindow {
    Engine& engine;
    HostLoop loop;
    PlayerOptions options;
    std::string error;
    // sdl_up and ttf_up record how far open() got, so that close() shuts down only what was
    // started.
    bool sdl_up = false;
    bool ttf_up = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<SceneRenderer> scene_renderer;
    std::unique_ptr<SdlAudio> audio;
    std::unique_ptr<SdlDialogs> dialogs;
    std::unique_ptr<SdlCapture> capture;
    bool quit = false;
    bool text_input = false;
    // Meaningful only while finger_down is true; it keeps its old value after the finger lifts.
    SDL_FingerID finger = -1; // the finger that acts as the primary pointer
    bool finger_down = false;
    // Engine time when the window opened. Screenshot and quit times count from here, not from the
    // engine's own zero.
    double start_time = 0;
    double frame_start = 0; // real seconds at which the last frame began
    bool present_needed = false; // the window must be shown again (exposed, or under a dialog)
    unsigned long drawn = 0;
    std::size_t next_shot = 0;
    // The size in pixels last passed to the engine, which can be larger than the window's size in
    // points on a high-density display.
    int width = 0;
    int height = 0;

    Impl(Engine& e, PlayerOptions o)
        : engine(e)
        , loop(e, *this)
        , options(std::move(o))
    {
    }

    bool open();
    void close();
    void sync_size();
    Vec2 screen_point(int x, int y) const;
    void pump();
    void key(const SDL_KeyboardEvent& k);
    void present() override;
    void text_field(const TextInput* focused, Rect area) override;
    void uncovered() override { present_needed = true; }
    double idle_seconds(double since_frame_start) const;
};

namespace {

double real_seconds() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

} // namespace

// Each failure sets the error and returns with whatever was already started; the constructor then
// calls close() to undo it. The engine gets its backends only after the last step that can fail.
bool Player::Impl::open()
{
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Touches arrive as finger events; the mouse events SDL would make from them are ignored.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // Makes Android deliver the back button as a key event, which key() handles, instead of
    // leaving the app.
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("cannot start the video system: ") + SDL_GetError();
        return false;
    }
    sdl_up = true;
    if (TTF_Init() != 0) {
        error = std::string("cannot start the font renderer: ") + TTF_GetError();
        return false;
    }
    ttf_up = true;
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    Uint32 flags
        = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    window = SDL_CreateWindow(
        options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
    if (!window) {
        error = std::string("cannot open the window: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window, 180, 320);
    // SDL shows a software-drawn X11 window through an OpenGL texture by default, which on a
    // machine without a GPU means a second software renderer for every frame shown.
    if (const char* video = SDL_GetCurrentVideoDriver(); video && std::string_view(video) == "x11")
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Falls back in steps: a GPU renderer with vsync, a software one that can draw into textures,
    // then a plain software one. The framebuffer hint above has to be set before any of these is
    // created.
    if (!options.software)
        renderer = SDL_CreateRenderer(
            window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        return false;
    }
    // Text input starts on by default on desktops; it is on only while a field has the focus.
    SDL_StopTextInput();
    scene_renderer = std::make_unique<SceneRenderer>(renderer, engine.content_dir());
    if (!scene_renderer->fonts_found())
        engine.log().line("player: no DejaVuSans.ttf in the content folder or the system; texts are not drawn");
    audio = std::make_unique<SdlAudio>(engine.log());
    dialogs = std::make_unique<SdlDialogs>(window);
    capture = std::make_unique<SdlCapture>(*scene_renderer, options.photo_dir);
    // Sizes the frame and the engine's screen before the engine can draw through the new renderer.
    sync_size();
    engine.set_renderer(scene_renderer.get());
    engine.set_audio(audio.get());
    engine.set_dialogs(dialogs.get());
    engine.set_capture(capture.get());
    start_time = engine.time();
    frame_start = real_seconds();
    loop.begin(frame_start, 0);
    return true;
}

// Runs after a failed open() and again from the destructor, so each step must tolerate things that
// never existed or are already gone.
void Player::Impl::close()
{
    // The engine outlives the window: it must not call into backends that are gone.
    engine.set_renderer(nullptr);
    engine.set_audio(nullptr);
    engine.set_dialogs(nullptr);
    engine.set_capture(nullptr);
    if (text_input)
        SDL_StopTextInput();
    // Users go before what they use: the capture service was built on the scene renderer, whose
    // textures belong to the SDL renderer, which in turn draws into the window.
    capture.reset();
    dialogs.reset();
    audio.reset();
    scene_renderer.reset();
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    renderer = nullptr;
    window = nullptr;
    IMG_Quit();
    if (ttf_up)
        TTF_Quit();
    if (sdl_up)
        SDL_Quit();
    ttf_up = sdl_up = false;
}

// Cheap when nothing changed, so step() can call it every frame as well as on resize events. If
// the renderer gives no usable size, the window's size stands in.
void Player::Impl::sync_size()
{
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        SDL_GetWindowSize(window, &w, &h);
    if (w == width && h == height)
        return;
    width = w;
    height = h;
    scene_renderer->resize(w, h);
    engine.set_screen_size(w, h);
}

// Window coordinates (points, y down) to the engine's screen (pixels, y up).
Vec2 Player::Impl::screen_point(int x, int y) const
{
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    float kx = ww > 0 ? float(width) / float(ww) : 1, ky = wh > 0 ? float(height) / float(wh) : 1;
    // The half point aims at the centre of the point. With a 540x960 window drawn at 1080x1920,
    // (0, 0) becomes (1, 1919) and (539, 959) becomes (1079, 1).
    return { (float(x) + 0.5f) * kx, float(height) - (float(y) + 0.5f) * ky };
}

void Player::Impl::key(const SDL_KeyboardEvent& k)
{
    Input& input = engine.input();
    SDL_Keycode sym = k.keysym.sym;
    if (sym == SDLK_ESCAPE || sym == SDLK_AC_BACK) {
        // Holding the key must count as one press, or its repeats would go back several times.
        if (k.repeat)
            return;
        // The back key first closes an open list, as a phone's does.
        if (engine.events().open_dropdown())
            engine.events().close_dropdown();
        else
            input.queue_back();
        return;
    }
    if (sym == SDLK_v && (k.keysym.mod & KMOD_CTRL) && engine.events().focused_input() && SDL_HasClipboardText()) {
        if (char* text = SDL_GetClipboardText()) {
            input.queue_text(text);
            // SDL allocates the clipboard text for the caller, who must release it with SDL_free.
            SDL_free(text);
        }
        return;
    }
    if (int widget = widget_key(sym))
        input.queue_key(widget);
}

void Player::Impl::pump()
{
    Input& input = engine.input();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            quit = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                quit = true;
            else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
                sync_size();
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN
                || e.window.event == SDL_WINDOWEVENT_RESTORED) {
                // Without a frame texture the window's buffer is all there is, and it was lost.
                scene_renderer->invalidate();
                // Makes present() show the frame even if the next draw finds nothing changed.
                present_needed = true;
            } else if (e.window.event == SDL_WINDOWEVENT_LEAVE && !input.pointer_held())
                input.queue_pointer(Input::PointerPhase::Move, { -1, -1 }); // no hover look outside
            break;
        case SDL_MOUSEMOTION:
            // A mouse event with this id was made by SDL from a touch. The finger events already
            // carry that touch, so using both would press twice.
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                input.queue_pointer(Input::PointerPhase::Move, screen_point(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                input.queue_pointer(e.type == SDL_MOUSEBUTTONDOWN ? Input::PointerPhase::Down : Input::PointerPhase::Up,
                    screen_point(e.button.x, e.button.y));
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // The first finger down is the pointer; a second finger does not press anything.
            if (e.type == SDL_FINGERDOWN && !finger_down) {
                finger_down = true;
                finger = e.tfinger.fingerId;
            } else if (!finger_down || e.tfinger.fingerId != finger) {
                // Leaves the switch, not the polling loop: a second finger, or one still moving
                // after the tracked finger lifted, is skipped.
                break;
            }
            // Touch positions are fractions of the window with y down. At a height of 960, y =
            // 0.25 lands at 720 in the engine's y-up pixels.
            Vec2 p { e.tfinger.x * float(width), float(height) - e.tfinger.y * float(height) };
            Input::PointerPhase phase = e.type == SDL_FINGERDOWN ? Input::PointerPhase::Down
                : e.type == SDL_FINGERUP                         ? Input::PointerPhase::Up
                                                                 : Input::PointerPhase::Move;
            if (e.type == SDL_FINGERUP)
                finger_down = false;
            input.queue_pointer(phase, p);
            break;
        }
        case SDL_MOUSEWHEEL: {
            // The wheel turns what lies under the pointer where it was turned, even if a window
            // system event about the pointer arrived in between.
            if (e.wheel.which != SDL_TOUCH_MOUSEID && !input.pointer_held())
                input.queue_pointer(Input::PointerPhase::Move, screen_point(e.wheel.mouseX, e.wheel.mouseY));
            // Smooth-scrolling devices report fractions of a notch in preciseY; the whole-notch
            // count serves where that is 0.
            float dy = e.wheel.preciseY != 0 ? e.wheel.preciseY : float(e.wheel.y);
            input.queue_wheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -dy : dy);
            break;
        }
        case SDL_TEXTINPUT:
            // Text without a focused field is dropped here rather than queued for a field that
            // gains the focus later.
            if (engine.events().focused_input())
                input.queue_text(e.text.text);
            break;
        case SDL_KEYDOWN:
            key(e.key);
            break;
        default:
            break;
        }
    }
}

// The frame, then the screenshots due and the quit time.
void Player::Impl::present()
{
    // Skipping an unchanged frame also skips the vsync wait, so wait() has to do the pacing then.
    if (scene_renderer->changed() || present_needed) {
        scene_renderer->present();
        present_needed = false;
        ++drawn;
    }
    double t = engine.time() - start_time;
    // The small tolerance keeps rounding in the summed frame times from pushing a shot to the next
    // frame. Shots due together all get this same frame, and a failed one is not tried again,
    // because next_shot has already moved on.
    while (next_shot < options.screenshots.size() && options.screenshots[next_shot].at <= t + 1e-9) {
        const auto& shot = options.screenshots[next_shot++];
        std::string problem;
        Image frame;
        if (scene_renderer->read_pixels(frame, problem) && write_png(shot.file, frame, problem))
            std::fprintf(stderr, "screenshot %s at %.2f s\n", shot.file.c_str(), t);
        else
            std::fprintf(stderr, "screenshot %s failed: %s\n", shot.file.c_str(), problem.c_str());
    }
    // Checked after the screenshots, so a shot due at the quit time is still taken.
    if (options.quit_after > 0 && t >= options.quit_after - 1e-9)
        quit = true;
}

// SDL's text input (the on-screen keyboard where there is one), started over the field.
void Player::Impl::text_field(const TextInput* focused, Rect area)
{
    // Acts only when the focus appears or disappears; text_input remembers which state SDL is in,
    // so repeated calls do nothing.
    if (focused && !text_input) {
        SDL_Rect r { int(area.x), int(area.y), int(area.w), int(area.h) };
        SDL_SetTextInputRect(&r);
        SDL_StartTextInput();
        text_input = true;
    } else if (!focused && text_input) {
        SDL_StopTextInput();
        text_input = false;
    }
}

// Seconds from now until the next frame has anything to do: 0 while something moves.
double Player::Impl::idle_seconds(double since_frame_start) const
{
    // Often enough that anything a behaviour checks in its frame call is seen within this.
    constexpr double longest = 0.5;
    // A frame that just changed the picture suggests motion, so the next one should follow without
    // idling.
    if (scene_renderer->changed() || present_needed)
        return 0;
    double wake = engine.next_work_time();
    if (next_shot < options.screenshots.size())
        wake = std::min(wake, start_time + options.screenshots[next_shot].at);
    if (options.quit_after > 0)
        wake = std::min(wake, start_time + options.quit_after);
    // The wake times are in engine time, which stood still since the frame began, so the real time
    // spent since then is taken off. A wake at 10.3 with the engine at 10.0 and 0.01 s spent
    // leaves 0.29 s.
    double seconds = wake - engine.time() - since_frame_start;
    // The caret's time is in SDL ticks, a separate clock. Subtracting as doubles lets an overdue
    // time come out negative, which the clamp turns into 0, instead of wrapping to a huge wait.
    if (Uint32 due = scene_renderer->next_change_ticks())
        seconds = std::min(seconds, (double(due) - double(SDL_GetTicks())) / 1000);
    return std::clamp(seconds, 0.0, longest);
}

// A failed open does not throw: ok() is false afterwards, and error() holds the reason.
Player::Player(Engine& engine, PlayerOptions options)
    : m(std::make_unique<Impl>(engine, std::move(options)))
{
    if (!m->open())
        m->close();
}

Player::~Player() { m->close(); }

bool Player::ok() const { return m->window && m->renderer; }

const std::string& Player::error() const { return m->error; }

// Input is drained first so that this frame already sees it. The last check catches a quit time
// reached in present(); once quit is set, later calls return false without running a frame.
bool Player::step(double dt)
{
    if (!ok() || m->quit)
        return false;
    m->pump();
    if (m->quit)
        return false;
    m->sync_size();
    m->loop.run_frame(dt);
    return !m->quit;
}

int Player::run()
{
    if (!ok()) {
        std::fprintf(stderr, "tavrosk: %s\n", m->error.c_str());
        return 1;
    }
    // No frame has been measured yet, so the first one assumes 60 frames a second.
    double dt = 1.0 / 60;
    while (step(dt))
        dt = wait();
    return 0;
}

// Chooses between a long sleep that input can interrupt and a short delay that only fills the
// frame budget. With 4 ms of the 16.7 ms spent, an idle time of 0.3 s waits up to 300 ms, while an
// idle time of 0 delays 12 ms.
double Player::wait()
{
    const double budget = 1.0 / 60;
    double now = real_seconds();
    double spent = now - m->frame_start;
    double idle = ok() ? m->idle_seconds(spent) : 0;
    double slept = 0;
    if (idle > 0 && idle > budget - spent) {
        // Input ends the wait at once; the event stays queued for the next frame.
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(idle * 1000)));
        slept = real_seconds() - now;
    } else if (spent < budget - 0.001) {
        // Without vsync (software drawing, Xvfb) the loop holds itself near 60 frames a second.
        SDL_Delay(static_cast<Uint32>((budget - spent) * 1000));
    }
    // Read again after the wait, so the next frame's spent time does not include the sleep. The
    // slept part goes to the loop separately, because it is counted differently from a stall.
    m->frame_start = real_seconds();
    return m->loop.begin(m->frame_start, slept);
}

unsigned long Player::frames_drawn() const { return m->drawn; }

std::uint64_t Player::redrawn_pixels() const { return m->scene_renderer ? m->scene_renderer->redrawn_pixels() : 0; }

bool Player::capture(Image& image, std::string& error)
{
    if (!ok()) {
        error = m->error;
        return false;
    }
    return m->scene_renderer->read_pixels(image, error);
}

// The inverse of screen_point(), without its half-point shift: with a 540x960 window at 1080x1920,
// (1, 1919) gives (0.5, 0.5), inside point (0, 0).
Vec2 Player::window_point(Vec2 screen) const
{
    int ww = 0, wh = 0;
    SDL_GetWindowSize(m->window, &ww, &wh);
    float kx = m->width > 0 ? float(ww) / float(m->width) : 1, ky = m->height > 0 ? float(wh) / float(m->height) : 1;
    return { screen.x * kx, (float(m->height) - screen.y) * ky };
}

int Player::width() const { return m->width; }
int Player::height() const { return m->height; }
SdlAudio* Player::audio() const { return m->audio.get(); }
// Requires ok(), as does capture_service(): after a failed open there is no object to refer to.
// audio() returns null then.
SdlDialogs& Player::dialogs() const { return *m->dialogs; }
SdlCapture& Player::capture_service() const { return *m->capture; }
bool Player::text_input_active() const { return m->text_input; }

int run_player(Engine& engine, const PlayerOptions& options)
{
    // Copied because the environment adds to the options. Only this entry point reads it; a Player
    // built directly uses its options as given.
    PlayerOptions all = options;
    std::string error;
    if (!apply_environment(all, error)) {
        std::fprintf(stderr, "tavrosk: %s\n", error.c_str());
        // Exit code 2 marks a bad environment setting, found before any window opens; run()
        // returns 1 when the window cannot be opened and 0 after a normal end.
        return 2;
    }
    Player player(engine, all);
    return player.run();
}

} // namespace tavrosk::sdl
