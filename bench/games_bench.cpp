// The game scenes: loading the largest (read, parse, build, first frame) against nlohmann-json
// parsing the same file's text, side by side (goal: at most 3 times), and the engine's own work
// per frame on each game scene while it plays (goal: under 5% of a 60 Hz frame).
#include "bench_app.h"
#include "platform/engine/engine.h"
#include "platform/behaviours/registry.h"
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

// The largest scene among "jogo1" .. "jogo8".
std::string largest_game()
{
    std::string best;
    std::uintmax_t size = 0;
    for (int n = 1; n <= 8; ++n) {
        std::string name = "jogo" + std::to_string(n);
        fs::path p = fs::path(TAVROSK_CONTENT_DIR) / "scenes" / (name + ".json");
        if (fs::exists(p) && fs::file_size(p) > size) {
            size = fs::file_size(p);
            best = name;
        }
    }
    return best;
}

struct App : bench::BenchApp {
    App()
        : BenchApp("tavrosk-games-bench")
    {
    }
};

void BM_ParseLargestGameWithNlohmann(benchmark::State& state)
{
    std::string name = largest_game();
    std::ifstream in(fs::path(TAVROSK_CONTENT_DIR) / "scenes" / (name + ".json"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string json = text.str();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(json));
    state.SetLabel(name);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_ParseLargestGameWithNlohmann)->Unit(benchmark::kMicrosecond);

void BM_LoadLargestGame(benchmark::State& state)
{
    App app;
    std::string name = largest_game();
    for (auto _ : state)
        app.open(name);
    state.SetLabel(name);
}
BENCHMARK(BM_LoadLargestGame)->Unit(benchmark::kMicrosecond);

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Frames of game N with its play begun (the introduction's start control pressed, so its
// screens, countdown and badges are live).
void BM_GameFrame(benchmark::State& state)
{
    App app;
    std::string name = "jogo" + std::to_string(state.range(0));
    app.open(name);
    for (const auto& cls : { "jogo2", "Jogo3", "jogo5", "jogo8", "jogoj7", "jogo4", "jogo6", "jogo7" })
        for (Behaviour* b : app.engine->scene()->behaviours_of(cls))
            if (const OpInfo* intro = b->class_info().op("intro"))
                intro->invoke(*b, OpArg::none());
    for (Behaviour* b : app.engine->scene()->behaviours_of("jogo4"))
        b->class_info().op("playAudio")->invoke(*b, OpArg::none());
    double start = now();
    for (auto _ : state)
        app.engine->run_frame(1.0 / 60);
    double per_frame = (now() - start) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["pct_of_60Hz"] = 100 * per_frame * 60;
    state.SetLabel(name);
}
BENCHMARK(BM_GameFrame)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
