#pragma once

#include "app/app_registry.h"
#include "platform/behaviours/registry.h"
#include "platform/engine/engine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tavrosk::bench {

// The app's behaviours on the app's own content, headless, with a data folder of the benchmark's.
struct BenchApp {
    Registry registry;
    std::unique_ptr<Engine> engine;

    explicit BenchApp(const std::string& data_folder)
    {
        register_app_behaviours(registry);
        EngineConfig config;
        config.content_dir = TAVROSK_CONTENT_DIR;
        config.data_dir = (std::filesystem::temp_directory_path() / data_folder).string();
        std::filesystem::create_directories(config.data_dir);
        engine = std::make_unique<Engine>(registry, config);
        engine->log().set_echo(false);
        std::string error;
        if (!engine->load_build_list(error))
            fail(error);
    }
    // Loads the scene and runs its first frame.
    void open(const std::string& scene)
    {
        std::string error;
        if (!engine->load_now(scene, error))
            fail(error);
        engine->run_frame(1.0 / 60);
    }

private:
    [[noreturn]] static void fail(const std::string& error)
    {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::exit(2);
    }
};

} // namespace tavrosk::bench
