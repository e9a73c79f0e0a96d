/*
 * Runs the app's scenes headless against a local HTTP server and gives the screen tests their
 * helpers. The ScreenTest constructor resets the global model() and points both service addresses
 * in the global settings at its FakeSchool; the destructor resets the model again and restores the
 * settings. The engine is built on first use, which lets a test prepare replies, model values and
 * files before open(). Scene time advances through frame(), which run_until() and its callers mix
 * with short network waits. The server answers outside the test's thread, hence the lock around
 * replies and received forms.
 */
#pragma once

#include "app/app_registry.h"
#include "core/data_model.h"
#include "core/report_outbox.h"
#include "core/settings.h"
#include "platform/engine/engine.h"
#include "platform/headless/headless_services.h"
#include "platform/io/http.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/ui/widgets.h"
#include "support/dead_url.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tavrosk::test {

// A stand-in for the school service and the branch service on a loopback port: each path answers
// what the test sets, and every form received is kept.
class FakeSchool {
public:
    struct Reply {
        // Not explicit, so tests can write { 200, "text" }. The defaults also make m_replies[path]
        // possible, which needs a default constructor.
        Reply(int code = 200, std::string text = {})
            : status(code)
            , body(std::move(text))
        {
        }
        int status;
        std::string body;
    };
    struct Received {
        std::string path;
        std::multimap<std::string, std::string> fields;
        std::string field(const std::string& name) const
        {
            auto it = fields.find(name);
            return it == fields.end() ? std::string("<none>") : it->second;
        }
    };

