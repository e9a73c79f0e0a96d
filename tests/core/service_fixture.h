#pragma once

#include "core/data_model.h"
#include "core/report_outbox.h"
#include "core/functions_class.h"
#include "core/settings.h"
#include "platform/engine/engine.h"
#include "platform/io/http.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "support/service_scene.h"
#include "support/temp_content.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <memory>
#include <thread>

namespace tavrosk::test {

// A scene with the service object, its loading overlay and message popup, on an engine whose
// data folder is a fresh temporary one; the model starts at its defaults.
struct ServiceFixture : ::testing::Test {
    TempDir dir;
    Registry registry;
    std::unique_ptr<Engine> engine;

    static constexpr const char* scene = kServiceScene;

    void SetUp() override
    {
        model() = DataModel {};
        registry.add<FunctionsClass>("FunctionsClass");
        write_content(dir, { { "here", scene }, { "menu", scene } });
    }
    void TearDown() override
    {
        engine.reset();
        report_outbox().clear();
        model() = DataModel {};
        app_settings() = AppSettings {};
    }
    void start(double timeout_s = 5)
    {
        EngineConfig config;
        config.content_dir = dir.path();
        config.data_dir = dir.file("data");
        config.total_timeout_s = timeout_s;
        config.connect_timeout_s = timeout_s;
        std::filesystem::create_directories(config.data_dir);
        engine = std::make_unique<Engine>(registry, config);
        std::string error;
        ASSERT_TRUE(engine->load_build_list(error)) << error;
        ASSERT_TRUE(engine->load_now("here", error)) << error;
    }
    FunctionsClass& functions()
    {
        return static_cast<FunctionsClass&>(*engine->scene()->behaviours_of("FunctionsClass").at(0));
    }
    std::string message() { return engine->scene()->find_path("Popup/Box/Msg")->get<Label>()->text; }
    bool popup_shown() { return engine->scene()->find_path("Popup")->shown(); }
    bool loading_shown() { return engine->scene()->find_path("Loading")->shown(); }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            engine->run_frame(1.0 / 60);
    }
    // Runs frames until the network is quiet and any scene change has happened.
    void settle(int max_frames = 2000)
    {
        for (int i = 0; i < max_frames; ++i) {
            if (engine->http().idle() && i > 2)
                break;
            engine->http().wait(std::chrono::milliseconds(5));
            engine->run_frame(1.0 / 60);
        }
        frames(3);
    }
};

// A loopback HTTP server with handlers set by the test.
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_server.set_keep_alive_max_count(1); // no idle connection holds up the stop
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer()
    {
        m_server.stop();
        m_thread.join();
    }
    httplib::Server& server() { return m_server; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace tavrosk::test
