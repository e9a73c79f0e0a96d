/*
 * Saves the current frame as a PNG and decides where it goes. The folder comes from the
 * constructor or, if that is empty, from pictures_album, which tries the environment, then the
 * user-dirs file, then a Pictures folder under the home. capture_png resolves the name, makes the
 * folder, and only then reads the pixels and writes them.
 */
#include "platform/sdl/capture.h"

#include "platform/sdl/png_file.h"
#include "platform/sdl/scene_renderer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tavrosk::sdl {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both give an empty string, so callers test only for empty.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// XDG_PICTURES_DIR="$HOME/Pictures" in ~/.config/user-dirs.dirs, where desktops keep it.
std::string user_dirs_pictures(const std::string& home)
{
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty())
        config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        // With home "/home/u", the value "$HOME/Pictures" loses its first 5 characters and becomes
        // "/home/u/Pictures".
        if (v.rfind("$HOME", 0) == 0)
            v = home + v.substr(5);
        return v;
    }
    return {};
}

} // namespace

std::string pictures_album()
{
    std::string home = env("HOME");
    std::string pictures = env("XDG_PICTURES_DIR");
    if (pictures.empty() && !home.empty())
        pictures = user_dirs_pictures(home);
    if (pictures.empty())
        pictures = (home.empty() ? std::string(".") : home) + "/Pictures";
    return pictures + "/Tavrosk";
}

SdlCapture::SdlCapture(SceneRenderer& renderer, std::string photo_dir)
    : m_renderer(renderer)
    , m_photo_dir(photo_dir.empty() ? pictures_album() : std::move(photo_dir))
{
}

std::string SdlCapture::resolve(const std::string& path) const
{
    fs::path p(path);
    // "shot.png" lands in the photo folder; "out/shot.png" is returned unchanged.
    return p.has_parent_path() ? path : (fs::path(m_photo_dir) / p).string();
}

bool SdlCapture::capture_png(const std::string& path, std::string& error)
{
    if (path.empty()) {
        error = "no file name for the capture";
        return false;
    }
    std::string target = resolve(path);
    std::error_code ec;
    // The folder is tested first because create_directories also returns false when it already
    // exists, which would read as a failure.
    if (fs::path parent = fs::path(target).parent_path();
        !parent.empty() && !fs::is_directory(parent, ec) && !fs::create_directories(parent, ec)) {
        error = "cannot make the folder " + parent.string() + ": " + ec.message();
        return false;
    }
    Image frame;
    return m_renderer.read_pixels(frame, error) && write_png(target, frame, error);
}

} // namespace tavrosk::sdl
