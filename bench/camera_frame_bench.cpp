// A camera frame of 1280 x 720 on its way to the screen, against a 60 Hz frame (16.7 ms), on
// one core: libv4lconvert's conversion of a YUYV frame to RGBA, the swap into the preview's
// texture, its upload and the drawing of the frame, side by side with each part alone and with
// a frame that brings no new picture. "redrawn_pct" is the share of the window's pixels the
// frame drew again: only the preview's region while nothing else moves. Run:
// tools/xvfb-run.sh bench_camera_frame_bench (or with no display, on SDL's dummy driver).
#include "platform/engine/engine.h"
#include "platform/behaviours/registry.h"
#include "platform/scene/scene.h"
#include "platform/sdl/player.h"
#include "platform/ui/widgets.h"
#include "platform/v4l2/v4l2_cameras.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace tavrosk;
namespace fs = std::filesystem;

constexpr int W = 1280, H = 720;

// Just enough of a device for libv4lconvert to take it as a YUYV camera.
class YuyvDevice final : public v4l2::DeviceIo {
public:
    int open(const std::string&) override { return 3; }
    void close(int) override { }
    int ioctl(int, unsigned long request, void* arg) override
    {
        if (request == VIDIOC_QUERYCAP) {
            auto* c = static_cast<v4l2_capability*>(arg);
            std::memset(c, 0, sizeof *c);
            c->capabilities = c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            return 0;
        }
        if (request == VIDIOC_ENUM_FMT && static_cast<v4l2_fmtdesc*>(arg)->index == 0) {
            static_cast<v4l2_fmtdesc*>(arg)->pixelformat = V4L2_PIX_FMT_YUYV;
            return 0;
        }
        errno = EINVAL;
        return -1;
    }
    void* mmap(int, std::size_t, long) override { return nullptr; }
    void munmap(void*, std::size_t) override { }
    int wait_readable(int, int) override { return 0; }
    std::vector<std::string> device_paths() override { return {}; }
};

// A camera frame that changes from frame to frame: a moving gradient.
std::vector<std::uint8_t> yuyv_frame(int n)
{
    std::vector<std::uint8_t> f(std::size_t(W) * H * 2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; x += 2) {
            std::uint8_t* p = &f[(std::size_t(y) * W + x) * 2];
            p[0] = std::uint8_t(16 + (x + y + n) % 200);
            p[1] = std::uint8_t(128 + (y % 64) - 32);
            p[2] = std::uint8_t(16 + (x + 1 + y + n) % 200);
            p[3] = std::uint8_t(128 + (x % 64) - 32);
        }
    return f;
}

v4l2_format yuyv_format()
{
    v4l2_format f {};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = W;
    f.fmt.pix.height = H;
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    f.fmt.pix.bytesperline = W * 2;
    f.fmt.pix.sizeimage = W * H * 2;
    return f;
}

struct Converter {
    YuyvDevice device;
    v4l2::FrameConverter convert { device, 3 };
    std::vector<std::uint8_t> frames[2] = { yuyv_frame(0), yuyv_frame(7) };
    Converter() { convert.use(yuyv_format()); }
};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void budget(benchmark::State& state, double seconds)
{
    double per_frame = seconds / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["pct_of_60Hz"] = 100 * per_frame * 60;
}

