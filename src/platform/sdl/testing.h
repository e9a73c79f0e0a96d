#pragma once

#include "platform/base/math.h"

#include <string>

// Synthetic window events for tests: they enter SDL's own event queue, so the player translates
// them exactly as it does a person's input. Points are window coordinates (Player::window_point).
namespace tavrosk::sdl::testing {

enum class Key { Backspace, Delete, Left, Right, Home, End, Enter, Tab, Escape, Back };

void push_mouse_motion(Vec2 window_point, bool held);
void push_mouse_button(Vec2 window_point, bool down);
void push_click(Vec2 window_point);
// A finger of a touch screen; position in 0..1 of the window, as SDL reports touches.
void push_finger(int finger, Vec2 normalized, int phase /* 0 down, 1 motion, 2 up */);
void push_wheel(Vec2 window_point, float dy);
void push_text(const std::string& utf8);
void push_key(Key key);
void push_quit();
// Asks the window system for a new window size; the player sees it as a person's resize.
void resize_window(int width, int height);

} // namespace tavrosk::sdl::testing
