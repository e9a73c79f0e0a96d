#pragma once

#include "platform/base/math.h"
#include "platform/sdl/png_file.h"
#include "platform/sdl/sdl_backends.h"

#include <memory>
#include <string>

namespace tavrosk {
class Engine;
}

namespace tavrosk::sdl {

class SdlAudio;
class SdlDialogs;
class SdlCapture;

// The desktop window around an engine: opens it, installs the desktop backends (drawing, audio,
// dialogs, capture) and takes them out again when it closes. run() is the real-time loop; step()
// runs one frame, which is how tests drive it. A frame that changes nothing on the screen is not
// shown, and while nothing moves the loop sleeps until input or the engine's next work is due.
class Player {
public:
    Player(Engine& engine, PlayerOptions options);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool ok() const;
    const std::string& error() const;

    // One frame of dt seconds: the window's events become input, the engine runs its frame (and
    // draws it), the frame is shown, scheduled screenshots are taken, then queued dialogs are
    // shown. False once the window is closed or the quit time has come.
    bool step(double dt);
    // Frames at the real frame rate until the window closes; the process exit code.
    int run();
    // Waits until the next frame is due: the rest of the frame budget while something moves,
    // else until input arrives or the engine, a blinking caret, a screenshot or the quit time
    // has work. The next frame's dt: the real time since the last frame began, by the host
    // loop's rule (a stall while awake counts at most a quarter second, sleeping counts whole).
    double wait();
    // Frames shown in the window so far.
    unsigned long frames_drawn() const;
    // Pixels the last frame drew again (0 when it changed nothing; boxes may overlap).
    std::uint64_t redrawn_pixels() const;

    // The last frame drawn.
    bool capture(Image& image, std::string& error);
    // A screen point of the engine (pixels, y up) in window coordinates, as mouse events carry.
    Vec2 window_point(Vec2 screen) const;
    // The window's size in pixels (the engine's screen size).
    int width() const;
    int height() const;

    SdlAudio* audio() const;
    SdlDialogs& dialogs() const;
    SdlCapture& capture_service() const;
    bool text_input_active() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace tavrosk::sdl
