/*
 * Gives a test an engine running one scene from a JSON string, with no window and time moving only
 * when the test steps it. open() has to come first: it builds the engine and runs one frame, and
 * the lookups and time helpers then work on that engine. A second open() replaces the engine, so
 * references taken earlier through at() or get() no longer hold.
 */
#pragma once

#include "app/app_registry.h"
#include "platform/behaviours/registry.h"
#include "platform/engine/engine.h"
#include "platform/scene/scene.h"
#include "platform/ui/widgets.h"
#include "support/temp_content.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tavrosk::test {

// The app's behaviours on a small scene written by the test, headless, on a hand-driven clock.
class SmallSceneTest : public ::testing::Test {
protected:
    SmallSceneTest() { register_app_behaviours(m_registry); }

    // Writes the scene, loads it and runs its first frame.
    void open(const std::string& scene_json, int screen_width = 1080)
    {
        write_content(m_content, { { "game", scene_json } });
        EngineConfig config;
        config.content_dir = m_content.path();
        config.data_dir = m_content.file("data");
        config.screen_width = screen_width;
        // A fixed seed makes each run draw the same random sequence.
        config.seed = 7;
        config.seeded = true;
        m_engine = std::make_unique<Engine>(m_registry, config);
        m_engine->log().set_echo(false);
        m_engine->set_camera(m_camera);
        std::string error;
        ASSERT_TRUE(m_engine->load_build_list(error)) << error;
        // ASSERT_TRUE returns from open() on failure, so no frame runs on a scene that did not
        // load.
        ASSERT_TRUE(m_engine->load_now("game", error)) << error;
        frame();
    }
    void frame(double dt = 1.0 / 60) { m_engine->run_frame(dt); }
    void frames(int n, double dt = 1.0 / 60)
    {
        for (int i = 0; i < n; ++i)
            frame(dt);
    }
    void seconds(double s, double dt = 1.0 / 60)
    {
        // The 1e-9 absorbs the rounding of the summed steps: seconds(0.8) at 1/60 runs 48 frames,
        // not 49.
        for (double t = 0; t < s - 1e-9; t += dt)
            frame(dt);
    }

    Engine& engine() { return *m_engine; }
    Object& at(const std::string& path)
    {
        Object* o = m_engine->scene()->find_path(path);
        // Throwing fails the test with the path in the message, where a null pointer would crash
        // the run.
        if (!o)
            throw std::runtime_error("no object at " + path);
        return *o;
    }
    template <class T> T& get(const std::string& path)
    {
        T* t = at(path).get<T>();
        if (!t)
            throw std::runtime_error("no " + std::string(T::kind) + " at " + path);
        return *t;
    }
    bool has(const std::string& path) { return m_engine->scene()->find_path(path) != nullptr; }
    std::size_t log_count(const std::string& needle)
    {
        std::size_t n = 0;
        // A line counts once, however often it holds the needle.
        for (const auto& line : m_engine->log().lines())
            n += line.find(needle) != std::string::npos;
        return n;
    }

    Registry m_registry;
    CameraService* m_camera = nullptr; // the cameras the next open() gives the engine
    TempDir m_content;
    std::unique_ptr<Engine> m_engine;
};

} // namespace tavrosk::test
