#pragma once

#include "platform/base/math.h"

namespace tavrosk {

class Engine;
class Scene;
class TextInput;

// What a host's window or page does for the frame loop besides its input, drawing and sleeping.
class HostWindow {
public:
    virtual ~HostWindow() = default;
    // Puts the frame just drawn on the screen.
    virtual void present() = 0;
    // After every frame: the field being edited and its rectangle in screen pixels (y down),
    // or null when no field has the focus. The platform's keyboard or text field is up exactly
    // while there is one.
    virtual void text_field(const TextInput* focused, Rect area) = 0;
    // A dialog covered the window: what it covered must be shown again.
    virtual void uncovered() { }
};

// The frame loop of every host: one frame, then what follows each one (the frame shown, the
// sounds of a scene that has ended stopped, dialogs asked for shown, the text field shown or
// hidden), and the rule of how much real time a frame counts on the frame clock.
class HostLoop {
public:
    // The most that a stall while awake (a dialog, a dragged window, a tab in the background)
    // adds to one frame.
    static constexpr double longest_stall = 0.25;

    // The frame clock's step for a frame that begins elapsed real seconds after the last one
    // began, slept of them waited for want of work: time slept counts whole, since the routines
    // and the activity clock count real time; time awake counts at most longest_stall.
    static double frame_delta(double elapsed, double slept);

    HostLoop(Engine& engine, HostWindow& window);
    // A frame begins at now (real seconds on any steady clock) after slept seconds of sleep
    // since the last one began: its step (see frame_delta). The first frame is a 60th of a second.
    double begin(double now, double slept);
    // Runs one frame of dt seconds and what follows it.
    void run_frame(double dt);

private:
    Engine& m_engine;
    HostWindow& m_window;
    const Scene* m_last_scene;
    double m_frame_start = -1;
};

} // namespace tavrosk
