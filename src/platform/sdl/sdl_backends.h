#pragma once

#include <string>

namespace tavrosk {
class Engine;
}

namespace tavrosk::sdl {

struct PlayerOptions {
    int width = 540;  // window size in pixels; portrait 9:16 by default
    int height = 960;
    std::string title = "Tavrosk";
    std::string photo_dir; // where captures go; empty: the user's pictures folder / "Tavrosk"
};

// Opens the window and installs the desktop backends (drawing, audio, dialogs, capture) into the
// engine, then runs frames until the window is closed. The engine's first scene is already loaded.
// Returns the process exit code.
int run_player(Engine& engine, const PlayerOptions& options);

} // namespace tavrosk::sdl
