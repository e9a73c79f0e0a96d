// A camera frame of 1280 x 720 on its way to the screen, against a 60 Hz frame (16.7 ms), on
// one core: the conversion of a YUYV frame to RGBA, its hand-over into the preview's texture,
// the upload and the drawing of the frame. "pct_of_60Hz" is the share of a 60 Hz frame one
// camera frame costs; "redrawn_pct" the share of the window's pixels the frame drew again (only
// the preview's region while nothing else moves).
//
// Side by side in one run, each "/old" beside its "/new":
// - BM_Convert: the app's FrameConverter (our own conversion straight into RGBA), against the
//   earlier way kept here as a reference: libv4lconvert to RGB24, then widened to RGBA.
// - BM_CameraFrameToScreen: that conversion, the hand-over into the texture and the frame
//   loop's step (upload and draw), one after another on the benchmark's thread.
// - BM_CaptureThreadToScreen: the app end to end: a V4l2Cameras stream on a stand-in device
//   that gives a frame when asked; its capture thread converts and hands over, the engine's
//   poll takes the frame and the player draws it. Pinned to one core, both threads share it.
// Run: taskset -c 3 tools/xvfb-run.sh bench_camera_frame_bench (or with no display, on SDL's
// dummy driver).
#include "platform/behaviours/registry.h"
#include "platform/engine/engine.h"
#include "platform/io/log.h"
#include "platform/scene/scene.h"
#include "platform/sdl/player.h"
#include "platform/ui/widgets.h"
#include "platform/v4l2/to_rgba.h"
#include "platform/v4l2/v4l2_cameras.h"

#include <benchmark/benchmark.h>

#include <libv4l-plugin.h>
#include <libv4lconvert.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace {

using namespace tavrosk;
namespace fs = std::filesystem;

constexpr int W = 1280, H = 720;
constexpr int buffers = 4;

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

// A YUYV camera of 1280 x 720 for libv4lconvert and the backend. Its buffers hold two frames
// in turn, written once as a device's DMA would; each DQBUF waits for frame() to be called, and
// returned() waits for the backend to give the buffer back (after its hand-over).
class YuyvDevice final : public v4l2::DeviceIo {
public:
    int open(const std::string&) override { return 3; }
    void close(int) override { }
    int ioctl(int, unsigned long request, void* arg) override
    {
        std::lock_guard lock(m_mutex);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* c = static_cast<v4l2_capability*>(arg);
            std::memset(c, 0, sizeof *c);
            std::strcpy(reinterpret_cast<char*>(c->card), "Bench Cam");
            c->capabilities = c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            return 0;
        }
        case VIDIOC_ENUM_FMT:
            if (static_cast<v4l2_fmtdesc*>(arg)->index != 0)
                return fail(EINVAL);
            static_cast<v4l2_fmtdesc*>(arg)->pixelformat = V4L2_PIX_FMT_YUYV;
            return 0;
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT:
        case VIDIOC_G_FMT:
            *static_cast<v4l2_format*>(arg) = format();
            return 0;
        case VIDIOC_REQBUFS:
            m_buffers.clear();
            for (unsigned i = 0; i < static_cast<v4l2_requestbuffers*>(arg)->count; ++i)
                m_buffers.push_back(yuyv_frame(int(i % 2) * 7));
            m_queued.clear();
            return 0;
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            b->length = unsigned(m_buffers.at(b->index).size());
            b->m.offset = b->index * 4096;
            return 0;
        }
        case VIDIOC_QBUF:
            m_queued.push_back(static_cast<v4l2_buffer*>(arg)->index);
            ++m_returned;
            m_changed.notify_all();
            return 0;
        case VIDIOC_DQBUF: {
            if (m_asked == 0 || m_queued.empty())
                return fail(EAGAIN);
            --m_asked;
            auto* b = static_cast<v4l2_buffer*>(arg);
            b->index = m_queued.front();
            b->bytesused = unsigned(m_buffers[b->index].size());
            m_queued.pop_front();
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF:
            return 0;
        default:
            return fail(EINVAL);
        }
    }
    void* mmap(int, std::size_t, long offset) override
    {
        std::lock_guard lock(m_mutex);
        return m_buffers.at(std::size_t(offset / 4096)).data();
    }
    void munmap(void*, std::size_t) override { }
    int wait_readable(int, int timeout_ms) override
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_asked > 0; }) ? 1 : 0;
    }
    std::vector<std::string> device_paths() override { return { "/bench/video0" }; }

    // The camera takes its next picture; the call returns once the backend has it converted
    // and handed over.
    void frame()
    {
        std::unique_lock lock(m_mutex);
        std::uint64_t until = m_returned + 1;
        ++m_asked;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_returned >= until; });
    }

    static v4l2_format format()
    {
        v4l2_format f {};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = W;
        f.fmt.pix.height = H;
        f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        f.fmt.pix.field = V4L2_FIELD_NONE;
        f.fmt.pix.bytesperline = W * 2;
        f.fmt.pix.sizeimage = W * H * 2;
        f.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
        return f;
    }

private:
    static int fail(int e)
    {
        errno = e;
        return -1;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<std::uint8_t>> m_buffers;
    std::deque<unsigned> m_queued;
    unsigned m_asked = 0;
    std::uint64_t m_returned = 0;
};

using Conversion = bool (*)(const std::uint8_t* frame, std::size_t bytes, std::vector<std::uint8_t>& rgba);

