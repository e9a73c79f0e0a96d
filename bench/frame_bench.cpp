// Frames of a busy scene: the engine's own work per frame (frame calls, routines, layout, input)
// against a 60 Hz budget, and whole frames drawn with SDL's software renderer into a hidden
// window. Run: bench_frame_bench (under tools/xvfb-run.sh, or with no display at all, where SDL's
// dummy video driver draws into memory).
#include "platform/animation/animator.h"
#include "platform/behaviours/behaviour.h"
#include "platform/engine/engine.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/ui/widgets.h"
#include "platform/sdl/player.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <unistd.h>

namespace {

using namespace tavrosk;
namespace fs = std::filesystem;

constexpr int pictures = 400;
constexpr int labels = 200;
const char* const words[]
    = { "apple", "maçã", "school", "escola", "green", "verde", "Monday", "segunda", "happy", "feliz" };

// A countdown on every captioned card: a frame call each frame and a routine that rewrites the
// caption every second, as the timed games do.
class Countdown : public Behaviour {
public:
    static void describe(Binder<Countdown>& b) { b.field("seconds", &Countdown::seconds); }
    int seconds = 30;
    float elapsed = 0;
    void start() override { start_routine(tick(), "tick"); }
    void frame() override { elapsed += static_cast<float>(engine().delta()); }

private:
    Routine tick()
    {
        while (seconds > 0) {
            co_await wait_seconds(1);
            --seconds;
            if (auto* label = object().get_in_children<Label>())
                label->text = std::to_string(seconds);
        }
    }
};

// A grid of cards: coloured pictures (some rounded, some pulsing) with a caption each, on a canvas
// group, the way a quiz or a picker screen is built, only much fuller.
fs::path write_busy_content()
{
    fs::path dir = fs::temp_directory_path() / ("tavrosk-frame-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "build-list.txt") << "0 busy\n";
    nlohmann::json cards = nlohmann::json::array();
    for (int i = 0; i < pictures; ++i) {
        int col = i % 20, row = i / 20;
        nlohmann::json card = {
            { "name", "Card" + std::to_string(i) },
            { "rect",
                { { "anchor_min", { 0, 0 } }, { "anchor_max", { 0, 0 } }, { "pivot", { 0, 0 } },
                    { "pos", { 10 + col * 53, 10 + row * 95 } }, { "size", { 50, 90 } } } },
            { "picture",
                { { "color",
                      i % 3 == 0       ? "#ffcc80"
                          : i % 3 == 1 ? "#80cbc4"
                                       : "#ce93d8" },
                    { "radius", i % 2 ? 8 : 0 } } },
        };
        if (i < labels)
            card["children"] = { { { "name", "Caption" }, { "rect", { { "fill", true } } },
                { "label", { { "text", std::string(words[i % 10]) + " " + std::to_string(i) }, { "size", 14 } } } } };
        if (i < labels)
            card["behaviours"] = { { { "class", "Countdown" }, { "fields", { { "seconds", 1000 + i } } } } };
        if (i % 40 == 0)
            card["animator"] = { { "states",
                { { { "name", "Pulse" }, { "when", "bool:on=false" }, { "effect", "pulse" }, { "duration", 1.0 },
                    { "loop", true } } } } };
        cards.push_back(card);
    }
    nlohmann::json scene = { { "objects",
        { { { "name", "Canvas" }, { "canvas", nlohmann::json::object() }, { "canvas_group", { { "alpha", 1.0 } } },
            { "children",
                { { { "name", "Background" }, { "rect", { { "fill", true } } },
                      { "picture", { { "color", "#ffffff" } } } },
                    { { "name", "Grid" }, { "rect", { { "fill", true } } }, { "children", cards } } } } } } } };
    std::ofstream(dir / "scenes" / "busy.json") << scene.dump();
    return dir;
}

struct Busy {
    fs::path content = write_busy_content();
    Registry registry;
    std::unique_ptr<Engine> engine;
    Busy()
    {
        registry.add<Countdown>("Countdown");
        EngineConfig config;
        config.content_dir = content.string();
        config.screen_width = 540;
        config.screen_height = 960;
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        if (!engine->load_build_list(error) || !engine->load_now("busy", error)) {
            std::fprintf(stderr, "frame bench: %s\n", error.c_str());
            std::exit(2);
        }
    }
    ~Busy()
    {
        engine.reset();
        std::error_code ec;
        fs::remove_all(content, ec);
    }
};

// Frames a second, and the percentage of a 60 Hz frame (16.7 ms) that one frame takes.
void budget_counters(benchmark::State& state, double seconds)
{
    double per_frame = seconds / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["fps"] = 1 / per_frame;
    state.counters["pct_of_60Hz"] = 100 * per_frame * 60;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void BM_EngineFrame(benchmark::State& state)
{
    Busy busy;
    double start = now();
    for (auto _ : state)
        busy.engine->run_frame(1.0 / 60);
    budget_counters(state, now() - start);
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames shown in a hidden window drawn by SDL's software renderer; before each, change() may
// alter the scene.
void drawn_frames(benchmark::State& state, void (*change)(Engine&, int))
{
    if (!std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") ? "x11" : "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Busy busy;
    sdl::PlayerOptions options;
    options.software = true;
    options.hidden = true;
    sdl::Player player(*busy.engine, options);
    if (!player.ok()) {
        state.SkipWithError(player.error().c_str());
        return;
    }
    player.step(1.0 / 60); // the first frame renders every caption once
    int frame = 0;
    double start = now();
    for (auto _ : state) {
        change(*busy.engine, ++frame);
        player.step(1.0 / 60);
    }
    budget_counters(state, now() - start);
}

// The scene as it runs: ten cards pulse every frame, the 200 captions count down each second.
void BM_DrawnFrameSoftware(benchmark::State& state)
{
    drawn_frames(state, [](Engine&, int) {});
}
BENCHMARK(BM_DrawnFrameSoftware)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every frame changes all of the screen (the whole canvas fades a little): nothing of the last
// frame can be kept.
void BM_DrawnFrameSoftwareAllChanged(benchmark::State& state)
{
    drawn_frames(state, [](Engine& engine, int frame) {
        engine.scene()->find_path("Canvas")->get<CanvasGroup>()->alpha = frame % 2 ? 0.98f : 1.0f;
    });
}
BENCHMARK(BM_DrawnFrameSoftwareAllChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pulses stopped: nearly every frame is recorded and found equal to the last one, which is
// what an unchanged frame costs (the captions still count down once a second).
void BM_UnchangedFrameSoftware(benchmark::State& state)
{
    drawn_frames(state, [](Engine& engine, int frame) {
        if (frame == 1)
            for (int i = 0; i < pictures; i += 40)
                engine.scene()
                    ->find_path("Canvas/Grid/Card" + std::to_string(i))
                    ->get<Animator>()
                    ->set_bool("on", true);
    });
}
BENCHMARK(BM_UnchangedFrameSoftware)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
