#pragma once

#include "core/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrosk {

// Everything the app takes from its command line and environment. The same flags and variables
// apply to the window and the headless driver.
struct Options {
    bool headless = false;
    bool check_content = false;
    bool help = false;
    bool version = false;
    std::string script;
    std::string data_dir;
    std::string content_dir;
    std::string log_file;
    std::string virtual_camera;
    std::string start_scene; // empty: the first scene of the build list
    int screen_width = 1080;
    int screen_height = 1920;
    int window_width = 540;
    int window_height = 960;
    double dt = 1.0 / 60.0;
    std::optional<std::uint64_t> seed;
    double connect_timeout_s = 10;
    double request_timeout_s = 30;
    AppSettings settings;
};

// Fills options from argv and the environment (flags win); false with error on a bad line.
bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error);
std::string usage();

} // namespace tavrosk