    FakeSchool()
    {
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        m_server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        m_server.set_tcp_nodelay(true);
        // Binding comes before the thread starts so that the port is known at once. The wait below
        // makes sure the server is running, and can be stopped, before a test goes on.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeSchool()
    {
        m_server.stop();
        // stop() ends listen_after_bind(), without which join() would not return; destroying the
        // thread unjoined would end the process.
        m_thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void set(const std::string& path, Reply reply)
    {
        std::lock_guard lock(m_mutex);
        m_replies[path] = std::move(reply);
    }
    std::vector<Received> received(const std::string& path) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Received> out;
        for (const auto& r : m_received)
            if (r.path == path)
                out.push_back(r);
        return out;
    }

private:
    void answer(const httplib::Request& req, httplib::Response& res)
    {
        std::lock_guard lock(m_mutex);
        Received r { req.path, {} };
        for (const auto& [k, v] : req.params)
            r.fields.emplace(k, v);
        // Recorded before the lookup, so a request to a path with no reply, answered 404, is kept
        // as well.
        m_received.push_back(std::move(r));
        auto it = m_replies.find(req.path);
        if (it == m_replies.end()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.status = it->second.status;
        res.set_content(it->second.body, "text/plain; charset=utf-8");
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::vector<Received> m_received;
};

inline constexpr const char* branch_path = "/filiais-qz/dadosc/get2";
inline constexpr const char* student_check_path = "/vorna_app/pelmar/check_user_new.php";
inline constexpr const char* email_check_path = "/vorna_app/pelmar/check_mavrel.php";
inline constexpr const char* upload_path = "/vorna_app/pelmar/save_data_zb.php";
inline constexpr const char* download_path = "/vorna_app/pelmar/load_user2_zb.php";

// The app's engine on the real content, headless, with a throwaway data folder.
class ScreenTest : public ::testing::Test {
protected:
    ScreenTest()
    {
        std::random_device rd;
        m_data = std::filesystem::temp_directory_path()
            / ("tavrosk-screens-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_data);
        register_app_behaviours(m_registry);
        model() = DataModel {};
        // Saved before the two addresses below are overwritten, since app_settings() outlives the
        // test.
        m_saved_settings = app_settings();
        app_settings().service_url = m_school.url();
        app_settings().branch_url = m_school.url();
        m_school.set(download_path, { 200, "[{}]" });
        m_school.set(upload_path, { 200, "\nrelatório salvo!" });
    }
    ~ScreenTest() override
    {
        // The engine goes first, while the registry, dialogs and data folder it was given still
        // exist.
        m_engine.reset();
        report_outbox().clear();
        app_settings() = m_saved_settings;
        model() = DataModel {};
        // The error_code overload reports a failed removal without throwing, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_data, ec);
    }

    Engine& engine()
    {
        // One engine serves the whole test, so its log grows across open() calls until a test
        // clears it. EXPECT is used below because ASSERT needs a function returning void.
        if (!m_engine) {
            EngineConfig config;
            config.content_dir = TAVROSK_CONTENT_DIR;
            config.data_dir = m_data.string();
            config.version = "1.2";
            config.connect_timeout_s = 2;
            config.total_timeout_s = 5;
            m_engine = std::make_unique<Engine>(m_registry, config);
            std::string error;
            EXPECT_TRUE(m_engine->load_build_list(error)) << error;
            m_engine->set_dialogs(&m_dialogs);
            m_engine->log().set_echo(false);
        }
        return *m_engine;
    }

    // Loads the scene and runs its first frame, so its behaviours have started.
    void open(const std::string& scene)
    {
        std::string error;
        ASSERT_TRUE(engine().load_now(scene, error)) << error;
        frame();
    }
    void frame() { engine().run_frame(1.0 / 60); }
    void frames(int n)
    {
        for (int k = 0; k < n; ++k)
            frame();
    }
    // Runs frames (waiting a little for the network between them) until done() holds.
    bool run_until(const std::function<bool()>& done, int max_frames = 600)
    {
        // done() is asked before each frame, so a condition that already holds runs none, and once
        // more after the last. The default 600 frames amount to 10 seconds of scene time.
        for (int k = 0; k < max_frames; ++k) {
            if (done())
                return true;
            engine().http().wait(std::chrono::milliseconds(20));
            frame();
        }
        return done();
    }
    // Both must hold at once: an answer may start a scene load, and a new scene may send a
    // request.
    bool settle()
    {
        return run_until([&] { return engine().http().idle() && !engine().load_pending(); });
    }
    // Runs frames until the scene has loaded and run its first frame.
    bool reach(const std::string& scene, int max_frames = 600)
    {
        return run_until(
            [&] { return engine().scene() && engine().scene()->name() == scene && engine().scene()->frames_run() > 0; },
            max_frames);
    }
    std::string scene_name() { return engine().scene() ? engine().scene()->name() : std::string(); }

    Object* at(const std::string& path)
    {
        Object* o = engine().scene()->find_path(path);
        EXPECT_NE(o, nullptr) << "no object at " << path;
        return o;
    }
    template <class T> T& widget(const std::string& path)
    {
        Object* o = at(path);
        T* w = o ? o->get<T>() : nullptr;
        // at() has already recorded a missing object, but a reference cannot be null, so an
        // exception ends the test.
        if (!w)
            throw std::runtime_error("no widget at " + path);
        return *w;
    }
    template <class B> B& behaviour()
    {
        auto found = engine().scene()->behaviours_of(B::kind);
        if (found.empty())
            throw std::runtime_error(std::string("no behaviour ") + B::kind);
        // The cast is unchecked: B::kind has to be the kind under which B itself is registered.
        return static_cast<B&>(*found.front());
    }
    // Runs an operation as a bound control would.
    void call(const std::string& cls, const std::string& op, OpArg arg = OpArg::none())
    {
        auto found = engine().scene()->behaviours_of(cls);
        ASSERT_FALSE(found.empty()) << cls;
        const OpInfo* info = found.front()->class_info().op(op);
        ASSERT_NE(info, nullptr) << cls << "." << op;
        info->invoke(*found.front(), arg);
    }

    // The message the popup shows, or "" while it is hidden.
    std::string message()
    {
        Object* popup = at("Popup");
        if (!popup || !popup->shown())
            return {};
        return popup->child(3)->child(0)->get<Label>()->text;
    }
    // Counts lines, not hits: a line holding needle twice adds one.
    std::size_t log_count(const std::string& needle)
    {
        std::size_t n = 0;
        for (const auto& line : engine().log().lines())
            n += line.find(needle) != std::string::npos;
        return n;
    }
    std::string data_file(const std::string& name) const { return (m_data / name).string(); }
    bool data_file_exists(const std::string& name) const { return std::filesystem::exists(m_data / name); }

    // Declared first, so the server is running before the constructor body asks for url().
    FakeSchool m_school;
    Registry m_registry;
    ScriptedDialogs m_dialogs;
    std::filesystem::path m_data;
    AppSettings m_saved_settings;
    std::unique_ptr<Engine> m_engine;
};

} // namespace tavrosk::test
