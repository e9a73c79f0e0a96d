#pragma once

#include <string>
#include <vector>

namespace tavrosk {
class Engine;
}

namespace tavrosk::sdl {

// A screenshot of the window taken once the frame clock has run `at` seconds in the player.
struct ScheduledShot {
    double at = 0;
    std::string file;
};

struct PlayerOptions {
    int width = 540; // window size in pixels; portrait 9:16 by default
    int height = 960;
    std::string title = "Tavrosk";
    std::string photo_dir; // where captures go; empty: the user's pictures folder / "Tavrosk"
    std::vector<ScheduledShot> screenshots; // TAVROSK_SCREENSHOT_AT adds to these
    double quit_after = 0; // seconds of frame clock, 0: until the window closes
    bool software = false; // SDL's software renderer even where a GPU is there
    bool hidden = false; // keep the window off the screen (benchmarks)
};

// "SECONDS:FILE.png[,SECONDS:FILE.png...]"; false (with error) on a malformed entry.
bool parse_screenshot_plan(const std::string& plan, std::vector<ScheduledShot>& out, std::string& error);
// Adds TAVROSK_SCREENSHOT_AT and TAVROSK_QUIT_AFTER from the environment to the options.
bool apply_environment(PlayerOptions& options, std::string& error);

// Opens the window and installs the desktop backends (drawing, audio, dialogs, capture) into the
// engine, then runs frames until the window is closed. The engine's first scene is already loaded.
// Returns the process exit code.
int run_player(Engine& engine, const PlayerOptions& options);

} // namespace tavrosk::sdl