void BM_ConvertYuyv720p(benchmark::State& state)
{
    Converter c;
    std::vector<std::uint8_t> rgba;
    int n = 0;
    double start = now();
    for (auto _ : state) {
        bool ok = c.convert.convert(c.frames[n++ & 1].data(), c.frames[0].size(), rgba);
        benchmark::DoNotOptimize(ok);
    }
    budget(state, now() - start);
}
BENCHMARK(BM_ConvertYuyv720p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The camera activity's layout: a top bar, a few captions and buttons, the preview in between.
fs::path write_content()
{
    fs::path dir = fs::temp_directory_path() / ("tavrosk-camera-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "build-list.txt") << "0 preview\n";
    std::ofstream(dir / "scenes" / "preview.json") << R"({"objects": [{"name": "Canvas", "canvas": {}, "rect": {},
      "children": [
        {"name": "Background", "rect": {"fill": true}, "picture": {"color": "#2a4365"}},
        {"name": "Top", "rect": {"anchor_min": [0, 1], "anchor_max": [1, 1], "pivot": [0.5, 1], "size": [0, 220]},
         "picture": {"color": "#2b6cb0"}, "children": [{"name": "T", "rect": {"fill": true},
         "label": {"text": "Brinquedos", "size": 66, "color": "#ffffff", "bold": true}}]},
        {"name": "Title", "rect": {"pos": [0, 620], "size": [1000, 120]}, "label": {"text": "1. Say cheese!", "size": 66}},
        {"name": "Preview", "rect": {"pos": [0, 170], "size": [960, 540]}, "raw_image": {}},
        {"name": "Page", "rect": {"pos": [0, -330], "size": [1000, 200]}, "picture": {"color": "#ffffff", "radius": 40},
         "children": [{"name": "P", "rect": {"fill": true}, "label": {"text": "Arrume seus brinquedos e sorria.", "size": 46}}]},
        {"name": "Shot", "rect": {"pos": [270, -680], "size": [420, 130]}, "picture": {"color": "#dd6b20", "radius": 40},
         "button": {}, "children": [{"name": "L", "rect": {"fill": true}, "label": {"text": "Tirar foto", "size": 52}}]}
      ]}]})";
    return dir;
}

struct Window {
    fs::path content = write_content();
    Registry registry;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<sdl::Player> player;
    std::shared_ptr<Texture> texture = std::make_shared<Texture>();
    Window()
    {
        if (!std::getenv("SDL_VIDEODRIVER"))
            setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") ? "x11" : "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        EngineConfig config;
        config.content_dir = content.string();
        config.screen_width = 540;
        config.screen_height = 960;
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        if (!engine->load_build_list(error) || !engine->load_now("preview", error)) {
            std::fprintf(stderr, "camera bench: %s\n", error.c_str());
            std::exit(2);
        }
        sdl::PlayerOptions options;
        options.software = true;
        options.hidden = true;
        player = std::make_unique<sdl::Player>(*engine, options);
        engine->scene()->find_path("Canvas/Preview")->get<RawImage>()->texture = texture;
    }
    ~Window()
    {
        player.reset();
        engine.reset();
        std::error_code ec;
        fs::remove_all(content, ec);
    }
};

// kind 0: a new camera frame each frame (convert, swap in, upload, draw); 1: a new frame already
// converted (upload and draw only); 2: no new picture.
void frames(benchmark::State& state)
{
    Window w;
    if (!w.player->ok()) {
        state.SkipWithError(w.player->error().c_str());
        return;
    }
    Converter c;
    std::vector<std::uint8_t> back;
    c.convert.convert(c.frames[0].data(), c.frames[0].size(), w.texture->rgba);
    w.texture->width = W;
    w.texture->height = H;
    w.texture->opaque = true;
    w.player->step(1.0 / 60);
    std::uint64_t redrawn = 0;
    int n = 0;
    double start = now();
    for (auto _ : state) {
        ++n;
        if (state.range(0) == 0) {
            c.convert.convert(c.frames[n & 1].data(), c.frames[0].size(), back);
            w.texture->rgba.swap(back); // as the frame loop takes a converted frame: no copy
        }
        if (state.range(0) != 2)
            ++w.texture->version;
        w.player->step(1.0 / 60);
        redrawn += w.player->redrawn_pixels();
    }
    budget(state, now() - start);
    state.counters["redrawn_pct"] = 100.0 * double(redrawn)
        / double(std::max<benchmark::IterationCount>(state.iterations(), 1)) / (540.0 * 960.0);
}
BENCHMARK(frames)->Name("BM_CameraFrameToScreen")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frames)->Name("BM_UploadAndDrawOnly")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frames)->Name("BM_NoNewPicture")->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
