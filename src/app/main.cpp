#include "app/content_check.h"
#include "app/options.h"
#include "app/start.h"
#include "core/data_model.h"
#include "platform/engine/engine.h"
#include "platform/io/virtual_camera.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless_services.h"
#include "platform/sdl/sdl_backends.h"
#include "platform/v4l2/v4l2_cameras.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>

using namespace tavrosk;

static std::string install_path()
{
    // With an error_code, read_symlink reports failure instead of throwing; the current folder
    // then stands in for the program's own.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path().string() : exe.parent_path().string();
}

// Without a script, headless runs the start-up until it has routed, then says where it went.
static int run_headless_start(Engine& engine, double dt)
{
    // t adds up frame steps, not clock time: at a step of 1/60 the limit is about 3600 frames,
    // however fast they run. The step must be above zero or the loop would not end; --dt refuses
    // zero.
    for (double t = 0; t < 60; t += dt) {
        engine.run_frame(dt);
        const std::string& scene = engine.current_scene_name();
        // The first scene of the build list and "intro" both count as start-up, so only a scene
        // beyond them means the routing is done.
        if (!scene.empty() && scene != engine.build_list().front() && scene != "intro") {
            std::cout << "scene: " << scene << std::endl;
            return 0;
        }
    }
    std::cout << "scene: " << engine.current_scene_name() << std::endl;
    return 0;
}

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "tavrosk: " << error << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << usage();
        return 0;
    }
    if (options.version) {
        std::cout << "tavrosk " << TAVROSK_VERSION << "\n";
        return 0;
    }
    EngineConfig config;
    config.content_dir = options.content_dir;
    config.data_dir = options.data_dir;
    config.install_path = install_path();
    config.screen_width = options.headless ? options.screen_width : options.window_width;
    config.screen_height = options.headless ? options.screen_height : options.window_height;
    config.seeded = options.seed.has_value();
    config.seed = options.seed.value_or(0);
    config.connect_timeout_s = options.connect_timeout_s;
    config.total_timeout_s = options.request_timeout_s;
    Engine engine(app::registry(), config);
    if (!options.log_file.empty() && !engine.log().open_file(options.log_file)) {
        std::cerr << "tavrosk: cannot open the log file " << options.log_file << "\n";
        return 2;
    }
    if (!engine.load_build_list(error)) {
        std::cerr << "tavrosk: " << error << "\n";
        return 2;
    }
    if (options.check_content)
        return check_content(engine, std::cout) == 0 ? 0 : 1;

    // Pictures of a folder when asked for; else the window uses the machine's cameras, and a
    // headless run has none.
    std::unique_ptr<CameraService> cameras;
    if (!options.virtual_camera.empty())
        cameras = std::make_unique<VirtualCameras>(options.virtual_camera, engine.log());
    else if (!options.headless)
        cameras = std::make_unique<v4l2::V4l2Cameras>(engine.log());
    engine.set_camera(cameras.get());

    RecordingAudio audio;
    ScriptedDialogs dialogs;
    if (options.headless) {
        engine.set_audio(&audio);
        engine.set_dialogs(&dialogs);
    }
    // A desktop has no word from the system when the network comes back: a report that did not
    // arrive is tried again a minute later.
    app::StartOptions start;
    start.settings = options.settings;
    start.first_scene = options.start_scene;
    start.resend_after_failure_s = 60;
    if (!app::start(engine, start, error)) {
        std::cerr << "tavrosk: " << error << "\n";
        return 2;
    }
    // Whatever is still on its way at quit gets a few seconds, and stays undelivered (sent again
    // next time) if that is not enough.
    const auto run = [&engine](int status) {
        app::finish(engine);
        return status;
    };
    if (!options.headless) {
        sdl::PlayerOptions player;
        player.width = options.window_width;
        player.height = options.window_height;
        return run(sdl::run_player(engine, player));
    }
    if (options.script.empty())
        return run(run_headless_start(engine, options.dt));
    ModelAccess access {
        [](std::string_view field) { return model_value(model(), field); },
        [] { return model_dump(model()); },
    };
    ScriptDriver driver(engine, access, options.dt);
    return run(driver.run_file(options.script));
}
