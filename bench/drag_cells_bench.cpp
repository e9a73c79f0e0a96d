// Dragging an item over a board of 30 drag-and-drop cells (15 drop-only targets, 15 sources),
// frame by frame with real pointer events, side by side with idle frames of the same board. The
// counter frame_percent is the percentage of a 60 Hz frame that the engine's work of one dragging frame
// takes (hit tests, the drag layer, the cells' notifications); the goal is under 5 %.
// over_idle is a dragging frame's time over an idle frame's.

#include "app/app_registry.h"
#include "platform/behaviours/registry.h"
#include "platform/engine/engine.h"
#include "platform/ui/layout.h"
#include "platform/scene/scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace tavrosk;

constexpr int per_side = 15;

std::string board_json()
{
    auto cell
        = [](const std::string& name, int type, int x, int y, const std::string& extra, const std::string& children) {
              return R"({"name": ")" + name + R"(", "rect": {"pos": [)" + std::to_string(x) + "," + std::to_string(y)
                  + R"(], "size": [180, 180]}, "picture": {"color": "#ffffff"},
            "behaviours": [{"class": "DragAndDropCell", "fields": {"cellType": )"
                  + std::to_string(type) + extra + R"(}}], "children": [)" + children + "]}";
          };
    std::string cells, drops;
    for (int i = 0; i < per_side; ++i) {
        int x = -400 + 200 * (i % 5), y = 100 + 200 * (i / 5);
        std::string name = "drop" + std::to_string(i + 10);
        cells += cell(name, 1, x, y, R"(, "dargOK": false, "whatIsMyDrop": "w)" + std::to_string(i) + "\"", "") + ",";
        drops += std::string(i ? "," : "") + "\"Canvas/Board/" + name + "\"";
    }
    for (int i = 0; i < per_side; ++i) {
        int x = -400 + 200 * (i % 5), y = -700 + 200 * (i / 5);
        std::string item = R"({"name": "item)" + std::to_string(i) + R"(", "rect": {"size": [150, 150]},
            "picture": {"color": "#ff0000"}, "behaviours": [{"class": "DragAndDropItem", "fields": {"dropName": "x"}}]})";
        cells += cell("src" + std::to_string(i), 2, x, y, "", item) + (i + 1 < per_side ? "," : "");
    }
    return R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {}, "children": [
        {"name": "Background", "rect": {"fill": true}, "picture": {"color": "#fef6e4"}},
        {"name": "Board", "rect": {"fill": true}, "sound": {}, "behaviours": [
            {"class": "DragAndDropGame", "fields": {"drops": [)"
        + drops + R"(]}}, {"class": "DummyControlUnit"}], "children": [)" + cells + "]}]}]}";
}

// The board, loaded headless, with the pointer held on the first source's item.
struct Board {
    Registry registry;
    std::filesystem::path dir;
    std::unique_ptr<Engine> engine;

    Board()
    {
        register_app_behaviours(registry);
        dir = std::filesystem::temp_directory_path() / "tavrosk-drag-bench";
        std::filesystem::create_directories(dir / "scenes");
        std::ofstream(dir / "scenes" / "board.json") << board_json();
        std::ofstream(dir / "build-list.txt") << "board\n";
        EngineConfig config;
        config.content_dir = dir.string();
        config.data_dir = (dir / "data").string();
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        if (!engine->load_build_list(error) || !engine->load_now("board", error))
            throw std::runtime_error(error);
        engine->run_frame(1.0 / 60);
    }
    ~Board()
    {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Vec2 centre(const std::string& path)
    {
        Rect r = layout::screen_rect(*engine->scene()->find_path(path));
        return { r.x + r.w / 2, r.y + r.h / 2 };
    }
    void frame(Input::PointerPhase phase, Vec2 p)
    {
        engine->input().queue_pointer(phase, p);
        engine->run_frame(1.0 / 60);
    }
};

// One frame of the board with nothing going on, for the side-by-side ratio.
double idle_frame_seconds(Board& board, int frames)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        board.engine->run_frame(1.0 / 60);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
}

void BM_DragOverThirtyCells(benchmark::State& state)
{
    Board board;
    Vec2 from = board.centre("Canvas/Board/src0/item0");
    board.frame(Input::PointerPhase::Down, from);
    board.frame(Input::PointerPhase::Move, { from.x, from.y + 40 }); // the drag begins
    double idle = idle_frame_seconds(board, 200);
    int step = 0;
    double dragging = 0;
    long frames = 0;
    for (auto _ : state) {
        // Round the board, over every cell, one pointer move a frame.
        float t = float(step++ % 240) / 240.0f * 6.2832f;
        Vec2 p { 540 + 420 * std::cos(t), 960 + 760 * std::sin(t) };
        auto t0 = std::chrono::steady_clock::now();
        board.frame(Input::PointerPhase::Move, p);
        dragging += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++frames;
    }
    board.frame(Input::PointerPhase::Up, from);
    double per_frame = dragging / double(frames);
    state.counters["frame_percent"] = 100 * per_frame / (1.0 / 60);
    state.counters["over_idle"] = per_frame / idle;
}
BENCHMARK(BM_DragOverThirtyCells)->Unit(benchmark::kMicrosecond);

// A whole drag that ends on a drop-only cell which refuses it: pointer down, the drag's begin,
// the drop with its notifications and log lines, and the end notification on the next frame.
void BM_DropOnACellOfThirty(benchmark::State& state)
{
    Board board;
    Vec2 from = board.centre("Canvas/Board/src7/item7");
    Vec2 to = board.centre("Canvas/Board/drop12");
    double idle = idle_frame_seconds(board, 200);
    double work = 0;
    long frames = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        board.frame(Input::PointerPhase::Down, from);
        board.frame(Input::PointerPhase::Move, { from.x, from.y + 40 });
        board.frame(Input::PointerPhase::Move, to);
        board.frame(Input::PointerPhase::Up, to);
        board.engine->run_frame(1.0 / 60);
        work += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        frames += 5;
        state.PauseTiming();
        board.engine->log().clear();
        state.ResumeTiming();
    }
    double per_frame = work / double(frames);
    state.counters["frame_percent"] = 100 * per_frame / (1.0 / 60);
    state.counters["over_idle"] = per_frame / idle;
}
BENCHMARK(BM_DropOnACellOfThirty)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
