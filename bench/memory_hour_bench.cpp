// An hour of play on the frame clock: a quiz scene whose activity clock writes a log line every
// frame, in a hidden window drawn by SDL's software renderer, and the heap the program holds
// after 1 minute and after 60 minutes (goal: flat, a ratio near 1). Beside it the same hour with
// the log keeping every line, as the scripted driver asks for, which shows what an unbounded
// log costs. Run: bench_memory_hour_bench (under tools/xvfb-run.sh, or with no display at all,
// where SDL's dummy video driver draws into memory).
#include "app/app_registry.h"
#include "platform/behaviours/registry.h"
#include "platform/engine/engine.h"
#include "platform/scene/scene.h"
#include "platform/sdl/player.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include <malloc.h>
#include <unistd.h>

namespace {

// Bytes the program holds on the heap, counted by the global allocation functions below.
std::atomic<long long> g_live_bytes { 0 };

} // namespace

void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    g_live_bytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}

void operator delete(void* p) noexcept
{
    if (!p)
        return;
    g_live_bytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace tavrosk;
namespace fs = std::filesystem;

constexpr double dt = 1.0 / 60;
constexpr long long frames_per_minute = 60 * 60;

void play_an_hour(benchmark::State& state, bool keep_every_line)
{
    if (!std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") ? "x11" : "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    fs::path data = fs::temp_directory_path() / ("tavrosk-memory-bench-" + std::to_string(::getpid()));
    fs::create_directories(data);
    Registry registry;
    register_app_behaviours(registry);
    EngineConfig config;
    config.content_dir = TAVROSK_CONTENT_DIR;
    config.data_dir = data.string();
    double first = 0, last = 0, lines = 0;
    for (auto _ : state) {
        {
            Engine engine(registry, config);
            // The window writes its log to a file; here the file is thrown away.
            engine.log().open_file("/dev/null");
            engine.log().keep_all(keep_every_line);
            std::string error;
            if (!engine.load_build_list(error) || !engine.load_now("jogo3", error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            sdl::PlayerOptions options;
            options.software = true;
            options.hidden = true;
            sdl::Player player(engine, options);
            if (!player.ok()) {
                state.SkipWithError(player.error().c_str());
                return;
            }
            player.step(dt); // the first frame fills the window's caches
            long long before = g_live_bytes.load();
            for (long long f = 0; f < frames_per_minute; ++f)
                player.step(dt);
            first = double(g_live_bytes.load() - before);
            for (long long f = frames_per_minute; f < 60 * frames_per_minute; ++f)
                player.step(dt);
            last = double(g_live_bytes.load() - before);
            lines = double(engine.log().written());
        }
    }
    fs::remove_all(data);
    state.counters["heap_after_1_min_KiB"] = first / 1024;
    state.counters["heap_after_60_min_KiB"] = last / 1024;
    state.counters["ratio_60_to_1_min"] = first > 0 ? last / first : 0;
    state.counters["log_lines"] = lines;
}

void BM_HourOfPlayWithTheWindowsLog(benchmark::State& state) { play_an_hour(state, false); }
void BM_HourOfPlayKeepingEveryLogLine(benchmark::State& state) { play_an_hour(state, true); }

BENCHMARK(BM_HourOfPlayWithTheWindowsLog)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HourOfPlayKeepingEveryLogLine)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
