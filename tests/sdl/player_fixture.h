#pragma once

#include "platform/engine/engine.h"
#include "platform/ui/layout.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/sdl/player.h"
#include "platform/sdl/png_file.h"
#include "platform/sdl/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <memory>
#include <string>

namespace tavrosk::sdl {

inline std::string fixture_content() { return std::string(TAVROSK_CONTENT_DIR) + "/../tests/sdl/fixtures/content"; }

// Where the tests leave their screenshots for a person to look at.
inline std::string shot_path(const std::string& name)
{
    std::string dir = std::string(TAVROSK_BINARY_DIR) + "/sdl-screenshots";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

// Under tools/xvfb-run.sh the tests use SDL's real X11 driver; with no display at all they fall
// back to SDL's dummy driver (software drawing into memory), so the drawing is still checked.
inline void choose_drivers()
{
    if (!std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") ? "x11" : "dummy", 1);
    if (!std::getenv("SDL_AUDIODRIVER"))
        setenv("SDL_AUDIODRIVER", "dummy", 1);
}

struct Pixel {
    int r, g, b;
};

// The colour at a screen point of the engine (y up).
inline Pixel pixel_at(const Image& image, Vec2 p)
{
    int x = static_cast<int>(p.x), y = image.height - 1 - static_cast<int>(p.y);
    const auto* px = image.pixel(x, y);
    return { px[0], px[1], px[2] };
}

// A real window on an engine, driven frame by frame; subclasses make the engine and the player.
class WindowTest : public ::testing::Test {
protected:
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            player->step(1.0 / 60);
    }

    Object& object(const std::string& path)
    {
        Object* o = engine->scene()->find_path(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }

    Vec2 centre(const std::string& path)
    {
        Rect r = layout::screen_rect(object(path));
        return { r.x + r.w / 2, r.y + r.h / 2 };
    }

    void click(const std::string& path)
    {
        testing::push_click(player->window_point(centre(path)));
        frames(2);
    }

    Image frame()
    {
        Image image;
        std::string error;
        EXPECT_TRUE(player->capture(image, error)) << error;
        return image;
    }

    static Pixel at(const Image& image, Vec2 p) { return pixel_at(image, p); }
    Pixel at(const std::string& path) { return at(frame(), centre(path)); }

    // Declared first, so that it outlives the engine that uses it.
    Registry registry;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Player> player;
};

// A real window on a fixture scene.
class PlayerTest : public WindowTest {
protected:
    virtual std::string first_scene() const { return "first"; }
    virtual PlayerOptions options() const { return {}; }
    virtual std::string content() const { return fixture_content(); }
    // What the engine needs before its first scene (its cameras, say).
    virtual void prepare(Engine&) { }

    void SetUp() override
    {
        choose_drivers();
        m_data = std::filesystem::temp_directory_path() / ("tavrosk-sdl-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_data);
        EngineConfig config;
        config.content_dir = content();
        config.data_dir = m_data.string();
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        ASSERT_TRUE(engine->load_build_list(error)) << error;
        prepare(*engine);
        ASSERT_TRUE(engine->load_now(first_scene(), error)) << error;
        player = std::make_unique<Player>(*engine, options());
        ASSERT_TRUE(player->ok()) << player->error();
        frames(2);
    }

    void TearDown() override
    {
        player.reset();
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_data, ec);
    }

private:
    std::filesystem::path m_data;
};

inline bool near(Pixel p, int r, int g, int b, int tolerance = 12)
{
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& os, const Pixel& p)
{
    return os << "rgb(" << p.r << "," << p.g << "," << p.b << ")";
}

} // namespace tavrosk::sdl
