#pragma once

#include "app/app_registry.h"
#include "core/data_model.h"
#include "core/settings.h"
#include "platform/animation/animator.h"
#include "platform/engine/engine.h"
#include "platform/io/http.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/ui/input.h"
#include "platform/ui/widgets.h"
#include "core/service_fixture.h"
#include "support/temp_content.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace tavrosk::test {

using nlohmann::json;

// Pieces of the small game scenes the tests build.
inline json obj(const std::string& name, bool shown = true, json children = json::array())
{
    json o { { "name", name }, { "shown", shown } };
    if (!children.empty())
        o["children"] = std::move(children);
    return o;
}
inline json sound(const std::string& name) { return { { "name", name }, { "sound", json::object() } }; }
inline json badge(const std::string& name)
{
    return {
        { "name", name }, { "shown", false },
        { "animator",
            { { "states", json::array({ { { "name", "up" }, { "when", "int:anima=1" }, { "effect", "pulse" } } }) } } }
    };
}
inline json label(const std::string& name, const std::string& text = "0")
{
    return { { "name", name }, { "label", { { "text", text } } } };
}
// A control that calls Class.op when pressed.
inline json control(const std::string& name, const std::string& call, bool shown = true)
{
    return { { "name", name }, { "shown", shown },
        { "button", { { "on_click", json::array({ { { "call", call } } }) } } } };
}
inline json with_behaviour(json o, const std::string& cls, json fields)
{
    o["behaviours"] = json::array({ { { "class", cls }, { "fields", std::move(fields) } } });
    return o;
}
// The objects every game's scene has: the service object, the loading overlay, the popup, the
// badges, the sounds, the score label and the scoreboard, at the top level.
inline json common_objects()
{
    return json::array({
        obj("Loading", false),
        obj("Popup", false,
            json::array({ obj("a"), obj("b"), obj("c"), obj("Box", true, json::array({ label("Msg", "") })) })),
        with_behaviour(obj("Services"), "FunctionsClass", { { "loading", "Loading" }, { "popupErro", "Popup" } }),
        obj("Intro"),
        badge("Mais10"),
        badge("Menos10"),
        sound("Acerto"),
        sound("Erro"),
        sound("Fim"),
        label("Points"),
        obj("Placar"),
        obj("Next", false),
        obj("Invisible", false),
    });
}
inline json common_fields(const char* right_sound = "acerto")
{
    return { { "Functions", "Services" }, { "introduction", "Intro" }, { "next", "Next" }, { "mais10", "Mais10" },
        { "menos10", "Menos10" }, { "myPoints", "Points" }, { right_sound, "Acerto" }, { "erro", "Erro" },
        { "fim", "Fim" }, { "placar", "Placar" }, { "loading", "Loading" } };
}

// The app's registry on an engine over a content folder of scenes that the test writes, with the
// frame clock driven by hand.
struct GameTest : ::testing::Test {
    TempDir dir;
    Registry registry;
    LoopbackServer school; // the school service: takes every report it is sent
    std::atomic<int> posts = 0;
    std::unique_ptr<Engine> engine;

    void SetUp() override
    {
        model() = DataModel {};
        model().matricula = "20231001";
        school.server().Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++posts;
            res.set_content("\nrelatório salvo!", "text/plain; charset=utf-8");
        });
        app_settings().service_url = school.url();
        register_app_behaviours(registry);
    }
    void TearDown() override
    {
        engine.reset();
        model() = DataModel {};
        app_settings() = AppSettings {};
    }

    // Writes the scene as "game" (with "menu_jogos" beside it) and opens it: first frame run.
    void open(const json& objects)
    {
        json scene { { "objects", objects } };
        write_content(dir, { { "game", scene.dump() }, { "menu_jogos", R"({"objects": []})" } });
        open_scene(dir.path(), "game");
    }
    // Opens a scene of a content folder (the app's own: TAVROSK_CONTENT_DIR).
    void open_scene(const std::string& content, const std::string& name, int screen_width = 1080)
    {
        EngineConfig config;
        config.screen_width = screen_width;
        config.content_dir = content;
        config.data_dir = dir.file("data");
        std::filesystem::create_directories(config.data_dir);
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        ASSERT_TRUE(engine->load_build_list(error)) << error;
        ASSERT_TRUE(engine->load_now(name, error)) << error;
        frame();
    }
    void frame(double dt = 1.0 / 60) { engine->run_frame(dt); }
    // Runs the frame clock on by the given seconds in frames of a tenth.
    void run(double seconds)
    {
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i)
            frame(0.1);
    }
    void settle()
    {
        for (int i = 0; i < 2000 && !engine->http().idle(); ++i) {
            engine->http().wait(std::chrono::milliseconds(5));
            frame();
        }
    }

    Object& at(const std::string& path)
    {
        Object* o = engine->scene()->find_path(path);
        if (!o)
            throw std::runtime_error("no object at " + path);
        return *o;
    }
    bool shown(const std::string& path) { return at(path).shown(); }
    std::string text(const std::string& path) { return at(path).get<Label>()->text; }
    int anima(const std::string& path) { return at(path).get<Animator>()->get_int("anima"); }
    int plays(const std::string& path) { return at(path).get<SoundSource>()->play_count(); }
    // Presses a control as a student would: it becomes the selected object, then its bindings run.
    void press(const std::string& path)
    {
        Button* b = at(path).get<Button>();
        ASSERT_NE(b, nullptr) << path;
        ASSERT_TRUE(b->press()) << path << " cannot be pressed";
    }
    Behaviour& behaviour(const std::string& cls)
    {
        auto found = engine->scene()->behaviours_of(cls);
        if (found.empty())
            throw std::runtime_error("no behaviour " + cls);
        return *found.front();
    }
    template <class B> B& game(const std::string& cls) { return static_cast<B&>(behaviour(cls)); }
    void call(const std::string& cls, const std::string& op)
    {
        Behaviour& b = behaviour(cls);
        const OpInfo* info = b.class_info().op(op);
        ASSERT_NE(info, nullptr) << cls << "." << op;
        info->invoke(b, OpArg::none());
    }
    bool logged(const std::string& line)
    {
        for (const auto& l : engine->log().lines())
            if (l == line)
                return true;
        return false;
    }
};

} // namespace tavrosk::test
