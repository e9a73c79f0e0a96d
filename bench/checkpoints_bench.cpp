// The checkpoint quests: loading each stage scene (read, parse, build, first frame) beside
// nlohmann-json parsing the same file's text (goal: at most 3 times), and the engine's own work
// per frame during a stage chooser's departure and on each stage while it plays (goal: under 5%
// of a 60 Hz frame).
#include "bench_app.h"
#include "checkpoints/hub.h"
#include "checkpoints/stage.h"
#include "core/data_model.h"
#include "platform/behaviours/registry.h"
#include "platform/engine/engine.h"
#include "platform/scene/scene.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace tavrosk;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string stage_name(std::int64_t index) { return CheckpointStage::rows()[static_cast<std::size_t>(index)].name; }

std::string scene_text(const std::string& name)
{
    std::ifstream in(fs::path(TAVROSK_CONTENT_DIR) / "scenes" / (name + ".json"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct App : bench::BenchApp {
    App()
        : BenchApp("tavrosk-checkpoints-bench")
    {
    }
    void call(const std::string& cls, const char* op)
    {
        for (Behaviour* b : engine->scene()->behaviours_of(cls))
            b->class_info().op(op)->invoke(*b, OpArg::none());
    }
};

// The frames' mean time as a share of a 60 Hz frame, in percent.
void share_of_frame(benchmark::State& state, double seconds)
{
    double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["pct_of_60Hz"] = 100 * seconds / iterations * 60;
}

// Each iteration parses the stage's file with nlohmann-json and then loads the stage, so that
// both are measured side by side under the same load of the machine; the time shown is the
// load's, the counters give both and their ratio.
void BM_LoadStageBesideParse(benchmark::State& state)
{
    App app;
    std::string name = stage_name(state.range(0));
    std::string json = scene_text(name);
    double parse = 0, load = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        benchmark::DoNotOptimize(nlohmann::json::parse(json));
        auto b = Clock::now();
        app.open(name);
        auto c = Clock::now();
        parse += std::chrono::duration<double>(b - a).count();
        load += std::chrono::duration<double>(c - b).count();
        state.SetIterationTime(std::chrono::duration<double>(c - b).count());
    }
    double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["parse_us"] = 1e6 * parse / n;
    state.counters["load_us"] = 1e6 * load / n;
    state.counters["load_over_parse"] = load / parse;
    state.SetLabel(name);
}
BENCHMARK(BM_LoadStageBesideParse)->DenseRange(0, 18)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Frames of a world's stage chooser while the ship departs: a stage already visited, so the
// press saves nothing; the chooser opens again before the stage would load, outside the timing.
void BM_ChooserDeparture(benchmark::State& state)
{
    App app;
    const auto& row = StageChooser::rows()[static_cast<std::size_t>(state.range(0))];
    int frames = 0;
    double total = 0;
    for (auto _ : state) {
        if (frames == 0) {
            model() = DataModel {};
            for (auto flag : row.flags)
                model().*flag = true;
            app.open(row.scene);
            app.call(row.name, "Click1");
        }
        auto start = Clock::now();
        app.engine->run_frame(1.0 / 60);
        double spent = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(spent);
        total += spent;
        frames = (frames + 1) % 170; // the stage loads at 180
    }
    share_of_frame(state, total);
    state.SetLabel(row.scene);
}
BENCHMARK(BM_ChooserDeparture)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Frames of each stage as it plays: its clock, countdown, group test and a badge every second.
void BM_StageFrame(benchmark::State& state)
{
    App app;
    std::string name = stage_name(state.range(0));
    app.open(name);
    int frames = 0;
    double total = 0;
    for (auto _ : state) {
        if (++frames % 60 == 0)
            app.call(name, "errado");
        auto start = Clock::now();
        app.engine->run_frame(1.0 / 60);
        double spent = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(spent);
        total += spent;
    }
    share_of_frame(state, total);
    state.SetLabel(name);
}
BENCHMARK(BM_StageFrame)->DenseRange(0, 18)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
