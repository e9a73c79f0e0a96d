/*
 * Feeds made-up input to the program by pushing SDL events onto the queue, where they wait until
 * the event loop polls them, just like real ones. Each event is zeroed first, so fields not set
 * here, such as relative motion and key modifiers, read as 0. Mouse positions are in window
 * coordinates and finger positions are fractions of the window. resize_window() is the exception:
 * it changes the window itself.
 */
#include "platform/sdl/testing.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavrosk::sdl::testing {

namespace {

// With neither keyboard nor mouse focus the events carry id 1, which SDL gives to the first window
// it creates.
Uint32 window_id()
{
    SDL_Window* w = SDL_GetKeyboardFocus();
    if (!w)
        w = SDL_GetMouseFocus();
    return w ? SDL_GetWindowID(w) : 1;
}

// Rounds to nearest with halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int px(float v) { return static_cast<int>(std::lround(v)); }

} // namespace

void push_mouse_motion(Vec2 p, bool held)
{
    SDL_Event e {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id();
    e.motion.which = 0;
    e.motion.state = held ? SDL_BUTTON_LMASK : 0;
    e.motion.x = px(p.x);
    e.motion.y = px(p.y);
    SDL_PushEvent(&e);
}

void push_mouse_button(Vec2 p, bool down)
{
    SDL_Event e {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window_id();
    e.button.which = 0;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = px(p.x);
    e.button.y = px(p.y);
    SDL_PushEvent(&e);
}

void push_click(Vec2 p)
{
    // The motion goes first so the pointer is already at the point when the press arrives. All
    // three events are queued together, so one pass over the queue can see both press and release.
    push_mouse_motion(p, false);
    push_mouse_button(p, true);
    push_mouse_button(p, false);
}

void push_finger(int finger, Vec2 normalized, int phase)
{
    SDL_Event e {};
    // Phase 0 is down, 1 is motion, and other values count as up; callers pass 2 for up so that
    // the pressure is 0 as well.
    e.type = phase == 0 ? SDL_FINGERDOWN : phase == 1 ? SDL_FINGERMOTION : SDL_FINGERUP;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    e.tfinger.x = normalized.x;
    e.tfinger.y = normalized.y;
    e.tfinger.pressure = phase == 2 ? 0.0f : 1.0f;
    e.tfinger.windowID = window_id();
    SDL_PushEvent(&e);
}

void push_wheel(Vec2 p, float dy)
{
    SDL_Event e {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window_id();
    e.wheel.mouseX = px(p.x);
    e.wheel.mouseY = px(p.y);
    // The whole-step field loses small scrolls: a dy of 0.4 gives 0 here, and only preciseY keeps
    // it.
    e.wheel.y = px(dy);
    e.wheel.preciseY = dy;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
}

void push_text(const std::string& utf8)
{
    // A text event holds at most 31 bytes; longer text goes in pieces cut between characters.
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t n = std::min<std::size_t>(utf8.size() - i, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
        // Steps back while the next piece would begin inside a character. For 30 ASCII letters and
        // a two-byte letter, n goes from 31 to 30 and the letter follows whole in the second
        // event.
        while (n > 0 && i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80)
            --n;
        SDL_Event e {};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_id();
        std::memcpy(e.text.text, utf8.data() + i, n);
        SDL_PushEvent(&e);
        i += n;
    }
}

void push_key(Key key)
{
    // Indexed by the value of Key, so the order must match that enum.
    static constexpr SDL_Keycode codes[] = {
        SDLK_BACKSPACE, // Backspace
        SDLK_DELETE, // Delete
        SDLK_LEFT, // Left
        SDLK_RIGHT, // Right
        SDLK_HOME, // Home
        SDLK_END, // End
        SDLK_RETURN, // Enter
        SDLK_TAB, // Tab
        SDLK_ESCAPE, // Escape
        SDLK_AC_BACK, // Back
    };
    for (Uint32 type : { Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP) }) {
        SDL_Event e {};
        e.type = type;
        e.key.windowID = window_id();
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = codes[static_cast<int>(key)];
        e.key.keysym.scancode = SDL_GetScancodeFromKey(e.key.keysym.sym);
        SDL_PushEvent(&e);
    }
}

void push_quit()
{
    SDL_Event e {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

void resize_window(int width, int height)
{
    if (SDL_Window* w = SDL_GetWindowFromID(window_id()))
        SDL_SetWindowSize(w, width, height);
}

} // namespace tavrosk::sdl::testing