// The two conversions compared: the app's, and the earlier one (libv4lconvert to RGB24, then
// widened), which the app still takes for every format but packed YUV.
struct Converters {
    YuyvDevice device;
    v4l2::FrameConverter app { device, 3 };
    v4lconvert_data* reference = nullptr;
    v4l2_format src = YuyvDevice::format(), rgb24 {};
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(std::size_t(W) * H * 3);
    std::vector<std::uint8_t> frames[2] = { yuyv_frame(0), yuyv_frame(7) };

    Converters()
    {
        app.use(src);
        static libv4l_dev_ops ops = [] {
            libv4l_dev_ops o {};
            o.ioctl = [](void* io, int fd, unsigned long request, void* arg) {
                return static_cast<v4l2::DeviceIo*>(io)->ioctl(fd, request, arg);
            };
            return o;
        }();
        reference = v4lconvert_create_with_dev_ops(3, &device, &ops);
        rgb24 = src;
        rgb24.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        rgb24.fmt.pix.bytesperline = W * 3;
        rgb24.fmt.pix.sizeimage = W * H * 3;
    }
    ~Converters() { v4lconvert_destroy(reference); }

    bool convert(bool old, int n, std::vector<std::uint8_t>& rgba)
    {
        const std::vector<std::uint8_t>& frame = frames[n & 1];
        if (!old)
            return app.convert(frame.data(), frame.size(), rgba);
        int made = v4lconvert_convert(reference, &src, &rgb24, const_cast<std::uint8_t*>(frame.data()),
            int(frame.size()), rgb.data(), int(rgb.size()));
        if (made != int(rgb.size()))
            return false;
        rgba.resize(std::size_t(W) * H * 4);
        v4l2::rgb_to_rgba(rgb.data(), std::size_t(W) * H, rgba.data());
        return true;
    }
};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void budget(benchmark::State& state, double seconds)
{
    double per_frame = seconds / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["pct_of_60Hz"] = 100 * per_frame * 60;
}

// old: the earlier conversion, as a reference.
void BM_Convert(benchmark::State& state, bool old)
{
    Converters c;
    std::vector<std::uint8_t> rgba;
    int n = 0;
    double start = now();
    for (auto _ : state) {
        bool ok = c.convert(old, n++, rgba);
        benchmark::DoNotOptimize(ok);
        if (!ok) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
    budget(state, now() - start);
}
BENCHMARK_CAPTURE(BM_Convert, new, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Convert, old, true)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    }
    ~Window()
    {
        player.reset();
        engine.reset();
        std::error_code ec;
        fs::remove_all(content, ec);
    }
    void show(std::shared_ptr<Texture> texture)
    {
        engine->scene()->find_path("Canvas/Preview")->get<RawImage>()->texture = std::move(texture);
    }
    // One frame of the frame loop; the share of the window it drew again is added up.
    void step()
    {
        player->step(1.0 / 60);
        redrawn += player->redrawn_pixels();
    }
    void report(benchmark::State& state) const
    {
        state.counters["redrawn_pct"] = 100.0 * double(redrawn)
            / double(std::max<benchmark::IterationCount>(state.iterations(), 1)) / (540.0 * 960.0);
    }
    std::uint64_t redrawn = 0;
};

enum Kind { new_path, old_path, upload_and_draw, no_new_picture };

// A camera frame each frame: converted (new_path, old_path), handed over into the texture as
// the capture thread and the frame loop do, then uploaded and drawn; upload_and_draw brings a
// new frame already converted; no_new_picture none.
void BM_CameraFrameToScreen(benchmark::State& state, Kind kind)
{
    Window w;
    if (!w.player->ok()) {
        state.SkipWithError(w.player->error().c_str());
        return;
    }
    Converters c;
    v4l2::FrameHandover handover;
    auto texture = std::make_shared<Texture>();
    std::vector<std::uint8_t> back;
    c.convert(false, 0, back);
    handover.offer(back);
    handover.take(*texture, W, H);
    w.show(texture);
    w.step();
    w.redrawn = 0;
    int n = 0;
    double start = now();
    for (auto _ : state) {
        ++n;
        if (kind == new_path || kind == old_path) {
            c.convert(kind == old_path, n, back);
            handover.offer(back);
            handover.take(*texture, W, H);
        }
        if (kind != no_new_picture)
            ++texture->version;
        w.step();
    }
    budget(state, now() - start);
    w.report(state);
}
BENCHMARK_CAPTURE(BM_CameraFrameToScreen, new, new_path)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CameraFrameToScreen, old, old_path)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CameraFrameToScreen, upload_and_draw_only, upload_and_draw)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CameraFrameToScreen, no_new_picture, no_new_picture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureThreadToScreen(benchmark::State& state)
{
    Window w;
    if (!w.player->ok()) {
        state.SkipWithError(w.player->error().c_str());
        return;
    }
    Log log;
    log.set_echo(false);
    auto owned = std::make_unique<YuyvDevice>();
    YuyvDevice& device = *owned;
    v4l2::V4l2Cameras cameras(log, std::move(owned));
    w.engine->set_camera(&cameras);
    auto stream = cameras.open("Bench Cam", W, H);
    if (!stream || stream->width() != W) {
        state.SkipWithError("the stand-in camera did not open");
        return;
    }
    w.show(stream->texture());
    stream->play();
    device.frame();
    w.step();
    w.redrawn = 0;
    std::uint64_t first = stream->frames();
    double start = now();
    for (auto _ : state) {
        device.frame();
        w.step();
    }
    budget(state, now() - start);
    w.report(state);
    if (stream->frames() - first != std::uint64_t(state.iterations()))
        state.SkipWithError("a frame did not reach the texture");
    stream->stop();
    w.engine->set_camera(nullptr);
}
// Its CPU time is both threads'.
BENCHMARK(BM_CaptureThreadToScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
