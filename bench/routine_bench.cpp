// Resuming many waiting routines in one frame, against calling as many plain callbacks.
#include "platform/behaviours/behaviour.h"
#include "platform/engine/engine.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace tavrosk;

namespace {

constexpr int routines = 10000;
// Shared by the routines and the plain callbacks, so both do the same tiny piece of work.
long long g_work = 0;

// Read by Waiter::start(), so it must be set before a World is built.
int g_routines = routines;

struct Waiter : Behaviour {
    static constexpr const char* kind = "Waiter";
    static void describe(Binder<Waiter>&) { }
    void start() override
    {
        for (int i = 0; i < g_routines; ++i)
            start_routine(tick());
    }
    Routine tick()
    {
        for (;;) {
            // Each routine suspends here until the next frame and never ends, so the number
            // waiting stays constant: with 10000 of them, one frame adds 10000 to g_work.
            co_await next_frame();
            ++g_work;
        }
    }
};

struct World {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavrosk-routine-bench";
    Registry registry;
    // Created last, once the content files exist and Waiter is registered; declared after
    // registry, so it is destroyed before it.
    std::unique_ptr<Engine> engine;
    World()
    {
        std::filesystem::create_directories(dir / "scenes");
        std::ofstream(dir / "build-list.txt") << "bench\n";
        // One object starts every routine; its class string must match the name registered below.
        std::ofstream(dir / "scenes/bench.json")
            << R"({"objects": [{"name": "W", "behaviours": [{"class": "Waiter"}]}]})";
        registry.add<Waiter>("Waiter");
        EngineConfig config;
        config.content_dir = dir.string();
        config.data_dir = dir.string();
        engine = std::make_unique<Engine>(registry, config);
        std::string error;
        engine->load_build_list(error);
        engine->load_now("bench", error);
        // Done here so that the timed loop measures resuming routines, not creating them.
        engine->run_frame(1.0 / 60); // starts the routines
    }
    ~World() { std::filesystem::remove_all(dir); }
};

// A whole frame with N routines waiting for the next frame; with N = 0 it shows the frame's
// own fixed cost, which the per-routine figure leaves out: (frame(10000) - frame(0)) / 10000.
void BM_FrameWithWaitingRoutines(benchmark::State& state)
{
    g_routines = static_cast<int>(state.range(0));
    World world;
    for (auto _ : state)
        world.engine->run_frame(1.0 / 60);
    // One item is one resumed routine, so the rate compares directly with the callbacks' rate;
    // with 0 routines only the frame time means anything.
    state.SetItemsProcessed(state.iterations() * g_routines);
    benchmark::DoNotOptimize(g_work);
}
BENCHMARK(BM_FrameWithWaitingRoutines)->Arg(0)->Arg(routines)->Unit(benchmark::kMicrosecond);

void BM_PlainCallbacks(benchmark::State& state)
{
    // std::function makes each call indirect, and the vector is filled before timing begins.
    std::vector<std::function<void()>> callbacks;
    for (int i = 0; i < routines; ++i)
        callbacks.emplace_back([] { ++g_work; });
    for (auto _ : state)
        for (auto& c : callbacks)
            c();
    state.SetItemsProcessed(state.iterations() * routines);
    benchmark::DoNotOptimize(g_work);
}
BENCHMARK(BM_PlainCallbacks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
